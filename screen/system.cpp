// The operating-system side of the screen runtime: clock, memory, child commands, exit.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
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

// The result points into the strings of args, so args must outlive it and stay unchanged. exec
// needs the closing null pointer.
std::vector<char*> pointers(std::vector<std::string>& args) {
  std::vector<char*> out;
  out.reserve(args.size() + 1);
  for (std::string& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

int ScreenBackend::spawnAndWait(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  // Everything the child needs is built before fork: after it only exec and _exit run.
  std::vector<std::string> direct = argv;
  std::vector<std::string> viaShell;
  viaShell.reserve(argv.size() + 1);
  viaShell.emplace_back("sh");
  viaShell.insert(viaShell.end(), argv.begin(), argv.end());
  const bool runDirect = executableFile(argv[0]);
  // A regular file without execute permission goes to the shell as a script; a directory or a
  // missing file is refused before a process is made.
  if (!runDirect && !regularFile(argv[0])) return -1;
  std::vector<char*> directArgs = pointers(direct);
  std::vector<char*> shellArgs = pointers(viaShell);
  const char* shell = "/bin/sh";

  int errPipe[2];
  // Close-on-exec makes the pipe tell success from failure: a working exec closes the child's end,
  // so the parent reads end of file, while a failed one sends its errno.
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return -1;
  // As while any command runs in the foreground: an interrupt from the keyboard is the
  // command's, not a reason to end this program while it waits.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt{}, oldQuit{};
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  // Puts both dispositions back on each later return, a failed fork included.
  struct RestoreSignals {
    const struct sigaction& intAction;
    const struct sigaction& quitAction;
    ~RestoreSignals() {
      ::sigaction(SIGINT, &intAction, nullptr);
      ::sigaction(SIGQUIT, &quitAction, nullptr);
    }
  } restoreSignals{oldInt, oldQuit};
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
    if (runDirect) {
      ::execv(directArgs[0], directArgs.data());
      // An executable without an interpreter line is a script for the shell.
      if (errno == ENOEXEC) ::execv(shell, shellArgs.data());
    } else {
      ::execv(shell, shellArgs.data());
    }
    const int err = errno;
    [[maybe_unused]] const ssize_t n = ::write(errPipe[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(errPipe[1]);
  int childErr = 0;
  ssize_t got;
  do {
    got = ::read(errPipe[0], &childErr, sizeof childErr);
  } while (got < 0 && errno == EINTR);
  ::close(errPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A whole errno arrived, so no command ran, and the 127 in status is just the child's own _exit.
  // This test comes after waitpid so that the child is reaped first.
  if (got == static_cast<ssize_t>(sizeof childErr)) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int ScreenBackend::runCommand(const std::string&, const std::vector<std::string>& argv) {
  suspend();
  const int status = spawnAndWait(argv);
  resume();
  return status;
}

void ScreenBackend::exitProgram(int status) { std::exit(status); }

}  // namespace talvorin
