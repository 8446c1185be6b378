// What the program draws before work that waits for no key is on the terminal while that work
// runs: the program is held at one moment (held_program) and the screen read through tmux.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/harness.hpp"
#include "e2e/setup_steps.hpp"
#include "support/temp_install.hpp"

namespace talvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShownBeforeWork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << kNoTmux;
    root_ = tmp_.root() / "demo";
    const CommandResult made = runCommand({veldataPath(), "demo", root_.string()});
    ASSERT_EQ(made.status, 0) << made.output;
  }
  bool waitUntilHeld() const {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      if (fs::exists(root_ / "HELD")) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void release() const { std::ofstream(root_ / "RELEASE") << "go\n"; }

  // Row `row` (from 1) of a screen dump.
  static std::string row(const std::string& screen, int row) {
    std::size_t at = 0;
    for (int r = 1; r < row && at != std::string::npos; ++r) {
      at = screen.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return {};
    return screen.substr(at, screen.find('\n', at) - at);
  }

  // From the set-up screen's first step to "Start Printing Now" taken.
  static void startPrinting(Session& s) {
    ASSERT_NO_FATAL_FAILURE(chooseFirstPicks(s, "2"));
    s.key("Enter");
    ASSERT_TRUE(s.waitForText("Start Printing Now")) << s.lastScreen();
    s.key("Enter");
  }

  testing::TempDir tmp_{"talvorin-shown"};
  fs::path root_;
};

TEST_F(ShownBeforeWork, StartUpShowsItsWaitingBarWhileAFileOpens) {
  Session s({TALVORIN_HELD_PROGRAM, "open:OBITDATA.DAT"}, root_);
  ASSERT_TRUE(waitUntilHeld());
  ASSERT_TRUE(s.waitFor([](const std::string& screen) { return row(screen, 1).starts_with("Please Wait..."); }))
      << s.lastScreen();
  // The bar is 15 columns of bright white on blue.
  EXPECT_NE(s.screen(true).find("Please Wait..."), std::string::npos);
  release();
  ASSERT_TRUE(s.waitForText("PRINT ON WHICH FORM?")) << s.lastScreen();
}

TEST_F(ShownBeforeWork, TheHandOffShowsItsRow25MessageBeforeTheFirstJobIsGenerated) {
  Session s({TALVORIN_HELD_PROGRAM, "put:SYSTEM.DAT"}, root_);
  startPrinting(s);
  ASSERT_TRUE(waitUntilHeld());
  ASSERT_TRUE(s.waitFor([](const std::string& screen) {
    return row(screen, 25).find("Calculating Character Spacing And Layout In Dots (1/300\")") != std::string::npos;
  })) << s.lastScreen();
  release();
  ASSERT_TRUE(s.waitForText("Print Quanity: 2", 30s)) << s.lastScreen();
}

// The job files are written in their final lines as they are generated, so the rewrite has
// nothing left to do; the "Please Wait..." box of the hand-off stays up until the run is
// recorded as the last run.
TEST_F(ShownBeforeWork, ThePleaseWaitBoxIsUpWhileTheRunIsRecorded) {
  Session s({TALVORIN_HELD_PROGRAM, "write:DATA/LASTRUN.NEW"}, root_);
  startPrinting(s);
  ASSERT_TRUE(waitUntilHeld());
  ASSERT_TRUE(s.waitFor([](const std::string& screen) { return row(screen, 12).find("Please Wait") != std::string::npos; }))
      << s.lastScreen();
  release();
  ASSERT_TRUE(s.waitForText("Print Quanity: 2", 30s)) << s.lastScreen();
}

}  // namespace
}  // namespace talvorin::e2e
