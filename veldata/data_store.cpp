#include "veldata/data_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "records/database_config.hpp"
#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "records/postgres_backend.hpp"
#include "records/record_file.hpp"

namespace talvorin::veldata {

DriveRootScope::DriveRootScope(const std::filesystem::path& root) : previous_(driveRoot()) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(root, ec);
  setDriveRoot((ec ? root : absolute).string());
}

DriveRootScope::~DriveRootScope() { setDriveRoot(previous_); }

namespace {

// The file runtime's error, as the data tool reports it.
[[noreturn]] void fail(const RecordLayout& layout, std::string_view doing) {
  std::string text = LastErrorText();
  if (text.empty()) text = std::string(layout.fileName) + ": error " + std::to_string(static_cast<int>(LastErrorCode()));
  if (LastErrorCode() == FileError::NotFound) {
    text += " (is the directory an installation? `veldata init DIR` creates one)";
  }
  throw DataError("cannot " + std::string(doing) + " " + std::string(layout.fileName) + ": " + text);
}

// Closes a record file however the scope is left.
struct OpenFile {
  RecordFile& file;
  ~OpenFile() { file.CloseFile(); }
};

// The layout of a data file, stored at another path of the same folder.
RecordLayout withPath(const RecordLayout& layout, const std::string& dosPath) {
  RecordLayout copy = layout;
  copy.dosPath = dosPath;
  return copy;
}

void removeStore(const std::string& hostFile) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ec;
    std::filesystem::remove(hostFile + suffix, ec);
  }
}

std::string errnoText(int err) { return std::strerror(err); }

// On a database server: the records go into a table of their own first, which then takes the
// file's place in one transaction; on any failure the staged table is dropped and the file's
// table is as before.
void replaceOnServer(const RecordLayout& layout, const std::vector<RecordImage>& records,
                     const std::string& service) {
  {
    // The file must be of this layout and not in use (a missing one is made).
    RecordImage buffer(layout);
    RecordFile file(layout, buffer.data());
    file.OpenExclusive();
    if (!file.isOpen() && LastErrorCode() != FileError::NotFound) fail(layout, "open");
    file.CloseFile();
  }
  std::string stem(layout.fileName);
  stem.erase(stem.find('.'));
  const std::string stagedName = stem + "_IMPORT_" + std::to_string(::getpid()) + ".DAT";
  RecordLayout staged = layout;
  staged.fileName = stagedName;
  try {
    dropPostgresTable(staged, service);  // a leftover of an earlier run of this same process id
    writeNewFile(staged, records);
    replacePostgresTable(layout, staged, service);
  } catch (const BackendError& e) {
    try {
      dropPostgresTable(staged, service);
    } catch (const BackendError&) {
      // The server is gone; the staged table is dropped by the next import of this process id.
    }
    throw DataError("cannot import into " + std::string(layout.fileName) + ": " + e.what() + " (nothing was changed)");
  } catch (...) {
    try {
      dropPostgresTable(staged, service);
    } catch (const BackendError&) {
    }
    throw;
  }
}

}  // namespace

std::vector<RecordImage> readAllRecords(const RecordLayout& layout) {
  RecordImage buffer(layout);
  RecordFile file(layout, buffer.data());
  file.OpenShared();
  if (!file.isOpen()) fail(layout, "open");
  OpenFile guard{file};
  // A file whose key index is damaged still reads; its order is that of the stored keys.
  clearFileError();

  std::vector<RecordImage> records;
  file.ClearRecord(ClearMode::Lowest);
  file.PositionByKey();
  for (;;) {
    file.NextRecord();
    if (LastErrorCode() != FileError::None) {
      if (file.AtEnd() && LastErrorCode() == FileError::None) break;
      fail(layout, "read");
    }
    buffer.recordNumber = file.RecordNumber();
    records.push_back(buffer);
  }
  return records;
}

void writeNewFile(const RecordLayout& layout, const std::vector<RecordImage>& records) {
  RecordImage buffer(layout);
  RecordFile file(layout, buffer.data());
  file.CreateFile();
  if (LastErrorCode() != FileError::None) fail(layout, "create");
  file.OpenExclusive();
  if (!file.isOpen() || LastErrorCode() != FileError::None) fail(layout, "open");
  OpenFile guard{file};
  for (const RecordImage& r : records) {
    r.copyTo(buffer.data());
    file.AddRecord();
    if (LastErrorCode() != FileError::None) fail(layout, "write");
  }
}

void replaceAllRecords(const RecordLayout& layout, const std::vector<RecordImage>& records) {
  const std::string target = hostPath(layout.dosPath);

  const DatabaseConfigResult server = readDatabaseConfig();
  if (server.present) {
    if (!server.config) throw DataError(server.error + " (nothing was changed)");
    replaceOnServer(layout, records, server.config->service);
    return;
  }

  // The file must be one of ours, readable, and not in use; this also refuses a foreign or
  // damaged file before anything is written. A missing file is made.
  bool missing = false;
  {
    RecordImage buffer(layout);
    RecordFile file(layout, buffer.data());
    file.OpenExclusive();
    missing = LastErrorCode() == FileError::NotFound;
    if (!file.isOpen() && !missing) fail(layout, "open");
    file.CloseFile();
  }

  const std::string stagedDos = std::string(layout.dosPath) + ".import-" + std::to_string(::getpid());
  const RecordLayout staged = withPath(layout, stagedDos);
  const std::string stagedHost = hostPath(stagedDos);
  removeStore(stagedHost);  // a leftover of an earlier run of this same process id
  try {
    writeNewFile(staged, records);
  } catch (...) {
    removeStore(stagedHost);
    throw;
  }

  if (missing) {
    // Linked into place only if the name is still free, so nothing that appeared meanwhile is replaced.
    std::error_code ec;
    std::filesystem::create_hard_link(stagedHost, target, ec);
    removeStore(stagedHost);
    if (ec) {
      throw DataError("cannot create " + std::string(layout.fileName) + ": " + ec.message() + " (nothing was changed)");
    }
    return;
  }

  // Swap under the lock the record files use: while it is held nobody can open the old file,
  // and anybody who opens the name after the rename gets the new one.
  const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    removeStore(stagedHost);
    throw DataError("cannot replace " + std::string(layout.fileName) + ": " + errnoText(err));
  }
  auto closeFd = [&] { ::close(fd); };
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    closeFd();
    removeStore(stagedHost);
    throw DataError(std::string(layout.fileName) +
                    " is in use by another program; close it and import again (nothing was changed)");
  }
  std::error_code ec;
  if (std::filesystem::file_size(target + "-wal", ec) > 0 && !ec) {
    closeFd();
    removeStore(stagedHost);
    throw DataError(std::string(layout.fileName) +
                    " has unsaved changes of another program; open and close it in that program, then "
                    "import again (nothing was changed)");
  }
  if (std::rename(stagedHost.c_str(), target.c_str()) != 0) {
    const int err = errno;
    closeFd();
    removeStore(stagedHost);
    throw DataError("cannot replace " + std::string(layout.fileName) + ": " + errnoText(err) +
                    " (nothing was changed)");
  }
  removeStore(stagedHost);  // only the journal files of the staged name can be left
  closeFd();
  const int dir = ::open(std::filesystem::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

}  // namespace talvorin::veldata
