#include "base/new_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <streambuf>

namespace talvorin {

namespace {

std::atomic<std::uint64_t> partCounter{0};

bool writeAll(int fd, const char* p, std::size_t n, int& error) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

std::string partName(const std::string& path) {
  return path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++partCounter);
}

long partNameProcess(std::string_view fileName) {
  const std::size_t at = fileName.rfind(".part-");
  if (at == std::string_view::npos) return 0;
  std::string_view rest = fileName.substr(at + 6);
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos) return 0;
  long pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 100'000'000) return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : rest.substr(dash + 1)) {
    if (c < '0' || c > '9') return 0;
  }
  return pid;
}

int createNewFile(const std::string& path, unsigned mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the one-step form: a hard link claims the name or fails on it.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

struct NewFile::Stream : std::streambuf {
  explicit Stream(NewFile& file) : file_(file), out_(this) { setp(buffer_, buffer_ + sizeof buffer_); }

  int overflow(int c) override {
    if (sync() != 0) return traits_type::eof();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
    if (n > 0 && !file_.write(std::string_view(buffer_, n))) return -1;
    return 0;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (sync() != 0) return 0;
    if (static_cast<std::size_t>(n) < sizeof buffer_ / 2) {
      for (std::streamsize i = 0; i < n; ++i) sputc(s[i]);
      return n;
    }
    return file_.write(std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
  }

  NewFile& file_;
  std::ostream out_;
  char buffer_[64 * 1024];
};

NewFile::NewFile(std::string target) : target_(std::move(target)), part_(partName(target_)) {
  fd_ = createNewFile(part_);
  if (fd_ < 0) error_ = errno;
  created_ = fd_ >= 0;
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  // Only a file this object made is removed, never one found under its name.
  if (created_ && !committed_) ::unlink(part_.c_str());
}

bool NewFile::write(std::string_view bytes) {
  if (fd_ < 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  if (error_ != 0) return false;
  return writeAll(fd_, bytes.data(), bytes.size(), error_);
}

std::ostream& NewFile::stream() {
  if (!stream_) stream_ = std::make_unique<Stream>(*this);
  return stream_->out_;
}

int NewFile::finish() {
  if (finished_) return error_;
  finished_ = true;
  if (stream_ && stream_->sync() != 0 && error_ == 0) error_ = EIO;
  if (fd_ >= 0) {
    if (error_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
  }
  return error_;
}

int NewFile::commit() {
  if (const int e = finish(); e != 0) return e;
  if (::rename(part_.c_str(), target_.c_str()) != 0) return error_ = errno;
  committed_ = true;
  return 0;
}

int NewFile::commitNew() { return commitNewAs(target_); }

int NewFile::commitNewAs(const std::string& target) {
  if (const int e = finish(); e != 0) return e;
  const int e = renameNoReplace(part_, target);
  if (e == EEXIST) return e;
  if (e != 0) return error_ = e;
  target_ = target;
  committed_ = true;
  return 0;
}

int writeWholeFile(const std::string& path, std::string_view bytes) {
  NewFile file(path);
  if (!file.isOpen()) return file.error();
  file.write(bytes);
  return file.commit();
}

}  // namespace talvorin
