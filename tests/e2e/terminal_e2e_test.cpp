// The curses backend driven through tmux: keys as a terminal sends them, what reaches the
// screen, and the terminal given back on every way out.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/harness.hpp"

namespace talvorin::e2e {
namespace {

std::string probePath() { return TALVORIN_KEY_PROBE; }

void writeFile(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The probe started by a shell that reports the terminal modes it finds once the probe is
// gone, so the test sees whether the terminal was given back.
std::vector<std::string> probeThenModes() {
  return {"sh", "-c",
          "\"$0\"; echo; echo \"MODES $(stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon -e echo -e -echo "
          "| tr '\\n' ' ')\"; echo DONE",
          probePath()};
}

class KeyProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << kNoTmux;
  }
  std::filesystem::path dir_ = std::filesystem::temp_directory_path();
};

// The key count and code the probe shows after the n-th key.
std::string shown(int n, int code) { return "N=" + std::to_string(n) + " LAST=" + std::to_string(code) + "\n"; }

TEST_F(KeyProbe, KeysArriveAsTheirCodes) {
  struct Case {
    const char* tmuxName;
    int code;
  };
  const Case cases[] = {
      {"Enter", 257},     {"C-Enter", 280},    {"C-j", 280},      {"Escape", 256},    {"C-Escape", 279},
      {"F12", 279},       {"F5", 2053},        {"PageUp", 263},   {"PageDown", 270},  {"C-PageUp", 284},
      {"C-PageDown", 288}, {"Up", 262},        {"Down", 269},     {"Home", 261},      {"End", 264},
      {"IC", 271},        {"DC", 272},         {"Tab", 259},      {"BTab", 260},      {"BSpace", 258},
      {"a", 'a'},
  };
  Session s({probePath()}, dir_);
  ASSERT_TRUE(s.waitForText("KEY PROBE")) << s.lastScreen();
  int n = 0;
  for (const auto& c : cases) {
    s.key(c.tmuxName);
    ASSERT_TRUE(s.waitForText(shown(++n, c.code))) << c.tmuxName << "\n" << s.lastScreen();
  }
  // A Latin-1 letter typed as UTF-8 arrives as its code page 437 byte.
  s.type("\xC3\xA9");
  ASSERT_TRUE(s.waitForText(shown(++n, 0x82))) << s.lastScreen();
}

TEST_F(KeyProbe, ControlBytesInTextsShowAsGlyphs) {
  Session s({probePath()}, dir_);
  ASSERT_TRUE(s.waitForText("KEY PROBE")) << s.lastScreen();
  const std::string screen = s.screen();
  // Escape, BEL, CR, LF and BS show their symbols; nothing cleared the screen or left it.
  EXPECT_NE(screen.find("\u2190[2J\u2190[?1049l\u2190]2;HIJACKED\u2022\u266A\u25D9\u25D8 end"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("KEY PROBE"), std::string::npos);
  EXPECT_NE(screen.find("\u2554\u2550\u2557 \u00E9t\u00E9"), std::string::npos) << screen;
  EXPECT_EQ(s.pane("#{alternate_on}"), "1");
  EXPECT_NE(s.pane("#{pane_title}"), "HIJACKED");
}

TEST_F(KeyProbe, ColoursAndBlinkReachTheTerminal) {
  Session s({probePath()}, dir_);
  ASSERT_TRUE(s.waitForText("KEY PROBE")) << s.lastScreen();
  const std::string screen = s.screen(true);
  // Bright white on blue, yellow on red, blinking light grey on black.
  EXPECT_NE(screen.find("\x1b[97m\x1b[44mBLUE"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\x1b[93m\x1b[41mRED"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\x1b[5mBLINK"), std::string::npos) << screen;
}

TEST_F(KeyProbe, SmallWindowShowsAMessageAndIgnoresKeysUntilEnlarged) {
  Session s({probePath()}, dir_, 60, 20);
  ASSERT_TRUE(s.waitForText("Talvorin needs at least 80 x 25.")) << s.lastScreen();
  EXPECT_NE(s.lastScreen().find("This window is 60 x 20."), std::string::npos) << s.lastScreen();
  s.key("x");  // typed blind: must not count
  s.resize(80, 25);
  ASSERT_TRUE(s.waitForText("KEY PROBE")) << s.lastScreen();
  s.key("a");
  ASSERT_TRUE(s.waitForText(shown(1, 'a'))) << s.lastScreen();
}

// A child command gets the terminal in its ordinary modes; afterwards the screen is drawn
// again and extended keys still arrive.
TEST_F(KeyProbe, CommandRunsOnAGivenBackTerminal) {
  const auto work = std::filesystem::temp_directory_path() / ("talvorin-probe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work);
  const auto script = work / "MODES.SH";
  const auto out = work / "modes.txt";
  writeFile(script, "stty -a > '" + out.string() + ".part' && mv '" + out.string() + ".part' '" +
                              out.string() + "'\n");
  std::string dosPath = script.string();
  for (char& ch : dosPath) {
    if (ch == '/') ch = '\\';
  }
  Session s({probePath(), dosPath}, dir_);
  ASSERT_TRUE(s.waitForText("KEY PROBE")) << s.lastScreen();
  s.key("r");
  ASSERT_TRUE(s.waitFor([&](const std::string&) { return std::filesystem::exists(out); })) << s.lastScreen();
  ASSERT_TRUE(s.waitForText(shown(1, 'r'))) << s.lastScreen();
  EXPECT_NE(s.lastScreen().find("KEY PROBE"), std::string::npos) << s.lastScreen();
  const std::string modes = readAll(out);
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  s.key("C-Enter");
  EXPECT_TRUE(s.waitForText(shown(2, 280))) << s.lastScreen();
  std::filesystem::remove_all(work);
}

// Every way the program can end gives the terminal back: cooked mode with echo, the normal
// screen, the keypad and cursor keys in normal mode.
class TerminalRestored : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalRestored, AfterTheProgramEnds) {
  if (!tmuxAvailable()) GTEST_SKIP() << kNoTmux;
  Session s(probeThenModes(), std::filesystem::temp_directory_path());
  ASSERT_TRUE(s.waitForText("KEY PROBE PID=")) << s.lastScreen();
  const std::string screen = s.lastScreen();
  const pid_t pid = static_cast<pid_t>(std::stol(screen.substr(screen.find("PID=") + 4)));
  ASSERT_GT(pid, 0);
  const std::string how = GetParam();
  if (how == "quit") {
    s.key("q");
  } else if (how == "crash") {
    s.key("!");
  } else {
    const int sig = how == "SIGTERM" ? SIGTERM : how == "SIGHUP" ? SIGHUP : SIGINT;
    ASSERT_EQ(::kill(pid, sig), 0);
  }
  ASSERT_TRUE(s.waitForText("DONE")) << s.lastScreen();
  EXPECT_NE(s.lastScreen().find("MODES icanon echo"), std::string::npos) << s.lastScreen();
  EXPECT_EQ(s.lastScreen().find("KEY PROBE"), std::string::npos) << "still on the program's screen\n"
                                                                  << s.lastScreen();
  EXPECT_EQ(s.pane("#{alternate_on} #{keypad_flag} #{keypad_cursor_flag}"), "0 0 0");
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalRestored, ::testing::Values("quit", "crash", "SIGTERM", "SIGHUP", "SIGINT"),
                         [](const auto& tc) { return std::string(tc.param); });

}  // namespace
}  // namespace talvorin::e2e
