#pragma once
// End-to-end harness: runs a program in tmux on a private server, sends it keys one at a time
// and reads its screen back, so a test can drive the real program as an operator would.
//
//   if (!e2e::tmuxAvailable()) GTEST_SKIP() << e2e::kNoTmux;
//   e2e::Session s({e2e::programPath()}, install.root());
//   ASSERT_TRUE(s.waitForText("Press Esc to leave")) << s.lastScreen();
//   s.key("Escape");
//   ASSERT_TRUE(s.waitForExit());
//
// The server has its own socket (-S, in a directory of the session's own, removed with it)
// and a config of its own: extended keys on, escape time 10 ms, terminal type tmux-256color,
// no status line, an 80 x 25 window, the pane kept after the program ends. The program runs
// under LANG=C.UTF-8, started by a shell that writes "[exit status N]" on the screen when it
// ends. The server is killed when the session ends, whatever the test did. Plain output a
// program writes in its first moments can be missing from the screen (tmux is still setting
// the pane up): send such output to a file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace talvorin::e2e {

using namespace std::chrono_literals;

inline constexpr const char* kNoTmux = "tmux is not installed: scripts/deps installs it";

// tmux can be run.
bool tmuxAvailable();

// Polls `done` every 50 ms until it holds or `limit` passes; true when it held (for files the
// program writes, which no screen shows).
template <typename F>
bool waitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The program executable of this build.
std::string programPath();
// The data tool of this build (`veldata demo DIR` makes a demo installation in DIR); empty
// when the build has none.
std::string veldataPath();

// Output and exit status of a command run to its end (for tools such as veldata).
struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};
CommandResult runCommand(const std::vector<std::string>& argv, const std::filesystem::path& workDir = {});

class Session {
 public:
  // Starts argv[0] with its arguments in workDir, in a window of cols x rows.
  Session(std::vector<std::string> argv, const std::filesystem::path& workDir, int cols = 80, int rows = 25);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One key, by its tmux name ("Escape", "Enter", "C-Enter", "F12", "PageUp", "a"), in one
  // send-keys call.
  void key(std::string_view tmuxName);
  // Each character of a UTF-8 text as its own key.
  void type(std::string_view utf8);
  // Bytes delivered to the program as if the terminal had sent them.
  void sendBytes(std::string_view bytes);

  // The screen as text, one line per row, trailing blanks dropped; with colours as SGR codes.
  std::string screen(bool withColours = false);
  // The screen from the last wait or screen() call (for failure messages).
  const std::string& lastScreen() const { return last_; }

  // Polls the screen until `accept` holds or the time runs out; true when it held. The limits
  // are generous because a loaded machine (a parallel test run on two cores, under the
  // sanitizers) can take seconds for what takes milliseconds alone; a passing wait ends as soon
  // as the screen is right.
  bool waitFor(const std::function<bool(const std::string&)>& accept, std::chrono::milliseconds limit = 30s,
               bool withColours = false);
  bool waitForText(std::string_view text, std::chrono::milliseconds limit = 30s);

  // Waits for the program to end; its exit status is then exitStatus() (128 + the signal
  // number when a signal ended it; -1 while it runs).
  bool waitForExit(std::chrono::milliseconds limit = 30s);
  int exitStatus();

  void resize(int cols, int rows);

  // A tmux format of the pane ("#{alternate_on}", "#{pane_title}").
  std::string pane(const char* format);

 private:
  CommandResult tmux(std::vector<std::string> args);

  std::string socket_;  // path of the server's socket
  std::filesystem::path dir_;
  std::string last_;
};

}  // namespace talvorin::e2e
