#pragma once
// Files written whole: created new beside their final name (exclusively, never through a
// symbolic link, under a name no other process or file of this one uses), and renamed into
// place only when complete. A link planted under the final or the temporary name is never
// followed: the rename replaces the link itself, and the exclusive create refuses it.

#include <cstdint>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>

namespace talvorin {

// "<path>.part-<process>-<n>": a temporary name for a file that becomes `path`, unique per
// process and per call.
std::string partName(const std::string& path);

// Whether a file name is a temporary name partName() made, and of which process (0 when not).
long partNameProcess(std::string_view fileName);

// Creates the file new for writing: an existing file or link of that name is an error (EEXIST);
// -1 with errno set on failure, else the descriptor (close-on-exec).
int createNewFile(const std::string& path, unsigned mode = 0666);

// Gives `from` the name `to` unless a file of that name exists: 0, EEXIST, or another errno.
// Where the file system cannot say so in one step, a hard link then removal does it.
int renameNoReplace(const std::string& from, const std::string& to);

// A file being written under its temporary name; removed unless committed.
class NewFile {
 public:
  explicit NewFile(std::string target);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // The file was created; otherwise error() tells why.
  bool isOpen() const { return fd_ >= 0; }
  // The errno of the first failure (0 none).
  int error() const { return error_; }
  const std::string& target() const { return target_; }
  const std::string& partPath() const { return part_; }
  int descriptor() const { return fd_; }

  // Writes all bytes; false (error() set) on failure.
  bool write(std::string_view bytes);
  // A stream over the file, for writers that take one; its failures show in error().
  std::ostream& stream();

  // Flushes, syncs and closes the file and renames it over the target; 0 or the errno. A
  // failure removes the temporary file.
  int commit();
  // As commit, but the target must not exist yet (EEXIST leaves the file uncommitted, so the
  // caller can try another name with commitAs).
  int commitNew();
  int commitNewAs(const std::string& target);

 private:
  int finish();

  std::string target_;
  std::string part_;
  int fd_ = -1;
  int error_ = 0;
  bool created_ = false;
  bool committed_ = false;
  bool finished_ = false;
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

// Writes `bytes` as the whole file `path` through a NewFile; 0 or the errno.
int writeWholeFile(const std::string& path, std::string_view bytes);

}  // namespace talvorin
