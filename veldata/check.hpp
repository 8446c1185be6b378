#pragma once
// The consistency check of an installation.

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace talvorin::veldata {

// Told each finding as the check makes it: a problem (true) or a note, and its text.
using FindingListener = std::function<void(bool problem, const std::string& text)>;

struct CheckResult {
  std::vector<std::string> problems;  // what stops printing or prints wrongly
  std::vector<std::string> notes;     // worth knowing, harmless to the program
  FindingListener listener;           // told each one as it is added
  bool ok() const { return problems.empty(); }
  void addProblem(std::string text) {
    if (listener) listener(true, text);
    problems.push_back(std::move(text));
  }
  void addNote(std::string text) {
    if (listener) listener(false, text);
    notes.push_back(std::move(text));
  }
};

// Opens every data file of the installation in `dir` (shared, read only) and looks for
// missing, damaged or foreign files, tables, views, triggers and rules that other programs
// added beside the records (in the files, or in the database schema of an installation on a
// server), keys that need rebuilding, records with blank keys, form names, font numbers and
// titles used twice (verse codes used twice are noted), font numbers that no font record
// answers, a missing settings record, and a kit or printer map that cannot work. Each file is
// read one record at a time, and `listener` is told each finding as it is made (the first few of a
// kind; the counts of the rest at the end). On a terminal a progress line shows the records read.
// Nothing is changed.
CheckResult checkInstallation(const std::filesystem::path& dir, FindingListener listener = {});

}  // namespace talvorin::veldata
