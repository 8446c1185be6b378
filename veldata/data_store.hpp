#pragma once
// Whole-file access to the data files of an installation, for the data tool: read every
// record, write a new file, and replace a file's records in one step.

#include <filesystem>
#include <string>
#include <vector>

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

// Every record of the file at layout.dosPath below the drive root, in key order (record-number
// order for a file without a key). The file is opened shared and never written. Throws
// DataError when the file is missing, damaged, of another layout or cannot be read.
std::vector<RecordImage> readAllRecords(const RecordLayout& layout);

// Creates the file at layout.dosPath holding `records` in the given order (record numbers 1, 2,
// ...). An existing file is never replaced: that is an error. Throws DataError.
void writeNewFile(const RecordLayout& layout, const std::vector<RecordImage>& records);

// Replaces every record of the file by `records` (record numbers 1, 2, ... in order); a missing
// file is created. All or nothing: the new file is built beside the old one and renamed over it
// only when complete, while no other program has the file open; on any failure the file is
// exactly as before. A file that fails to open (damaged, foreign) is refused, never replaced.
// Installations whose records live on a database server are refused. Throws DataError.
void replaceAllRecords(const RecordLayout& layout, const std::vector<RecordImage>& records);

}  // namespace talvorin::veldata
