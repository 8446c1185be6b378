#pragma once
// Sub-command groups of the data tool, each registered by the library that implements it.

#include <iosfwd>

namespace CLI {
class App;
}

namespace talvorin::veldata {

// preview, check-fit, calibrate, print.
void addPreviewCommands(CLI::App& app);
// migrate.
void addMigrateCommands(CLI::App& app);
// add, update, delete: one record of a script; `in` gives the record when the command line
// does not.
void addRecordCommands(CLI::App& app, std::ostream& out, std::istream& in);
// print-log, stock: the print log.
void addPrintLogCommands(CLI::App& app, std::ostream& out);

// history, restore: the earlier versions of a file's records, and one put back.
void addHistoryCommands(CLI::App& app, std::ostream& out);

}  // namespace talvorin::veldata
