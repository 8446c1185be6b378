#pragma once
// A program on a pseudo-terminal of 80 x 25, as an operator runs it: a thread reads everything
// it writes, and a screen counts as painted when the program has written its last byte and
// then stays quiet for longer than the terminal backend's refresh interval. Beside it, the
// floor of the same output: `cat` putting the same bytes on a pseudo-terminal of its own, and
// the floor of a repaint: a bare curses program painting the whole screen.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace talvorin::bench {

using PtyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline constexpr auto kQuiet = 40ms;  // longer than the terminal backend's refresh interval

inline double ms(PtyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

class PtyTerminal {
 public:
  // Runs argv[0] with its arguments in `dir`; with `input`, its standard input is that
  // descriptor instead of the terminal (the floor's cat reads the bytes to show from a pipe).
  PtyTerminal(const std::filesystem::path& dir, const std::vector<std::string>& argv, int input = -1) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) std::_Exit(127);
      if (input >= 0) ::dup2(input, STDIN_FILENO);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      std::_Exit(127);
    }
    reader_ = std::thread([this] { read(); });
  }
  ~PtyTerminal() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    stop_ = true;
    reader_.join();
    ::close(master_);
  }
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  void send(std::string_view bytes) {
    [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
  }

  // From `start` to the last byte written before the program went quiet.
  double untilQuiet(PtyClock::time_point start) {
    for (;;) {
      std::this_thread::sleep_for(2ms);
      const std::lock_guard lock(mutex_);
      if (last_ > start && PtyClock::now() - last_ >= kQuiet) return ms(last_ - start);
    }
  }
  // Waits until `text` has been written since the output was last cleared.
  void waitFor(const std::string& text) {
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        if (output_.find(text) != std::string::npos) return;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  // The same for at most `limit`; false when the text did not come (a screen repainted over one
  // that shares some of its cells may send only the cells that changed).
  bool waitFor(const std::string& text, PtyClock::duration limit) {
    const auto until = PtyClock::now() + limit;
    while (PtyClock::now() < until) {
      {
        const std::lock_guard lock(mutex_);
        if (output_.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // What the program wrote since the output was last cleared.
  std::string output() {
    const std::lock_guard lock(mutex_);
    return output_;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    output_.clear();
  }
  // The program's peak resident memory so far, in megabytes (VmHWM).
  double peakMegabytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
  }

 private:
  void read() {
    char buffer[65536];
    while (!stop_) {
      struct pollfd p {master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      const std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
      last_ = PtyClock::now();
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
  PtyClock::time_point last_{};
};

// The floor of a repaint: `cat` on a pseudo-terminal of its own, already running, shows the
// bytes the program wrote for it. Time to the last byte, like PtyTerminal::untilQuiet.
class CatFloor {
 public:
  CatFloor() : pipe_(makePipe()), cat_(std::filesystem::current_path(), {"/bin/cat"}, pipe_[0]) {}
  ~CatFloor() {
    ::close(pipe_[1]);
    ::close(pipe_[0]);
  }
  CatFloor(const CatFloor&) = delete;
  CatFloor& operator=(const CatFloor&) = delete;

  double show(std::string_view bytes) {
    const auto start = PtyClock::now();
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(pipe_[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    return cat_.untilQuiet(start);
  }

 private:
  static std::vector<int> makePipe() {
    int fds[2] = {-1, -1};
    if (::pipe(fds) != 0) std::abort();
    return {fds[0], fds[1]};
  }
  std::vector<int> pipe_;
  PtyTerminal cat_;
};

// The floor of a whole-screen repaint: a bare curses program (bench/support/curses_repaint.cpp)
// on a pseudo-terminal of its own that paints all 25 x 80 cells anew for every key. Time from
// the key to its last byte, like PtyTerminal::untilQuiet.
class CursesFloor {
 public:
  explicit CursesFloor(const std::string& program) : curses_(std::filesystem::current_path(), {program}) {
    curses_.untilQuiet(PtyClock::now() - 1ms);
  }
  double repaint() {
    const auto start = PtyClock::now();
    curses_.send("x");
    return curses_.untilQuiet(start);
  }

 private:
  PtyTerminal curses_;
};

// The floor of a start-up: `cat` started on a fresh pseudo-terminal showing the bytes of the
// program's first screen, from its start to its last byte.
inline double catStartFloor(const std::filesystem::path& scratch, std::string_view bytes) {
  const std::filesystem::path file = scratch / "first-screen.bytes";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const auto start = PtyClock::now();
  PtyTerminal cat(scratch, {"/bin/cat", file.string()});
  return cat.untilQuiet(start);
}

}  // namespace talvorin::bench
