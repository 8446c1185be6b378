// The operating-system side of the screen runtime: clock, memory, child commands, exit.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "screen/screen_backend.hpp"

namespace talvorin {

// Supplies the backend's system services from POSIX calls and /proc: time of day, free memory,
// child processes and exit. A command enters through runCommand, which suspends the terminal,
// hands the arguments to spawnAndWait and resumes whatever the result. spawnAndWait picks direct
// execution or the shell with the two file tests, forks, and learns through a pipe whether the
// exec itself failed. Its result is -1 when the command could not be run or waited for, otherwise
// an exit status or 128 plus a signal number.
std::int32_t ScreenBackend::systemClockNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const std::time_t secs = ts.tv_sec;
  std::tm local{};
  ::localtime_r(&secs, &local);
  const std::int64_t hundredths =
      ((std::int64_t{local.tm_hour} * 60 + local.tm_min) * 60 + local.tm_sec) * 100 +
      ts.tv_nsec / 10'000'000;
  // Counts from 1, not 0: midnight gives 1, and 23:59:59.99 gives 8639999 + 1 = 8640000, a full
  // day.
  return static_cast<std::int32_t>(hundredths + 1);
}

std::int64_t ScreenBackend::systemFreeMemory() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    std::int64_t kb = 0;
    if (fields >> name >> kb && name == "MemAvailable:") return kb * 1024;
  }
  // Reached when /proc/meminfo cannot be read or has no MemAvailable line; a result of 0 means
  // that this source gave no answer either.
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? std::int64_t{pages} * size : 0;
}

namespace {

bool executableFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool regularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The environment of a child command: this one's, with the directory of the running program
// first on the PATH, so the kit's batch files find the tools installed beside it
// (talvorin-send), and `extra` entries added.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (entry.starts_with("PATH=")) {
      path = entry.substr(5);
      continue;
    }
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
    if (!replaced) env.emplace_back(entry);
  }
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    if (!dir.empty()) path = dir + ":" + path;
  }
  env.push_back("PATH=" + path);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The result points into the strings of args, so args must outlive it and stay unchanged. exec
// needs the closing null pointer.
std::vector<char*> pointers(std::vector<std::string>& args) {
  std::vector<char*> out;
  out.reserve(args.size() + 1);
  for (std::string& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// A command made ready before fork, so that after it the child only runs exec and _exit: its
// arguments as given and as a script for the shell, and its environment.
class ChildCommand {
 public:
  ChildCommand(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment)
      : direct_(argv), environment_(childEnvironment(extraEnvironment)) {
    viaShell_.reserve(argv.size() + 1);
    viaShell_.emplace_back("sh");
    viaShell_.insert(viaShell_.end(), argv.begin(), argv.end());
    runDirect_ = !argv.empty() && executableFile(argv[0]);
    runnable_ = !argv.empty() && !argv[0].empty() && (runDirect_ || regularFile(argv[0]));
    directArgs_ = pointers(direct_);
    shellArgs_ = pointers(viaShell_);
    envp_ = pointers(environment_);
  }
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  // A regular file: an executable one runs itself, any other is read by the shell.
  bool runnable() const { return runnable_; }

  // In the child: runs the command; when it cannot, writes exec's errno to `errFd` and ends.
  [[noreturn]] void exec(int errFd) const {
    if (runDirect_) {
      ::execve(directArgs_[0], directArgs_.data(), envp_.data());
      // An executable without an interpreter line is a script for the shell.
      if (errno == ENOEXEC) ::execve(kShell, shellArgs_.data(), envp_.data());
    } else {
      ::execve(kShell, shellArgs_.data(), envp_.data());
    }
    const int err = errno;
    [[maybe_unused]] const ssize_t n = ::write(errFd, &err, sizeof err);
    ::_exit(127);
  }

 private:
  static constexpr const char* kShell = "/bin/sh";

  std::vector<std::string> direct_, viaShell_, environment_;
  std::vector<char*> directArgs_, shellArgs_, envp_;
  bool runDirect_ = false;
  bool runnable_ = false;
};

// Whether the child's exec took: the error pipe closes at exec without a word, or carries the
// errno of an exec that failed. Closes `errFd`.
bool childStarted(int errFd) {
  int childErr = 0;
  ssize_t got;
  do {
    got = ::read(errFd, &childErr, sizeof childErr);
  } while (got < 0 && errno == EINTR);
  ::close(errFd);
  return got != static_cast<ssize_t>(sizeof childErr);
}

// While this program waits for a command, SIGCHLD is not ignored: a parent can pass an ignored
// SIGCHLD on through exec, and then the system reaps the command unseen and its status is lost,
// so a failed send would pass for a sent one. A disposition that is not SIG_IGN is left alone.
class ChildStatusKept {
 public:
  ChildStatusKept() {
    ::sigaction(SIGCHLD, nullptr, &old_);
    if (old_.sa_handler != SIG_IGN) return;
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGCHLD, &dfl, nullptr);
    changed_ = true;
  }
  ~ChildStatusKept() {
    if (changed_) ::sigaction(SIGCHLD, &old_, nullptr);
  }
  ChildStatusKept(const ChildStatusKept&) = delete;
  ChildStatusKept& operator=(const ChildStatusKept&) = delete;

 private:
  struct sigaction old_{};
  bool changed_ = false;
};

// The command's status as a shell gives it: its exit status, 128 + the signal that ended it.
int commandStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Passes what arrives on the status channel to the watcher, without waiting; false once the
// channel has closed.
bool readStatusChannel(int fd, const CommandWatch& watch) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (watch.onStatus) watch.onStatus(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0) return false;
    if (n < 0 && errno == EINTR) continue;
    return true;
  }
}

