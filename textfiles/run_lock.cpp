// The run lock: an open-file-description lock (F_OFD_SETLK) on the lock file and a lock
// (flock) on the data folder that holds it, so that two locks taken in one process exclude each
// other as two programs do, the system drops the lock when the holder ends, even by kill -9,
// and deleting the file during a run does not free it.

#include "textfiles/run_lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/env.hpp"
#include "base/paths.hpp"

namespace talvorin {

namespace {

constexpr const char* kLockFile = "\\VELDRANE\\DATA\\RUNLOCK.TXT";
constexpr const char* kDataFolder = "\\VELDRANE\\DATA";
constexpr std::int64_t kRetryMicros = 50'000;

bool tryLock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void unlock(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

// The lock on the data folder; where the file system has no such lock (some network file
// systems), the file's lock stands alone.
bool tryLockFolder(int fd) {
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK && errno != EINTR;
}

std::string readHolder(int fd) {
  char buffer[256];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(n));
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  // Only printable text of the file reaches a message.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  return text;
}

}  // namespace

std::string thisRunHolder() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "this computer");
  return std::string(program_invocation_short_name) + ", process " + std::to_string(::getpid()) + " on " + host;
}

bool RunLock::acquire(std::int64_t waitMicros) {
  release();
  holder_.clear();
  error_.clear();
  const std::string path = hostPath(kLockFile);
  // The data folder is locked beside the file: the file can be deleted under a run, the folder
  // that holds the data files cannot, so a second run never starts beside the first.
  folderFd_ = ::open(hostPath(kDataFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Never through a link: the holder's line would truncate and overwrite its target.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const int e = errno;
    error_ = std::string(kLockFile) + (e == ELOOP ? ": is a symbolic link, not the program's lock file; delete it "
                                                     "(the next run makes the file anew)"
                                                   : ": cannot be opened: " + std::string(std::strerror(e)));
    release();
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    error_ = std::string(kLockFile) + ": is not a plain file of its own (a link or a device); delete it "
                                      "(the next run makes the file anew)";
    release();
    return false;
  }
  Env& env = Env::current();
  const std::int64_t end = env.nowMicros() + waitMicros;
  for (;;) {
    const bool fileLocked = tryLock(fd_);
    const int fileErrno = errno;
    const bool folderLocked = fileLocked && tryLockFolder(folderFd_);
    if (fileLocked && folderLocked) break;
    if (!fileLocked && fileErrno != EAGAIN && fileErrno != EACCES && fileErrno != EINTR) {
      error_ = std::string(kLockFile) + ": cannot be locked: " + std::strerror(fileErrno);
      release();
      return false;
    }
    if (fileLocked) unlock(fd_);
    if (env.nowMicros() >= end) {
      holder_ = readHolder(fd_);
      release();
      return false;
    }
    env.sleepMicros(kRetryMicros);
  }
  held_ = true;
  const std::string line = thisRunHolder() + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd_, line.data(), line.size(), 0);
  }
  return true;
}

void RunLock::release() {
  if (folderFd_ >= 0) {
    ::close(folderFd_);  // drops the folder's lock
    folderFd_ = -1;
  }
  if (fd_ < 0) return;
  if (held_) {
    [[maybe_unused]] const int rc = ::ftruncate(fd_, 0);
  }
  // Closing the descriptor drops the lock.
  ::close(fd_);
  fd_ = -1;
  held_ = false;
}

std::string RunLock::busyMessage() const {
  if (!error_.empty()) return "Cannot Start The Print Run - " + error_;
  if (holder_.empty()) return "Another Print Run Is In Progress - Try Again When It Has Finished";
  return "Another Print Run Is In Progress (" + holder_ + ")";
}

}  // namespace talvorin
