#pragma once
// The consistency check of an installation.

#include <filesystem>
#include <string>
#include <vector>

namespace talvorin::veldata {

struct CheckResult {
  std::vector<std::string> problems;  // what stops printing or prints wrongly
  std::vector<std::string> notes;     // worth knowing, harmless to the program
  bool ok() const { return problems.empty(); }
};

// Opens every data file of the installation in `dir` (shared, read only) and looks for
// missing, damaged or foreign files, tables, views, triggers and rules that other programs
// added beside the records (in the files, or in the database schema of an installation on a
// server), keys that need rebuilding, records with blank keys, form names, font numbers and
// titles used twice (verse codes used twice are noted), font numbers that no font record
// answers, a missing settings record, and a kit or printer map that cannot work. Each file is
// read one record at a time. Nothing is changed.
CheckResult checkInstallation(const std::filesystem::path& dir);

}  // namespace talvorin::veldata