// Watches a started command until it has ended and its status channel is read: its reports go
// to the watcher as they come, and so do the keys typed meanwhile; a key the watcher takes as a
// stop ends the command's process group (SIGTERM, then SIGKILL after 10 s). The wait status of
// the command, or nullopt when it could not be waited for.
std::optional<int> watchCommand(pid_t pid, int statusFd, const CommandWatch& watch, ScreenBackend& keys) {
  ::fcntl(statusFd, F_SETFL, O_NONBLOCK);
  bool statusOpen = true;
  bool stopping = false;
  std::timespec stopAt{};
  int status = 0;
  bool exited = false;
  while (!exited || statusOpen) {
    if (statusOpen) statusOpen = readStatusChannel(statusFd, watch);
    if (!exited) {
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        exited = true;
      } else if (w < 0 && errno != EINTR) {
        break;
      }
    }
    if (exited && statusOpen) {
      // A grandchild may still hold the channel; what it says after the command ended is not
      // waited for longer than it takes to read what is there.
      char buf[4096];
      const ssize_t n = ::read(statusFd, buf, sizeof buf);
      if (n > 0 && watch.onStatus) watch.onStatus(std::string_view(buf, static_cast<std::size_t>(n)));
      if (n <= 0) statusOpen = false;
      continue;
    }
    if (exited) break;
    // The wait for the status channel paces this loop; keys typed meanwhile are the
    // watcher's alone.
    pollfd p{statusFd, POLLIN, 0};
    if (statusOpen) ::poll(&p, 1, 30);
    else ::poll(nullptr, 0, 30);
    while (keys.keyWaiting()) {
      const int k = keys.readKey(0);
      if (k != key::None && watch.onKey && watch.onKey(k) && !stopping) {
        stopping = true;
        ::kill(-pid, SIGTERM);
        ::clock_gettime(CLOCK_MONOTONIC, &stopAt);
      }
    }
    if (stopping) {
      std::timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - stopAt.tv_sec >= 10) ::kill(-pid, SIGKILL);
    }
  }
  if (!exited) return std::nullopt;
  return status;
}

}  // namespace

int ScreenBackend::spawnAndWait(const std::vector<std::string>& argv) {
  const ChildCommand command(argv, {});
  if (!command.runnable()) return -1;

  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return -1;
  // As while any command runs in the foreground: an interrupt from the keyboard is the
  // command's, not a reason to end this program while it waits.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt{}, oldQuit{};
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  struct RestoreSignals {
    const struct sigaction& intAction;
    const struct sigaction& quitAction;
    ~RestoreSignals() {
      ::sigaction(SIGINT, &intAction, nullptr);
      ::sigaction(SIGQUIT, &quitAction, nullptr);
    }
  } restoreSignals{oldInt, oldQuit};
  const ChildStatusKept childStatus;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(errPipe[0]);
    // The command gets the dispositions this program had (handlers become defaults at exec).
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    command.exec(errPipe[1]);
  }
  ::close(errPipe[1]);
  const bool started = childStarted(errPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!started) return -1;
  return commandStatus(status);
}

int ScreenBackend::runCommand(const std::string&, const std::vector<std::string>& argv) {
  suspend();
  const int status = spawnAndWait(argv);
  resume();
  return status;
}

int ScreenBackend::runWatched(const std::string&, const std::vector<std::string>& argv, const CommandWatch& watch) {
  return spawnWatched(argv, watch.logFile, watch, *this);
}

int ScreenBackend::spawnWatched(const std::vector<std::string>& argv, const std::string& logPath,
                                const CommandWatch& watch, ScreenBackend& keys) {
  // The status channel is descriptor 3 of the child.
  const ChildCommand command(argv, {"TALVORIN_STATUS_FD=3"});
  if (!command.runnable()) return -1;

  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = logPath.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                  : ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  int statusPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (const int fd : {in, out, statusPipe[0], statusPipe[1], errPipe[0], errPipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
  };
  if (in < 0 || out < 0 || ::pipe2(statusPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    closeAll();
    return -1;
  }
  const ChildStatusKept childStatus;
  const pid_t pid = ::fork();
  if (pid < 0) {
    closeAll();
    return -1;
  }
  if (pid == 0) {
    // Its own process group: a stop reaches the batch file and the sender it runs, and the
    // terminal's keys reach neither.
    ::setpgid(0, 0);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::dup2(statusPipe[1], 3);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
    command.exec(errPipe[1]);
  }
  ::setpgid(pid, pid);
  ::close(in);
  ::close(out);
  ::close(statusPipe[1]);
  ::close(errPipe[1]);
  const bool started = childStarted(errPipe[0]);
  const std::optional<int> status = watchCommand(pid, statusPipe[0], watch, keys);
  ::close(statusPipe[0]);
  // A command that could not be waited for did not end as far as anyone knows: not a success.
  if (!started || !status) return -1;
  return commandStatus(*status);
}

void ScreenBackend::exitProgram(int status) { std::exit(status); }

}  // namespace talvorin
