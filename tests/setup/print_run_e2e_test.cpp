// Whole print runs of the program in tmux on a demo installation: the operator picks a form,
// a verse and a name, types the pages and starts printing; the demo's printer map spools the
// job. The spooled job must be exactly the copies file and the two job files left on disk, and
// a reprint (F5, Y) must spool the same bytes again without generating the files anew.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/paths.hpp"
#include "e2e/harness.hpp"
#include "e2e/setup_steps.hpp"
#include "textfiles/run_lock.hpp"
#include "printer/job_stream.hpp"
#include "support/temp_install.hpp"

namespace talvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using talvorin::testing::TempInstall;

class PrintRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << kNoTmux;
    root = tmp.root() / "demo";
    const CommandResult made = runCommand({TALVORIN_VELDATA, "demo", root.string()});
    ASSERT_EQ(made.status, 0) << made.output;
  }
  fs::path data(const char* name) const { return root / "VELDRANE" / "DATA" / name; }
  fs::path spooled(const char* name) const { return root / "VELDRANE" / "SPOOL" / name; }
  // What the kit sends: the printer set-up, the three job files, the printer reset.
  std::string sentFiles() const {
    return runStream(TempInstall::read(data("COPIES.TXT")), TempInstall::read(data("PCLPRINT.TXT")),
                     TempInstall::read(data("PCLVERSE.TXT")));
  }
  // The spooled file, once the batch file has given it its name and the program shows the
  // quantity.
  bool waitForJob(Session& s, const char* name) const {
    return waitUntil([&] { return fs::exists(spooled(name)); }) && s.waitForText("Print Quanity: 2", 30s);
  }
  // What the spool directory and the batch file's reason say, for failure messages.
  std::string spoolState() const {
    std::string out = "spool:";
    for (const auto& e : fs::directory_iterator(root / "VELDRANE" / "SPOOL")) out += " " + e.path().filename().string();
    if (fs::exists(data("LOADPCL.ERR"))) out += "\nLOADPCL.ERR: " + TempInstall::read(data("LOADPCL.ERR"));
    return out;
  }

  testing::TempDir tmp{"talvorin-run"};
  fs::path root;
};

TEST_F(PrintRun, RunAndReprintSpoolExactlyTheJobFiles) {
  Session s({TALVORIN_SETUP_PROGRAM}, root);
  ASSERT_NO_FATAL_FAILURE(chooseFirstPicks(s, "2"));
  s.key("Enter");
  // The Pages step writes the copies of the program's next run beside the last run's.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& e : fs::directory_iterator(root / "VELDRANE" / "DATA")) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("COPIES.") && name != "COPIES.TXT" &&
          TempInstall::read(e.path()).find("\x1b&l2X") != std::string::npos)
        return true;
    }
    return false;
  })) << s.screen();
  ASSERT_TRUE(s.waitForText("Start Printing Now")) << s.lastScreen();
  s.key("Enter");
  ASSERT_TRUE(waitForJob(s, "JOB00001.PCL")) << s.lastScreen() << spoolState();

  const std::string sent = sentFiles();
  EXPECT_TRUE(TempInstall::read(spooled("JOB00001.PCL")) == sent) << "the spooled job differs from the job files";
  EXPECT_EQ(TempInstall::read(data("COPIES.TXT")), std::string("\r\r\x1b&l2X \r\n\r\r\r"));
  EXPECT_GT(TempInstall::read(data("PCLPRINT.TXT")).size(), 100u);
  EXPECT_GT(TempInstall::read(data("PCLVERSE.TXT")).size(), 100u);
  const auto pageWritten = fs::last_write_time(data("PCLPRINT.TXT"));
  const auto verseWritten = fs::last_write_time(data("PCLVERSE.TXT"));
  ASSERT_TRUE(s.waitFor([](const std::string& screen) { return screen.find("Print Quanity") == std::string::npos; }))
      << s.lastScreen();

  s.key("F5");
  ASSERT_TRUE(s.waitForText("PRINT RUN REPRINT")) << s.lastScreen();
  s.key("y");
  // The quantity message of a reprint goes to the reprint window, which has no row 24; the
  // run is over when the window has closed.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(spooled("JOB00002.PCL")); })) << s.screen() << spoolState();
  ASSERT_TRUE(s.waitFor([](const std::string& screen) { return screen.find("PRINT RUN REPRINT") == std::string::npos; },
                        30s))
      << s.lastScreen();
  EXPECT_TRUE(TempInstall::read(spooled("JOB00002.PCL")) == sent) << "the reprint differs from the first run";
  EXPECT_EQ(fs::last_write_time(data("PCLPRINT.TXT")), pageWritten);
  EXPECT_EQ(fs::last_write_time(data("PCLVERSE.TXT")), verseWritten);
  EXPECT_FALSE(fs::exists(spooled("JOB00003.PCL")));
}

