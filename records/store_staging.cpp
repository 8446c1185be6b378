// The staging of a whole-file replacement on each kind of store: a file beside the data file
// renamed over it (SQLite), or a table beside the file's table renamed in its place (PostgreSQL).

#include "records/store_staging.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/env.hpp"
#include "base/paths.hpp"
#include "records/database_config.hpp"
#include "records/postgres_backend.hpp"
#include "records/sqlite_backend.hpp"

namespace talvorin {

namespace fs = std::filesystem;

namespace {

// A process id that has ended: no process of that number exists any more.
bool processEnded(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// The process id in the name of a staging file (NAME.import-PID, or its -wal, -shm or -journal),
// given the part before the id; nullopt for any other name.
std::optional<long> stagingPid(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  std::size_t end = prefix.size();
  while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
  if (end == prefix.size() || end - prefix.size() > 9) return std::nullopt;
  const std::string_view rest = name.substr(end);
  if (!rest.empty() && rest != "-wal" && rest != "-shm" && rest != "-journal") return std::nullopt;
  return std::stol(std::string(name.substr(prefix.size(), end - prefix.size())));
}

std::string errnoText(int err) { return std::strerror(err); }

void removeFileStore(const std::string& hostFile) noexcept {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ec;
    fs::remove(hostFile + suffix, ec);
  }
}

[[noreturn]] void refuse(const std::string& text) { throw BackendError(FileError::Other, text); }

// A file FILE.DAT.import-PID beside the data file, renamed over it under the lock the record
// files use.
class FileStaging final : public RecordStaging {
 public:
  explicit FileStaging(const RecordLayout& layout)
      : layout_(layout), stagedDos_(std::string(layout.dosPath) + ".import-" + std::to_string(::getpid())),
        staged_(layout), target_(hostPath(layout.dosPath)) {
    staged_.dosPath = stagedDos_;
    stagedHost_ = hostPath(stagedDos_);
    removeAbandoned();
    removeFileStore(stagedHost_);  // a leftover of an earlier run of this same process id
  }
  ~FileStaging() override { discard(); }

  const RecordLayout& staged() const override { return staged_; }
  bool readsBeside() const override { return true; }

  void replace() override {
    const std::string name(layout_.fileName);
    // Swap under the lock the record files use: while it is held nobody can open the old file,
    // and anybody who opens the name after the rename gets the new one.
    const int fd = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // Linked into place only if the name is still free, so nothing that appeared meanwhile is
      // replaced.
      std::error_code ec;
      fs::create_hard_link(stagedHost_, target_, ec);
      if (ec) refuse("cannot create " + name + ": " + ec.message() + " (nothing was changed)");
      removeFileStore(stagedHost_);
      syncFolder();
      return;
    }
    if (fd < 0) refuse("cannot replace " + name + ": " + errnoText(errno));
    struct Close {
      int fd;
      ~Close() { ::close(fd); }
    } closing{fd};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      refuse(name + " is in use by another program; close it and import again (nothing was changed)");
    }
    std::error_code ec;
    if (fs::file_size(target_ + "-wal", ec) > 0 && !ec) {
      refuse(name + " has unsaved changes of another program; open and close it in that program, then "
                    "import again (nothing was changed)");
    }
    try {
      carrySqliteHistory(target_, stagedHost_);
    } catch (const BackendError& e) {
      refuse(name + ": " + e.what() + " (nothing was changed)");
    }
    if (const int err = Env::current().rename(stagedHost_, target_); err != 0) {
      refuse("cannot replace " + name + ": " + errnoText(err) + " (nothing was changed)");
    }
    removeFileStore(stagedHost_);  // only the journal files of the staged name can be left
    syncFolder();
  }

  void discard() noexcept override { removeFileStore(stagedHost_); }

 private:
  // Removes the staging files (FILE.DAT.import-PID and their journals) of imports whose process
  // has ended, killed or crashed before they could remove them.
  void removeAbandoned() {
    const std::string prefix = fs::path(target_).filename().string() + ".import-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(target_).parent_path(), ec)) {
      const std::optional<long> pid = stagingPid(entry.path().filename().string(), prefix);
      if (pid && processEnded(*pid)) {
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
      }
    }
  }

  // The rename is on disk before the import reports it done.
  void syncFolder() const {
    const int dir = ::open(fs::path(target_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }

  const RecordLayout& layout_;
  std::string stagedDos_;
  RecordLayout staged_;
  std::string target_;
  std::string stagedHost_;
};

// A table FILE_IMPORT_PID beside the file's table on the server, which then takes the file's
// table's place in one transaction.
class TableStaging final : public RecordStaging {
 public:
  TableStaging(const RecordLayout& layout, std::string service)
      : layout_(layout), service_(std::move(service)), staged_(layout) {
    std::string stem(layout.fileName);
    stem.erase(stem.find('.'));
    stagedName_ = stem + "_IMPORT_" + std::to_string(::getpid()) + ".DAT";
    staged_.fileName = stagedName_;
    guarded([&] { dropUnusedStagedTables(layout_, service_); });  // left by imports that were killed
  }
  ~TableStaging() override {
    if (!replaced_) discard();
  }

  const RecordLayout& staged() const override { return staged_; }
  // The files of a service share one connection, which one thread at a time may use.
  bool readsBeside() const override { return false; }

  void replace() override {
    guarded([&] { replacePostgresTable(layout_, staged_, service_); });
    replaced_ = true;
  }

  void discard() noexcept override {
    try {
      dropPostgresTable(staged_, service_);
    } catch (const BackendError&) {
      // The server is gone; the next import drops the staged table, as nobody holds it.
    }
  }

 private:
  template <class Fn>
  void guarded(Fn&& fn) {
    try {
      fn();
    } catch (const BackendError& e) {
      refuse("cannot import into " + std::string(layout_.fileName) + ": " + e.what() + " (nothing was changed)");
    }
  }

  const RecordLayout& layout_;
  std::string service_;
  std::string stagedName_;
  RecordLayout staged_;
  bool replaced_ = false;
};

}  // namespace

std::unique_ptr<RecordStaging> makeRecordStaging(const RecordLayout& layout) {
  const DatabaseConfigResult server = readDatabaseConfig();
  if (!server.present) return std::make_unique<FileStaging>(layout);
  if (!server.config) refuse(server.error + " (nothing was changed)");
  return std::make_unique<TableStaging>(layout, server.config->service);
}

bool stagingInUse(const fs::path& staging) {
  const std::string name = staging.filename().string();
  const std::size_t at = name.find(".import-");
  if (at == std::string::npos) return false;
  const std::optional<long> pid = stagingPid(name, std::string_view(name).substr(0, at + 8));
  return pid && !processEnded(*pid);
}

}  // namespace talvorin
