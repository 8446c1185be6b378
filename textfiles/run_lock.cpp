// The run lock: an open-file-description lock (F_OFD_SETLK) on the lock file, so that two
// locks taken in one process exclude each other as two programs do, and the system drops the
// lock when the holder ends, even by kill -9.

#include "textfiles/run_lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/env.hpp"
#include "base/paths.hpp"

namespace talvorin {

namespace {

constexpr const char* kLockFile = "\\VELDRANE\\DATA\\RUNLOCK.TXT";
constexpr std::int64_t kRetryMicros = 50'000;

bool tryLock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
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
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = std::string(kLockFile) + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  Env& env = Env::current();
  const std::int64_t end = env.nowMicros() + waitMicros;
  while (!tryLock(fd_)) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      error_ = std::string(kLockFile) + ": cannot be locked: " + std::strerror(errno);
      release();
      return false;
    }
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
