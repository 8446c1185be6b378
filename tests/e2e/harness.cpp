/*
 * Each Session call takes one path: the method builds tmux arguments, Session::tmux puts the
 * private socket in front, and runCommand spawns the client, gathers its output and waits for it
 * to end. A call therefore returns only after its client has exited, which keeps keys in the order
 * they were sent. The constructor makes the session's directory first because the config and
 * socket live in it, and the destructor stops the server before removing it. Waits poll the
 * screen, and each capture stays in last_ for failure messages.
 */
#include "harness.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace talvorin::e2e {
namespace {

// The environment of tmux and of the program: the caller's, with a UTF-8 locale and without
// anything that would tie the server to an outer tmux.
std::vector<std::string> sessionEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // LC_ALL and the other LC_ entries would override LANG, so they go too. The TMUX prefix also
    // covers names such as TMUX_PANE.
    if (entry.starts_with("LANG=") || entry.starts_with("LC_") || entry.starts_with("TMUX")) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("LANG=C.UTF-8");
  return env;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them unchanged. The
// null at the end is how posix_spawnp finds the end of a list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Shared by the shell line that prints it, waitForExit() which looks for it and exitStatus() which
// reads the number after it. It becomes part of a printf format, so it must hold no percent sign.
constexpr const char* kExitMark = "[exit status ";

// Two digits, leading zero kept: 0x1B gives "1b", from 1 and 11.
std::string hexOf(unsigned char byte) {
  static const char* digits = "0123456789abcdef";
  return {digits[byte >> 4], digits[byte & 15]};
}

}  // namespace

// A command that cannot be started is reported in the result, not thrown: status stays -1, and
// after a failed spawn the output holds the reason.
CommandResult runCommand(const std::vector<std::string>& argv, const std::filesystem::path& workDir) {
  CommandResult result;
  int out[2];
  // The copies made by dup2 lose the close-on-exec flag, so the child holds the pipe only as its
  // standard output and error.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The directory changes in the child alone; the test process stays where it is.
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  std::vector<std::string> args = argv;
  std::vector<std::string> env = sessionEnvironment();
  auto argp = pointers(args);
  auto envp = pointers(env);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    result.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  char buffer[4096];
  // Output is drained before waitpid, since a child that fills the pipe would block and never
  // exit. The loop ends when the last write end closes, so the parent had to close its own copy
  // first.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal is reported as a shell would: signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool tmuxAvailable() { return runCommand({"tmux", "-V"}).status == 0; }

std::string programPath() { return TALVORIN_PROGRAM; }

std::string veldataPath() {
#ifdef TALVORIN_VELDATA
  return TALVORIN_VELDATA;
#else
  return {};
#endif
}

Session::Session(std::vector<std::string> argv, const std::filesystem::path& workDir, int cols, int rows) {
  // mkdtemp replaces the six X characters in place, so dir_ can take the name only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "talvorin-tmux-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  dir_ = pattern;
  // The server's socket lives in the session's own directory: private to it, and removed with it.
  socket_ = (dir_ / "tmux.sock").string();
  const auto config = dir_ / "tmux.conf";
  // The stream is a temporary, closed at the end of this statement, so the whole config is on disk
  // before tmux reads it.
  std::ofstream(config) << "set -g extended-keys on\n"
                           "set -s escape-time 10\n"
                           "set -g default-terminal tmux-256color\n"
                           "set -g status off\n"
                           "set -g remain-on-exit on\n"
                           "set -g default-size " << cols << "x" << rows << "\n";
  std::vector<std::string> args = {"-f", config.string(), "new-session", "-d", "-s", "e2e",
                                   "-x", std::to_string(cols), "-y", std::to_string(rows),
                                   "-c", workDir.string(), "-e", "LANG=C.UTF-8", "--"};
  // A shell around the program notes its exit status on the screen once the program has
  // given the terminal back (tmux itself may not have reaped it yet when the pane dies).
  args.insert(args.end(), {"sh", "-c", std::string("\"$@\"; printf '\\n") + kExitMark + "%d]\\n' $?", "sh"});
  // The "sh" just before these becomes $0 and argv becomes "$@", so arguments with spaces or
  // quotes reach the program unparsed.
  args.insert(args.end(), argv.begin(), argv.end());
  const CommandResult started = tmux(args);
  if (started.status != 0) throw std::runtime_error("tmux new-session failed: " + started.output);
}

Session::~Session() {
  tmux({"kill-server"});
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

CommandResult Session::tmux(std::vector<std::string> args) {
  args.insert(args.begin(), {"tmux", "-S", socket_});
  return runCommand(args);
}

void Session::key(std::string_view tmuxName) { tmux({"send-keys", "-t", "e2e", std::string(tmuxName)}); }

void Session::type(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length of the character: for "é" (C3 A9) 0xC3 gives 2, so both bytes
    // go in one call. The -l flag makes tmux take them literally, not as a key name.
    if (lead >= 0xF0) {
      n = 4;
    } else if (lead >= 0xE0) {
      n = 3;
    } else if (lead >= 0xC0) {
      n = 2;
    }
    tmux({"send-keys", "-t", "e2e", "-l", std::string(utf8.substr(i, n))});
    i += n;
  }
}

void Session::sendBytes(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "e2e", "-H"};
  for (const char ch : bytes) args.push_back(hexOf(static_cast<unsigned char>(ch)));
  tmux(args);
}

std::string Session::screen(bool withColours) {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", "e2e"};
  if (withColours) args.push_back("-e");
  last_ = tmux(args).output;
  return last_;
}

bool Session::waitFor(const std::function<bool(const std::string&)>& accept, std::chrono::milliseconds limit,
                      bool withColours) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The screen is tested before the clock, so even a zero limit gets one look, and after a
    // timeout last_ holds the screen that was refused.
    if (accept(screen(withColours))) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);  // polling interval, not a wait for a state
  }
}

bool Session::waitForText(std::string_view text, std::chrono::milliseconds limit) {
  return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }, limit);
}

std::string Session::pane(const char* format) {
  std::string v = tmux({"display-message", "-p", "-t", "e2e", format}).output;
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

bool Session::waitForExit(std::chrono::milliseconds limit) { return waitForText(kExitMark, limit); }

int Session::exitStatus() {
  const std::string now = screen();
  // The last mark counts, in case the program printed similar text earlier. atoi stops at the
  // bracket, so "[exit status 137]" gives 137.
  const std::size_t at = now.rfind(kExitMark);
  if (at == std::string::npos) return -1;
  return std::atoi(now.c_str() + at + std::strlen(kExitMark));
}

void Session::resize(int cols, int rows) {
  tmux({"resize-window", "-t", "e2e", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

}  // namespace talvorin::e2e
