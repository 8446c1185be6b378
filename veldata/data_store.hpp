#pragma once
// Whole-file access to the data files of an installation, for the data tool: read every
// record, write a new file, and replace a file's records in one step. Records stream through:
// none of these holds more than a batch of them.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/new_file.hpp"
#include "records/record_layout.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {

// Makes `root` the drive root while it lives (the installation directory holding VELDRANE/),
// and restores the previous root afterwards.
class DriveRootScope {
 public:
  explicit DriveRootScope(const std::filesystem::path& root);
  ~DriveRootScope();
  DriveRootScope(const DriveRootScope&) = delete;
  DriveRootScope& operator=(const DriveRootScope&) = delete;

 private:
  std::string previous_;
};

// Calls `fn` with every record of the file at layout.dosPath below the drive root, in key order
// (record-number order for a file without a key), its record number set. The file is opened
// read-only, so a data folder nobody may write is read too. Throws ToolError when the file is
// missing, damaged, of another layout or cannot be read.
void forEachRecord(const RecordLayout& layout, const std::function<void(const RecordImage&)>& fn);
// The same in record-number order, each record read where it lies in the file: a whole-file
// pass that needs no key order (the check of the card texts) reads a file of any size at about
// the speed of reading its pages.
void forEachRecordByNumber(const RecordLayout& layout, const std::function<void(const RecordImage&)>& fn);
// The same, gathered (tests and small files).
std::vector<RecordImage> readAllRecords(const RecordLayout& layout);

// Where the records of a new file come from: calls `emit` with each record in order.
using RecordSource = std::function<void(const std::function<void(const RecordImage&)>& emit)>;

// Creates the file at layout.dosPath holding the records in the given order (record numbers 1,
// 2, ...), written in large transactions, its keys built once the rows are in. An existing file
// is never replaced: that is an error.
// Returns the number of records. Throws ToolError.
std::size_t writeNewFile(const RecordLayout& layout, const RecordSource& records);
std::size_t writeNewFile(const RecordLayout& layout, const std::vector<RecordImage>& records);

// True for the files whose key names one record: the set-up screen finds the chosen form by
// its name and the layout engine a font by its number, so a second record of a name or number
// could never be chosen or would print the first one's settings; a title is kept once. The
// card texts (a person's folder and card versions) and the verses (every verse of the chosen
// code is printed) may hold several records of one key; the settings file has no key.
bool keyIsUnique(const RecordLayout& layout);

struct ReplaceOptions {
  bool allowEmpty = false;  // a file may be left with no record
  bool backup = true;       // the records replaced are first written under VELDRANE/BACKUP/
  bool uniqueKeys = false;  // refuse records that repeat a key of a file whose key names one record
};

struct ReplaceResult {
  std::size_t records = 0;
  std::filesystem::path backup;     // the backup written; empty when there was nothing to keep
  std::size_t backupsRemoved = 0;   // older backups of the file removed (kBackupsKept are kept)
};

// The backups kept per data file under VELDRANE/BACKUP/; each new one removes the oldest beyond.
constexpr std::size_t kBackupsKept = 20;

// A backup being written under VELDRANE/BACKUP/FILE-YYYYMMDD-HHMMSS.json, one record at a time,
// under a temporary name until keep(); one never kept is removed when the writer ends. With
// recordNumbers each record carries its RecordNumber (a merge's backup, put back by record).
class BackupWriter {
 public:
  BackupWriter(const RecordLayout& layout, bool recordNumbers);
  ~BackupWriter();
  BackupWriter(const BackupWriter&) = delete;
  BackupWriter& operator=(const BackupWriter&) = delete;

  void write(const RecordImage& record);
  std::size_t count() const { return count_; }
  // Finishes the file and gives it its name; its path. Throws ToolError.
  std::filesystem::path keep();

 private:
  const RecordLayout& layout_;
  std::filesystem::path name_;
  std::unique_ptr<NewFile> file_;
  std::unique_ptr<RecordWriter> writer_;
  std::size_t count_ = 0;
  bool kept_ = false;
};

// Removes the oldest backups of the file beyond the newest kBackupsKept, never `justWritten`;
// how many were removed.
std::size_t pruneBackups(const RecordLayout& layout, const std::filesystem::path& justWritten);

// Replaces every record of the file by those of `records` (record numbers 1, 2, ... in order);
// a missing file is created. All or nothing: the new file is built beside the old one (a table
// beside the old one on a database server) and takes its place only when complete, while no
// other program has the file open; on any failure the file is exactly as before. A file that
// fails to open (damaged, foreign) is refused, never replaced. No records at all are refused
// unless allowed. Before the swap the records it replaces (if any) are written as a JSON export to
// VELDRANE/BACKUP/FILE-YYYYMMDD-HHMMSS.json (an import of that file puts them back). Staging
// files of imports whose process has ended are removed first. Throws ToolError.
ReplaceResult replaceAllRecords(const RecordLayout& layout, const RecordSource& records,
                                const ReplaceOptions& options = {});
ReplaceResult replaceAllRecords(const RecordLayout& layout, const std::vector<RecordImage>& records,
                                const ReplaceOptions& options = {});

}  // namespace talvorin::veldata