// "Start Printing Now" twice in a row on the terminal, the second person of the list on the
// eight-up form: both jobs spooled hold that person's card and no one else's.
TEST_F(PrintRun, TwoStartsInARowPrintTheSamePerson) {
  Session s({TALVORIN_SETUP_PROGRAM}, root);
  ASSERT_TRUE(s.waitForText("PRINT ON WHICH FORM?")) << s.lastScreen();
  s.key("Enter");
  ASSERT_TRUE(s.waitForText("USE WHICH VERSE?")) << s.lastScreen();
  s.key("Enter");
  ASSERT_TRUE(s.waitForText("PRINT WHICH NAME?")) << s.lastScreen();
  s.key("Down");
  s.key("Enter");
  ASSERT_TRUE(s.waitFor([](const std::string& t) { return t.find("PRINT WHICH NAME?") == std::string::npos; }))
      << s.lastScreen();
  s.type("2");
  s.key("Enter");
  ASSERT_TRUE(s.waitForText("Start Printing Now")) << s.lastScreen();
  const std::string person = "Harold Brennan";
  ASSERT_NE(s.screen().find("Name  " + person), std::string::npos) << s.lastScreen();
  for (const char* job : {"JOB00001.PCL", "JOB00002.PCL"}) {
    s.key("Enter");
    ASSERT_TRUE(waitForJob(s, job)) << s.lastScreen() << spoolState();
    ASSERT_TRUE(s.waitFor([](const std::string& t) { return t.find("Print Quanity") == std::string::npos; }))
        << s.lastScreen();
  }
  const std::string first = TempInstall::read(spooled("JOB00001.PCL"));
  const std::string second = TempInstall::read(spooled("JOB00002.PCL"));
  EXPECT_NE(first.find("Y" + person + "\x1b"), std::string::npos) << "the first run prints the person";
  EXPECT_TRUE(second == first) << "the second run prints what the first printed";
  for (const char* other : {"Eleanor Whitaker", "Rosa Delgado", "Thomas O'Neill"}) {
    EXPECT_EQ(second.find(other), std::string::npos) << other;
  }
  EXPECT_NE(s.screen().find("Name  " + person), std::string::npos) << "the summary still shows the person";
  EXPECT_NE(s.screen().find("Select Name..... " + person), std::string::npos) << "and so does the name bar";
}

// Another print run of the installation in progress: the program waits a few seconds, then
// says so on its message row, naming the other run, and sends nothing.
TEST_F(PrintRun, ARunWhileAnotherIsInProgressSaysSoAndSendsNothing) {
  setDriveRoot(root.string());
  RunLock other;
  ASSERT_TRUE(other.acquire(0));
  Session s({TALVORIN_SETUP_PROGRAM}, root);
  ASSERT_NO_FATAL_FAILURE(chooseFirstPicks(s, "2"));
  s.key("Enter");
  ASSERT_TRUE(s.waitForText("Start Printing Now")) << s.lastScreen();
  s.key("Enter");
  ASSERT_TRUE(s.waitForText("Another Print Run Is In Progress (" + thisRunHolder() + ")", 20s)) << s.lastScreen();
  // The message is on row 24.
  std::size_t row = 1;
  const std::string screen = s.lastScreen();
  const std::size_t at = screen.find("Another Print Run Is In Progress");
  for (std::size_t i = 0; i < at; ++i) row += screen[i] == '\n';
  EXPECT_EQ(row, 24u) << screen;
  EXPECT_FALSE(fs::exists(data("PCLPRINT.TXT")));
  EXPECT_FALSE(fs::exists(spooled("JOB00001.PCL")));
}

}  // namespace
}  // namespace talvorin::e2e
