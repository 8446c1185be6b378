// The host environment (POSIX files, the steady clock) and the failing variant for tests.

#include "base/env.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <thread>

namespace talvorin {

namespace {

// Appends collect in a buffer of this size and reach the file when it is full or flushed.
constexpr std::size_t kWriteBuffer = 64 * 1024;

// Repeats until all bytes are out, since write() may take only some of them. An interrupted call
// is tried again, and a call that takes nothing becomes EIO so that the loop cannot spin for ever.
int writeFully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

class HostFile final : public WritableFile {
 public:
  explicit HostFile(int fd) : fd_(fd) { buffer_.reserve(kWriteBuffer); }
  // A failure met here is lost; a caller that needs the result has to call close() itself.
  ~HostFile() override { close(); }

  int append(std::string_view bytes) override {
    if (error_ != 0) return error_;
    // What is already held goes out first, which keeps the bytes in order. With 60,000 bytes held,
    // 10,000 more would pass 65,536, so the buffer is flushed and the new bytes are then held; a
    // piece as large as the buffer is written directly.
    if (buffer_.size() + bytes.size() > kWriteBuffer) {
      if (const int e = flush(); e != 0) return e;
      if (bytes.size() >= kWriteBuffer) return keep(writeFully(fd_, bytes.data(), bytes.size()));
    }
    buffer_.append(bytes);
    return 0;
  }

  int flush() override {
    if (error_ != 0 || buffer_.empty()) return error_;
    const int e = writeFully(fd_, buffer_.data(), buffer_.size());
    // Emptied even after a failure, because part of it may be in the file and sending it again
    // would repeat those bytes.
    buffer_.clear();
    return keep(e);
  }

  int close() override {
    if (fd_ < 0) return error_;
    const int flushed = flush();
    const int rc = ::close(fd_);
    // Marks the file closed, so a second close(), such as the destructor's, returns the kept
    // result and does not close a descriptor number that may since belong to another file.
    fd_ = -1;
    // A flush failure came first and stays the reported one; an interrupted close is not counted
    // as a failure.
    if (flushed == 0 && rc != 0 && errno != EINTR) error_ = errno;
    return error_;
  }

 private:
  // Once a write failed the file misses bytes: every later call reports that failure.
  int keep(int e) {
    if (error_ == 0) error_ = e;
    return error_;
  }
  int fd_;
  int error_ = 0;
  std::string buffer_;
};

class HostReadable final : public ReadableFile {
 public:
  explicit HostReadable(int fd) : fd_(fd) {}
  ~HostReadable() override { ::close(fd_); }
  HostReadable(const HostReadable&) = delete;
  HostReadable& operator=(const HostReadable&) = delete;

  long read(char* data, std::size_t size, int& err) override {
    for (;;) {
      const ssize_t n = ::read(fd_, data, size);
      if (n >= 0) return static_cast<long>(n);
      if (errno != EINTR) {
        err = errno;
        return -1;
      }
    }
  }

  int rewind() override { return ::lseek(fd_, 0, SEEK_SET) < 0 ? errno : 0; }

 private:
  int fd_;
};

class HostEnv final : public Env {
 public:
  std::unique_ptr<ReadableFile> openReadable(const std::string& path, int& err) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      return nullptr;
    }
    err = 0;
    return std::make_unique<HostReadable>(fd);
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return errno;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    return err;
  }
  std::unique_ptr<WritableFile> openWritable(const std::string& path, WriteMode mode, int& err) override {
    // Never through a symbolic link. A file replaced is made anew rather than emptied, so that
    // a link (hard or symbolic) planted under the name never carries the bytes elsewhere.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    switch (mode) {
      case WriteMode::Replace: {
        struct stat existing {};
        if (::lstat(path.c_str(), &existing) != 0 || S_ISREG(existing.st_mode) || S_ISLNK(existing.st_mode)) {
          flags |= O_EXCL;
          if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            err = errno;
            return nullptr;
          }
        } else {
          flags |= O_TRUNC;  // a device is written as it is
        }
        break;
      }
      case WriteMode::MustBeNew: flags |= O_EXCL; break;
      case WriteMode::Append: flags |= O_APPEND; break;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      err = errno;
      return nullptr;
    }
    struct stat st {};
    if (mode == WriteMode::Append && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
      // Adding to anything but a plain file of one name would write where nobody looks.
      ::close(fd);
      err = EPERM;
      return nullptr;
    }
    err = 0;
    return std::make_unique<HostFile>(fd);
  }
  int rename(const std::string& from, const std::string& to) override {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  int remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
  std::int64_t nowMicros() override {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void sleepMicros(std::int64_t micros) override {
    if (micros > 0) std::this_thread::sleep_for(std::chrono::microseconds(micros));
  }
};

// Null means the host environment, so current() works before any ScopedEnv exists. The object is
// not owned.
Env* gCurrent = nullptr;

// A file of FailingEnv: every write is put to the decision first.
class CheckedFile final : public WritableFile {
 public:
  // Keeps a reference to the decision, so the FailingEnv must outlive the files it opened.
  CheckedFile(std::unique_ptr<WritableFile> file, std::string path, const FailingEnv::Decide& decide)
      : file_(std::move(file)), path_(std::move(path)), decide_(decide) {}
  int append(std::string_view bytes) override {
    if (error_ != 0) return error_;
    EnvOp op{EnvOp::Write, path_, {}, written_, bytes.size()};
    std::size_t allow = 0;
    if (const int e = decide_(op, allow); e != 0) {
      // Lets the allowed first part through and flushes it, so the file really holds what fitted.
      // The error then stays, and later appends fail without asking again.
      if (allow > 0) (void)file_->append(bytes.substr(0, std::min(allow, bytes.size())));
      (void)file_->flush();
      error_ = e;
      return e;
    }
    written_ += bytes.size();
    return file_->append(bytes);
  }
  int flush() override { return error_ != 0 ? error_ : file_->flush(); }
  int close() override {
    // The wrapped file is closed in either case; an error from the decision takes precedence over
    // its result.
    const int e = file_->close();
    return error_ != 0 ? error_ : e;
  }

 private:
  std::unique_ptr<WritableFile> file_;
  std::string path_;
  const FailingEnv::Decide& decide_;
  std::size_t written_ = 0;
  int error_ = 0;
};

}  // namespace

