#include "setup/print_log.hpp"

#include <algorithm>
#include <ctime>
#include <memory>

#include "base/env.hpp"
#include "base/outside_text.hpp"
#include "base/paths.hpp"
#include "pcl/pcl_interpreter.hpp"

namespace talvorin {

namespace {

// A field never holds the separator or a line end.
std::string field(std::string_view text) {
  std::string out = printableText(text);
  return out;
}

int toInt(std::string_view s, int fallback) {
  if (s.empty()) return fallback;
  int n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9' || n > 100000000) return fallback;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::string printLogLine(const PrintLogEntry& e) {
  std::string line;
  for (const std::string_view f : {std::string_view(e.when), std::string_view(e.kind), std::string_view(e.form),
                                   std::string_view(e.person), std::string_view(e.verse)}) {
    line += field(f) + "\t";
  }
  line += std::to_string(e.copies) + "\t" + std::to_string(e.sheets) + "\t" +
          (e.reported >= 0 ? std::to_string(e.reported) : std::string()) + "\t" + field(e.printer) + "\t" +
          field(e.workstation) + "\t" + field(e.outcome);
  return line;
}

bool parsePrintLogLine(std::string_view line, PrintLogEntry& e) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> f;
  while (true) {
    const std::size_t tab = line.find('\t');
    f.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (f.size() != 11 || f[0].size() != 19) return false;
  e = PrintLogEntry{std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3]), std::string(f[4]),
                    toInt(f[5], 0), toInt(f[6], 0), toInt(f[7], -1), std::string(f[8]), std::string(f[9]),
                    std::string(f[10])};
  return true;
}

bool appendPrintLog(const PrintLogEntry& entry) {
  int err = 0;
  const std::unique_ptr<WritableFile> file =
      Env::current().openWritable(hostPath(kPrintLogFile), WriteMode::Append, err);
  if (!file) return false;
  const int rc = file->append(printLogLine(entry) + "\n");
  return file->close() == 0 && rc == 0;
}

std::vector<PrintLogEntry> readPrintLog() {
  std::vector<PrintLogEntry> entries;
  int err = 0;
  const std::unique_ptr<ReadableFile> file = Env::current().openReadable(hostPath(kPrintLogFile), err);
  if (!file) return entries;
  std::string pending;
  char buf[65536];
  for (;;) {
    const long n = file->read(buf, sizeof buf, err);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
      PrintLogEntry e;
      if (parsePrintLogLine(std::string_view(pending).substr(start, nl - start), e)) entries.push_back(std::move(e));
      start = nl + 1;
    }
    pending.erase(0, start);
  }
  PrintLogEntry e;
  if (!pending.empty() && parsePrintLogLine(pending, e)) entries.push_back(std::move(e));
  return entries;
}

std::string printLogTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string workstationName() { return hostName(); }

int copiesOf(std::string_view copies) {
  const std::size_t at = copies.find("\x1b&l");
  if (at == std::string_view::npos) return 1;
  int n = 0;
  bool any = false;
  for (std::size_t i = at + 3; i < copies.size() && copies[i] >= '0' && copies[i] <= '9' && n < 10000; ++i) {
    n = n * 10 + (copies[i] - '0');
    any = true;
  }
  return any ? n : 1;
}

void CopiesInEffect::feed(std::string_view piece) {
  // Each copies command holds for the sheets after it: the page or verse job's own command (every
  // form carries one in a block) outweighs the copies file sent before it. One of 0 is not acted on.
  const std::string text = carry_ + std::string(piece);
  // A command's first bytes at the end of the piece wait for the rest.
  std::size_t keepFrom = text.size() > 2 ? text.size() - 2 : 0;
  for (std::size_t at = text.find("\x1b&l"); at != std::string::npos; at = text.find("\x1b&l", at + 1)) {
    std::size_t i = at + 3;
    int n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 10000) n = n * 10 + (text[i++] - '0');
    if (i >= text.size()) {
      keepFrom = std::min(keepFrom, at);
      break;
    }
    if (i == at + 3 || text[i] != 'X') continue;
    if (n == 0) {
      zeroAsked_ = true;
    } else {
      inEffect_ = n;
    }
  }
  carry_ = text.substr(keepFrom);
}

int copiesOfRun(std::string_view copiesFile, std::string_view page, std::string_view verse) {
  CopiesInEffect copies;
  for (const std::string_view part : {copiesFile, page, verse}) {
    copies.feed(part);
    copies.endFile();
  }
  return copies.copies();
}

int sheetsOf(std::string_view stream, int copies) {
  const preview::DisplayList list = preview::interpretPcl(stream, {});
  // A copies command of 0 is out of the printer's range and not acted on: it prints the count
  // it is set to after the reset that ends every job, one unless its panel says otherwise.
  return static_cast<int>(list.sheetCount) * (copies == 0 ? 1 : copies);
}

}  // namespace talvorin
