#pragma once
// What killed imports and merges leave behind: temporary files of a process that no longer runs
// (a backup or an export half written, "NAME.part-PROCESS-N", and the fixed ".part" names of
// earlier versions of the tool), and the note a merge keeps beside the backups while it writes
// records, which stays when the merge is cut short. The next import removes the temporary files
// and tells of a cut merge; `veldata check` reports both.

#include <filesystem>
#include <string>
#include <vector>

#include "records/record_layout.hpp"

namespace talvorin::veldata {

// The note of a running merge: VELDRANE/BACKUP/FILE.merge-PROCESS.txt, naming the input, the
// backup of the records it changes and the time; removed when the merge ends, also by an error.
// The drive root must be the installation.
class MergeNote {
 public:
  MergeNote(const RecordLayout& layout, const std::string& input, const std::filesystem::path& backup);
  ~MergeNote();
  MergeNote(const MergeNote&) = delete;
  MergeNote& operator=(const MergeNote&) = delete;

 private:
  std::string path_;
};

// The leftovers of the installation `dir` in words, one line each: temporary files of processes
// that no longer run, and the merges cut short with what to do about them.
struct Leftovers {
  std::vector<std::string> halfWritten;
  std::vector<std::string> cutMerges;
};
Leftovers leftoverReports(const std::filesystem::path& dir);

// Removes the temporary files of processes that no longer run from the backup, preview and data
// folders of `dir`; the names of the merges cut short, in words, for the caller to tell.
std::vector<std::string> clearLeftovers(const std::filesystem::path& dir);

}  // namespace talvorin::veldata
