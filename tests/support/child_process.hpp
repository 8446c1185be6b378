#pragma once
// A forked child for the cross-process tests, with a pipe each way. The child only uses
// record files it opens itself and leaves with _exit, so it never closes the parent's handles.
// Fork while the parent has no database open: SQLite's per-process lock bookkeeping must not
// be inherited by a process that opens the same file.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace talvorin::testing {

class Child {
 public:
  // Runs body(child) in a child process; body returns the exit code.
  explicit Child(const std::function<int(Child&)>& body) {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      toParent_ = up[1];
      fromParent_ = down[0];
      ::_exit(body(*this));
    }
    ::close(up[1]);
    ::close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(fromChild_);
    ::close(toChild_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Child side.
  void tell(char c) { (void)!::write(toParent_, &c, 1); }
  char hear() {
    char c = 0;
    return ::read(fromParent_, &c, 1) == 1 ? c : '\0';
  }

  // Parent side. listen() blocks until the child writes a byte ('\0' when it ended).
  char listen() {
    char c = 0;
    return ::read(fromChild_, &c, 1) == 1 ? c : '\0';
  }
  void say(char c) { (void)!::write(toChild_, &c, 1); }
  void kill() { ::kill(pid_, SIGKILL); }
  // Exit code, or -signal when killed.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int toParent_ = -1, fromParent_ = -1, fromChild_ = -1, toChild_ = -1;
};

}  // namespace talvorin::testing