long processId() { return static_cast<long>(::getpid()); }

// Signal 0 only tests for the process and sends nothing. EPERM means that it exists but belongs to
// someone else. Zero and negative numbers are refused first, because kill() takes them as process
// groups.
bool processRunning(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {
char gSignalExitFile[4096];
volatile std::sig_atomic_t gSignalExitFileSet = 0;
}  // namespace

void setSignalExitFile(const std::string& hostPath) {
  // The flag goes down before the name changes and up only once the name is complete; with the
  // flag still set, a signal during the copy would unlink a half-written name. A name too long for
  // the buffer, 4,096 bytes or more, also drops the one kept before.
  gSignalExitFileSet = 0;
  if (hostPath.size() >= sizeof gSignalExitFile) return;
  std::memcpy(gSignalExitFile, hostPath.c_str(), hostPath.size() + 1);
  gSignalExitFileSet = 1;
}

void removeSignalExitFile() {
  if (gSignalExitFileSet) ::unlink(gSignalExitFile);
}

std::string hostName() {
  char host[256] = {};
  // The last byte is held back and stays zero, so a name that was cut short still ends properly. A
  // failure gives an empty name.
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

Env& Env::host() {
  // Never destroyed: files are still removed by destructors of other statics at exit.
  static HostEnv* const env = new HostEnv;
  return *env;
}

Env& Env::current() { return gCurrent != nullptr ? *gCurrent : host(); }

// Guards may be nested but must end in reverse order, since each puts back the pointer it found.
ScopedEnv::ScopedEnv(Env& env) : previous_(gCurrent) { gCurrent = &env; }
ScopedEnv::~ScopedEnv() { gCurrent = previous_; }

FailingEnv::FailingEnv(Decide decide, Env& base) : decide_(std::move(decide)), base_(base) {}

FailingEnv::Decide FailingEnv::fullDiskAt(std::string suffix, std::size_t afterBytes) {
  return [suffix = std::move(suffix), afterBytes](const EnvOp& op, std::size_t& allow) {
    if (op.kind != EnvOp::Write || !op.path.ends_with(suffix)) return 0;
    // With afterBytes 100, a write of 50 bytes at offset 80 would end at 130, so 20 bytes are
    // allowed and the write fails. Offsets count from each opening of a file, so a reopened file
    // starts again at 0.
    if (op.offset + op.size <= afterBytes) return 0;
    allow = afterBytes > op.offset ? afterBytes - op.offset : 0;
    return ENOSPC;
  };
}

std::unique_ptr<WritableFile> FailingEnv::openWritable(const std::string& path, WriteMode mode, int& err) {
  std::size_t allow = 0;
  // Asked before the base opens anything, so a refused Replace leaves the existing file's contents
  // alone.
  if (const int e = decide_(EnvOp{EnvOp::Open, path, {}, 0, 0}, allow); e != 0) {
    err = e;
    return nullptr;
  }
  auto file = base_.openWritable(path, mode, err);
  if (!file) return nullptr;
  return std::make_unique<CheckedFile>(std::move(file), path, decide_);
}

int FailingEnv::rename(const std::string& from, const std::string& to) {
  std::size_t allow = 0;
  if (const int e = decide_(EnvOp{EnvOp::Rename, from, to, 0, 0}, allow); e != 0) return e;
  return base_.rename(from, to);
}

int FailingEnv::remove(const std::string& path) {
  std::size_t allow = 0;
  if (const int e = decide_(EnvOp{EnvOp::Remove, path, {}, 0, 0}, allow); e != 0) return e;
  return base_.remove(path);
}

// The base clock runs on underneath; the offset adds the waits that were skipped.
std::int64_t FailingEnv::nowMicros() { return base_.nowMicros() + clockOffset_; }

void FailingEnv::sleepMicros(std::int64_t micros) {
  if (virtualClock_) {
    clockOffset_ += micros;
  } else {
    base_.sleepMicros(micros);
  }
}

}  // namespace talvorin
