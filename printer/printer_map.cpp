#include "printer/printer_map.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "base/paths.hpp"

namespace talvorin {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

constexpr const char* kControlByte =
    "the line holds a control byte (a NUL, an Escape or another byte below 32 but Tab); "
    "write the line again as plain text.";

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Only s is folded to lower case, so the prefix has to be given in lower case. The folding covers
// A to Z and does not depend on the locale.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

bool equalsNoCase(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && startsWithNoCase(s, lower);
}

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT. Host names hold letters, digits, '.', '-' and '_'
// only, so nothing from the map can be taken for an option or reach a shell as anything else.
bool parseSocket(std::string_view text, PrinterTarget& target) {
  std::string_view host, port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
    if (host.empty()) return false;
    for (const char c : host) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) return false;
    }
  } else {
    // The first colon splits host and port, so an IPv6 address without brackets fails: its port
    // part holds a second colon, which is no digit.
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
    if (host.empty() || host.front() == '-' || host.front() == '.') return false;
    for (const char c : host) {
      if (!isHostChar(c)) return false;
    }
  }
  int number = kRawPrintPort;
  // An empty port part is an error only when a colon was written: "host" gets the default port,
  // "host:" is refused. text is not empty here, since an empty host has returned already.
  if (!port.empty() || text.back() == ':') {
    // Five digits at most keep number at 99999 or less, so the sum cannot overflow before the
    // range check.
    if (port.empty() || port.size() > 5) return false;
    number = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return false;
  }
  target.value = std::string(host);
  target.port = number;
  return true;
}

}  // namespace

namespace {

// The options at the end of a printer map line's value (pjl, nostatus, colour, 300dpi), taken
// off it: they are known words at the end, so a target that holds a blank keeps it.
void takeTargetOptions(std::string_view& value, PrinterTarget& target) {
  for (;;) {
    const std::size_t blank = value.find_last_of(" \t");
    if (blank == std::string_view::npos) break;
    const std::string_view word = value.substr(blank + 1);
    if (equalsNoCase(word, "pjl")) {
      target.pjl = true;
    } else if (equalsNoCase(word, "nostatus")) {
      target.noStatus = true;
    } else if (equalsNoCase(word, "colour") || equalsNoCase(word, "color")) {
      target.colour = true;
    } else if (equalsNoCase(word, "300dpi")) {
      target.raster300 = true;
    } else {
      break;
    }
    value = trimBlanks(value.substr(0, blank));
  }
}

// The target a printer map line names for LPTn: its kind and value, or the problem with it.
std::string parseTarget(std::string_view value, int n, PrinterTarget& target) {
  if (value.empty()) {
    return "no printer target after 'LPT" + std::to_string(n) + "='.";
  } else if (equalsNoCase(value, "offline")) {
    target.kind = PrinterTargetKind::Offline;
  } else if (startsWithNoCase(value, "cups:")) {
    target.kind = PrinterTargetKind::Cups;
    target.value = trimBlanks(value.substr(5));
    if (target.value.empty()) return "'cups:' needs a queue name (cups:QUEUE).";
  } else if (startsWithNoCase(value, "socket:")) {
    target.kind = PrinterTargetKind::Socket;
    if (!parseSocket(trimBlanks(value.substr(7)), target)) {
      return "'socket:' needs a host name or address and, if not 9100, a port from 1 to 65535 "
             "(socket:HOST or socket:HOST:PORT).";
    }
  } else if (startsWithNoCase(value, "spool:")) {
    target.kind = PrinterTargetKind::Spool;
    target.value = trimBlanks(value.substr(6));
    if (target.value.empty()) return "'spool:' needs a directory (spool:\\VELDRANE\\SPOOL\\).";
  } else if (value.front() == '/') {
    target.kind = PrinterTargetKind::Device;
    target.value = value;
  } else {
    return "unknown printer target '" + std::string(value) +
           "' (use a device such as /dev/usb/lp0, cups:QUEUE, socket:HOST, spool:DIRECTORY or offline).";
  }
  return {};
}

}  // namespace

PrinterMap parsePrinterMap(std::string_view text, std::string_view fileName) {
  PrinterMap map;
  map.present = true;
  int lineNo = 0;
  auto bad = [&](const std::string& why) {
    std::ostringstream out;
    out << fileName << " line " << lineNo << ": " << why;
    map.problem = out.str();
    return map;
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (const char c : line) {
      const auto b = static_cast<unsigned char>(c);
      if ((b < 0x20 && b != '\t') || b == 0x7F) return bad(kControlByte);
    }
    line = trimBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return bad("expected LPTn=<target>, found '" + std::string(line) + "'.");
    const std::string_view key = trimBlanks(line.substr(0, eq));
    std::string_view value = trimBlanks(line.substr(eq + 1));
    PrinterTarget target;
    takeTargetOptions(value, target);
    if (!(key.size() == 4 && startsWithNoCase(key, "lpt") && key[3] >= '1' && key[3] <= '9'))
      return bad("'" + std::string(key) + "' is not a printer port (LPT1 to LPT9).");
    const int n = key[3] - '0';
    auto& slot = map.ports.at(static_cast<std::size_t>(n - 1));
    if (slot) return bad("LPT" + std::to_string(n) + " is set a second time.");
    if (const std::string problem = parseTarget(value, n, target); !problem.empty()) return bad(problem);
    slot = std::move(target);
  }
  return map;
}

std::optional<std::string> readPrinterMapText(std::string& problem) {
  problem.clear();
  const std::string path = hostPath(kPrinterMapPath);
  auto unreadable = [&](int err) {
    problem = "cannot read " + std::string(kPrinterMapPath) + " (" + std::strerror(err) +
              "); check that it is a file the program may read.";
    return std::nullopt;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return std::nullopt;
    return unreadable(err);
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return unreadable(err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

PrinterMap loadPrinterMap() {
  std::string problem;
  const std::optional<std::string> text = readPrinterMapText(problem);
  if (!problem.empty()) {
    PrinterMap map;
    map.present = true;
    map.problem = std::move(problem);
    return map;
  }
  return text ? parsePrinterMap(*text) : PrinterMap{};
}

}  // namespace talvorin
