// The flock() that marks a SQLite record file as open, shared or sole, for every program that
// honours it, with the registry of this process's descriptors per file.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace talvorin::sqlite {

// The descriptor of the flock() that marks the file as open (shared or exclusive) for every
// program that honours it. Closing any descriptor of a file drops every POSIX lock this process
// holds on it, SQLite's included; so the descriptor is closed only once no connection of this
// process has the file open any more (until then it is unlocked and parked).
class LockFd {
 public:
  LockFd() = default;
  ~LockFd() { reset(); }
  LockFd(const LockFd&) = delete;
  LockFd& operator=(const LockFd&) = delete;
  LockFd& operator=(LockFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      inode_ = other.inode_;
      unregistered_ = other.unregistered_;
      other.fd_ = -1;
    }
    return *this;
  }

  // Takes ownership of fd, an open descriptor of a regular file.
  void adopt(int fd, const struct stat& st) {
    reset();
    fd_ = fd;
    inode_ = {st.st_dev, st.st_ino};
    std::lock_guard<std::mutex> hold(registryMutex());
    ++registry()[inode_].users;
  }
  // For a descriptor that is not yet known to be a regular file.
  void adoptUnregistered(int fd) {
    reset();
    fd_ = fd;
    inode_ = {0, 0};
    unregistered_ = true;
  }
  int get() const { return fd_; }

  void reset() noexcept {
    if (fd_ < 0) return;
    if (unregistered_) {
      ::close(fd_);
    } else {
      (void)::flock(fd_, LOCK_UN);
      std::lock_guard<std::mutex> hold(registryMutex());
      auto& reg = registry();
      Users& u = reg[inode_];
      u.parked.push_back(fd_);
      if (--u.users <= 0) {
        for (int parked : u.parked) ::close(parked);
        reg.erase(inode_);
      }
    }
    fd_ = -1;
    unregistered_ = false;
  }

 private:
  struct Users {
    int users = 0;
    std::vector<int> parked;
  };
  using Inode = std::pair<dev_t, ino_t>;
  // Never destroyed: record files are global objects that may close after static destruction.
  static std::map<Inode, Users>& registry() {
    static auto* r = new std::map<Inode, Users>;
    return *r;
  }
  // The data tool reads one file while it writes another on a second thread.
  static std::mutex& registryMutex() {
    static auto* m = new std::mutex;
    return *m;
  }

  int fd_ = -1;
  Inode inode_{0, 0};
  bool unregistered_ = false;
};

}  // namespace talvorin::sqlite
