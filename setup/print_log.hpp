#pragma once
// The print log \VELDRANE\DATA\PRINTLOG.TXT: one line for every print run, reprint and
// calibration sheet sent (or refused by the printer), so the office can count its card stock.
// Each line holds tab-separated fields in UTF-8: when (YYYY-MM-DD HH:MM:SS, local time), what
// ("run", "reprint", "calibration"), form, person, verse, copies, the sheets the job makes,
// the sheets the printer reported ("" when it reported nothing), the printer (port and
// target), the workstation, and the outcome ("sent", "failed", "stopped"). A line is appended
// with one write, so lines of several workstations never mix.

#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

inline constexpr std::string_view kPrintLogFile = "\\VELDRANE\\DATA\\PRINTLOG.TXT";

struct PrintLogEntry {
  std::string when;
  std::string kind;
  std::string form;
  std::string person;
  std::string verse;
  int copies = 0;
  int sheets = 0;    // what the job makes: its sheets times the copies
  int reported = -1; // what the printer reported printing; -1 = no report
  std::string printer;
  std::string workstation;
  std::string outcome;
  friend bool operator==(const PrintLogEntry&, const PrintLogEntry&) = default;
};

// Appends the entry; false when the log could not be written (the send itself stands).
bool appendPrintLog(const PrintLogEntry& entry);
// The log's entries in order; lines that are not entries are skipped.
std::vector<PrintLogEntry> readPrintLog();
// One entry as its line (without the line end), and back.
std::string printLogLine(const PrintLogEntry& entry);
bool parsePrintLogLine(std::string_view line, PrintLogEntry& entry);

// The local time now as the log writes it.
std::string printLogTime();
// This workstation's name (the host name).
std::string workstationName();

// The copies a copies file asks for (its ESC & l <n> X, 0 included), 1 when it asks for none.
int copiesOf(std::string_view copiesFile);
// The copies a run's files make the printer print: the last copies command of the copies file,
// the page job and the verse job, in the order they are sent, that asks for 1 or more (0 when
// every one asks for 0, which the printer does not act on; 1 when there is none).
int copiesOfRun(std::string_view copiesFile, std::string_view page, std::string_view verse);
// copiesOfRun of files read in pieces, so that no job file is held whole: feed each file's
// pieces in the order they are sent, with endFile() after each file.
class CopiesInEffect {
 public:
  void feed(std::string_view piece);
  void endFile() { carry_.clear(); }
  int copies() const { return inEffect_ > 0 ? inEffect_ : zeroAsked_ ? 0 : 1; }

 private:
  std::string carry_;  // the end of the last piece that may begin a command
  int inEffect_ = -1;
  bool zeroAsked_ = false;
};
// The sheets a stream puts on paper, times the copies it asks for (one copy for 0, which the
// printer does not act on).
int sheetsOf(std::string_view stream, int copies);

}  // namespace talvorin
