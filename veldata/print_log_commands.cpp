// print-log and stock: what the print log \VELDRANE\DATA\PRINTLOG.TXT says was printed, and
// the sheets of each form used per day or month, for the count of card stock.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "base/outside_text.hpp"
#include "preview/tool_error.hpp"
#include "setup/print_log.hpp"
#include "veldata/commands.hpp"
#include "veldata/data_store.hpp"

namespace talvorin::veldata {

namespace fs = std::filesystem;

namespace {

void requireInstallationDir(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(fs::path(dir) / "VELDRANE" / "DATA", ec)) {
    throw ToolError(dir + " holds no installation (no VELDRANE/DATA folder); `veldata init " + dir + "` creates one");
  }
}

// The entries of the log from `since` (a date or a prefix of one, "" = all).
std::vector<PrintLogEntry> entriesSince(const std::string& dir, const std::string& since) {
  requireInstallationDir(dir);
  DriveRootScope root(dir);
  std::vector<PrintLogEntry> all = readPrintLog();
  std::vector<PrintLogEntry> kept;
  for (PrintLogEntry& e : all) {
    if (since.empty() || e.when.substr(0, since.size()) >= since) kept.push_back(std::move(e));
  }
  return kept;
}

std::string sheetsText(int n) { return std::to_string(n) + (n == 1 ? " sheet" : " sheets"); }

}  // namespace

void addPrintLogCommands(CLI::App& app, std::ostream& out) {
  struct Options {
    std::string dir;
    std::string since;
    std::string by = "day";
  };
  static Options o;

  CLI::App* log = app.add_subcommand(
      "print-log", "List what the print log holds: every run, reprint and calibration sheet sent, with the sheets "
                   "the job makes and the sheets the printer reported (the data files are not touched)");
  log->add_option("DIR", o.dir, "installation directory")->required();
  log->add_option("--since", o.since, "only entries from this date on (YYYY-MM-DD, or YYYY-MM)");
  log->callback([&] {
    const std::vector<PrintLogEntry> entries = entriesSince(o.dir, o.since);
    if (entries.empty()) {
      out << "The print log holds nothing" << (o.since.empty() ? "" : " since " + o.since) << ".\n";
      return;
    }
    for (const PrintLogEntry& e : entries) {
      out << e.when << "  " << e.kind << "  " << printableText(e.form) << ", " << printableText(e.person) << ", verse "
          << printableText(e.verse) << ", " << e.copies << (e.copies == 1 ? " copy" : " copies") << ", "
          << sheetsText(e.sheets)
          << (e.reported >= 0 ? " (" + std::to_string(e.reported) + " reported printed)" : std::string()) << ", "
          << printableText(e.printer) << ", " << printableText(e.workstation) << ": " << printableText(e.outcome)
          << "\n";
    }
  });

  CLI::App* stock = app.add_subcommand(
      "stock", "Sheets of each form used per day or month, from the print log (sends that failed or were stopped "
               "count apart, as the printer may have used some of their sheets)");
  stock->add_option("DIR", o.dir, "installation directory")->required();
  stock->add_option("--by", o.by, "day or month")->check(CLI::IsMember({"day", "month"}));
  stock->add_option("--since", o.since, "only entries from this date on (YYYY-MM-DD, or YYYY-MM)");
  stock->callback([&] {
    const std::vector<PrintLogEntry> entries = entriesSince(o.dir, o.since);
    struct Count {
      int sheets = 0;
      int reported = 0;
      bool anyReported = false;
      int notSent = 0;
    };
    std::map<std::pair<std::string, std::string>, Count> counts;
    for (const PrintLogEntry& e : entries) {
      const std::string period = e.when.substr(0, o.by == "month" ? 7 : 10);
      Count& c = counts[{period, e.form.empty() ? "(form not noted)" : e.form}];
      if (e.outcome == "sent") {
        c.sheets += e.sheets;
      } else {
        c.notSent += e.sheets;
      }
      if (e.reported >= 0) {
        c.reported += e.reported;
        c.anyReported = true;
      }
    }
    if (counts.empty()) {
      out << "The print log holds nothing" << (o.since.empty() ? "" : " since " + o.since) << ".\n";
      return;
    }
    for (const auto& [key, c] : counts) {
      out << key.first << "  " << printableText(key.second) << ": " << sheetsText(c.sheets);
      if (c.anyReported) out << ", " << c.reported << " reported printed by the printer";
      if (c.notSent > 0) out << ", " << sheetsText(c.notSent) << " in sends that failed or were stopped";
      out << "\n";
    }
  });
}

}  // namespace talvorin::veldata
