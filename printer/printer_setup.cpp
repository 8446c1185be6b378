#include "printer/printer_setup.hpp"


#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/env.hpp"
#include "base/paths.hpp"
#include "printer/cups_library.hpp"

namespace talvorin {

namespace {

bool isPortLine(std::string_view line, int port) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.size() < 4 || line.front() == '#') return false;
  const bool lpt = (line[0] == 'L' || line[0] == 'l') && (line[1] == 'P' || line[1] == 'p') &&
                   (line[2] == 'T' || line[2] == 't') && line[3] == static_cast<char>('0' + port);
  if (!lpt) return false;
  line.remove_prefix(4);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return !line.empty() && line.front() == '=';
}

}  // namespace

std::string printerTargetText(const PrinterTarget& target) {
  std::string text;
  switch (target.kind) {
    case PrinterTargetKind::Device: text = target.value; break;
    case PrinterTargetKind::Cups: text = "cups:" + target.value; break;
    case PrinterTargetKind::Socket: {
      const bool ipv6 = target.value.find(':') != std::string::npos;
      text = "socket:" + (ipv6 ? "[" + target.value + "]" : target.value);
      if (target.port != kRawPrintPort) text += ":" + std::to_string(target.port);
      break;
    }
    case PrinterTargetKind::Spool: text = "spool:" + target.value; break;
    case PrinterTargetKind::Offline: text = "offline"; break;
  }
  if (target.pjl) text += " pjl";
  if (target.noStatus) text += " nostatus";
  return text;
}

std::string printerMapWithPort(std::string_view mapText, int port, const std::optional<PrinterTarget>& target) {
  const bool crlf = mapText.find("\r\n") != std::string_view::npos;
  const std::string eol = crlf ? "\r\n" : "\n";
  const std::string line = target ? "LPT" + std::to_string(port) + "=" + printerTargetText(*target) : std::string();
  std::string out;
  bool placed = false;
  std::string_view rest = mapText;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view whole = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
    rest.remove_prefix(whole.size());
    std::string_view body = whole;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    if (isPortLine(body, port)) {
      if (target && !placed) out += line + eol;
      placed = true;
      continue;
    }
    out += whole;
    if (end == std::string_view::npos) out += eol;  // the last line gets its end
  }
  if (target && !placed) out += line + eol;
  return out;
}

std::string writePrinterMap(std::string_view mapText) {
  Env& env = Env::current();
  const std::string path = hostPath(kPrinterMapPath);
  const std::string part = path + "." + std::to_string(processId()) + ".part";
  auto why = [&](int err) {
    env.remove(part);
    return "cannot write " + std::string(kPrinterMapPath) + " (" + std::strerror(err) + "); nothing was changed";
  };
  int err = 0;
  auto file = env.openWritable(part, WriteMode::MustBeNew, err);
  if (!file) return why(err);
  if ((err = file->append(mapText)) != 0) {
    file->close();
    return why(err);
  }
  if ((err = file->close()) != 0) return why(err);
  if ((err = env.rename(part, path)) != 0) return why(err);
  return {};
}

std::vector<std::string> printerDevices() {
  std::vector<std::string> found;
  for (const std::string dir : {"/dev/usb", "/dev"}) {
    std::vector<std::string> names;
    if (Env::current().listDirectory(dir, names) != 0) continue;
    for (const std::string& name : names) {
      if (name.size() > 2 && name.compare(0, 2, "lp") == 0 &&
          std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        found.push_back(dir + "/" + name);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> cupsQueues() {
  const CupsLibrary& cups = CupsLibrary::get();
  if (!cups.error.empty()) return {};
  cups_dest_t* dests = nullptr;
  const int count = cups.cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    if (dests[i].instance == nullptr) names.emplace_back(dests[i].name);
  }
  cups.cupsFreeDests(count, dests);
  std::sort(names.begin(), names.end());
  return names;
}

std::string printerTestSheet(int port, const PrinterTarget& target, std::string_view when) {
  const std::string esc = "\x1b";
  std::string target_text = printerTargetText(target);
  // Printable ASCII only: the target is the office's own text.
  for (char& c : target_text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  std::string when_text(when);
  std::string page = esc + "E" + esc + "&l0O" + esc + "&l1X" + esc + "(8U" + esc + "(s1p14v0s3b4148T";
  page += esc + "*p300x300Y" + "Talvorin printer test sheet";
  page += esc + "(s0b12V" + esc + "*p300x400Y" + "Port: LPT" + std::to_string(port);
  page += esc + "*p300x460Y" + "Printer: " + target_text;
  page += esc + "*p300x520Y" + "Printed: " + when_text;
  page += esc + "*p300x640Y" + "If this sheet is straight and readable, the printer is ready for cards.";
  // A one-inch square 0.5 inch below the text, to check the scale: 300 x 300 dots.
  page += esc + "*p300x760Y" + esc + "*c300a300b0P" + esc + "*p310x770Y" + esc + "*c280a280b1P";
  page += "\f" + esc + "E";
  return page;
}

}  // namespace talvorin
