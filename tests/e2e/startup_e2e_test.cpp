// The program itself in tmux: start-up on installations in the states an operator meets.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "e2e/harness.hpp"
#include "base/file_error.hpp"
#include "shell/records.hpp"
#include "shell/data_files.hpp"
#include "support/temp_install.hpp"

namespace talvorin::e2e {
namespace {

using talvorin::testing::TempInstall;

// Start-up followed by the stand-in screen, which lists the files and their record counts.
std::string standInProgram() { return TALVORIN_STAND_IN_PROGRAM; }

// Each test gets a fixture, and so an installation, of its own. A Session is local to the test
// body, so its tmux server is killed before install_ is destroyed.
class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << kNoTmux;
  }
  std::filesystem::path data(const char* name) const { return install_.data() / name; }
  TempInstall install_;
};

TEST_F(ProgramStart, EmptyDataDirectoryGetsItsFilesAndEndsOnEscape) {
  Session s({standInProgram()}, install_.root());
  ASSERT_TRUE(s.waitForText("Press Esc to leave")) << s.lastScreen();
  // lastScreen() is the very capture in which the wait found its text, so the list is checked
  // without reading the screen again.
  for (const char* name : {"TITLES.DAT", "VERSES.DAT", "FORMS.DAT", "SYSTEM.DAT", "OBITDATA.DAT", "FONTS.DAT"}) {
    EXPECT_TRUE(std::filesystem::exists(data(name))) << name;
    EXPECT_NE(s.lastScreen().find(std::string("\\VELDRANE\\DATA\\") + name), std::string::npos) << name;
  }
  s.key("Escape");
  ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
  EXPECT_EQ(s.exitStatus(), 0);
}

TEST_F(ProgramStart, FileThatIsNotADatabaseStopsWithItsNameAndStaysUntouched) {
  const std::string bytes = "Settings of another program\r\nColor=N\r\n";
  // The file must be in place before the session starts, because start-up opens it at once. The
  // same bytes are compared after the exit.
  TempInstall::write(data("SYSTEM.DAT"), bytes);
  Session s({programPath()}, install_.root());
  ASSERT_TRUE(s.waitForText("PROGRAM STOPPED")) << s.lastScreen();
  // The padded path fills the first line of the message; the error text follows on the next.
  EXPECT_NE(s.lastScreen().find("Cannot Share \\VELDRANE\\DATA\\SYSTEM.DAT                                   \u2551"),
            std::string::npos)
      << s.lastScreen();
  EXPECT_NE(s.lastScreen().find("- Error: SYSTEM.DAT is not a database file"), std::string::npos) << s.lastScreen();
  // Any answer but y is tried here with n: the message must still be there afterwards, and only
  // the y that follows leads to the exit with status 1.
  s.key("n");
  ASSERT_TRUE(s.waitForText("PROGRAM STOPPED")) << s.lastScreen();
  s.key("y");
  ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
  EXPECT_EQ(s.exitStatus(), 1);
  EXPECT_EQ(TempInstall::read(data("SYSTEM.DAT")), bytes);
  // This relies on start-up opening SYSTEM.DAT before OBITDATA.DAT, so a missing OBITDATA.DAT
  // shows that it stopped at the bad file.
  EXPECT_FALSE(std::filesystem::exists(data("OBITDATA.DAT"))) << "start-up went past the failed file";
}

TEST_F(ProgramStart, DemoInstallationShowsTheRecordCountsTheToolWrote) {
  if (veldataPath().empty()) GTEST_SKIP() << "this build has no veldata";
  std::filesystem::remove_all(install_.root() / "VELDRANE");  // the tool makes its own
  const CommandResult made = runCommand({veldataPath(), "demo", install_.root().string()});
  ASSERT_EQ(made.status, 0) << made.output;
  Session s({standInProgram()}, install_.root());
  ASSERT_TRUE(s.waitForText("Press Esc to leave")) << s.lastScreen();
  // The tool reports "  OBITDATA.DAT: 6 records"; the stand-in shows the same number.
  for (const char* name : {"TITLES.DAT", "VERSES.DAT", "FORMS.DAT", "SYSTEM.DAT", "OBITDATA.DAT", "FONTS.DAT"}) {
    const std::size_t at = made.output.find(std::string(name) + ": ");
    ASSERT_NE(at, std::string::npos) << made.output;
    // Skips the name, the colon and the blank: for OBITDATA.DAT that is 12 + 2 = 14 characters.
    // atoi then stops at the blank before "records".
    const int count = std::atoi(made.output.c_str() + at + std::strlen(name) + 2);
    const std::string path = std::string("\\VELDRANE\\DATA\\") + name;
    char row[80];
    // Path and count are matched as one piece, so a right number beside another file does not
    // pass. The 27 characters of \VELDRANE\DATA\OBITDATA.DAT are padded to 32 and a count of 6 is
    // right-aligned in 7, which leaves 11 blanks between them.
    std::snprintf(row, sizeof row, "%-32s%7d", path.c_str(), count);
    EXPECT_NE(s.lastScreen().find(row), std::string::npos) << row << "\n" << s.lastScreen();
  }
  s.key("Escape");
  ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
  EXPECT_EQ(s.exitStatus(), 0);
}

// A terminal the program cannot drive is reported before anything else happens.
TEST_F(ProgramStart, UnusableTerminalIsReportedAndNoFileIsTouched) {
  const struct {
    const char* term;
    const char* says;
  } cases[] = {
      {"nosuchterminal", "The terminal type \"nosuchterminal\" is unknown here"},
      {"dumb", "The terminal type \"dumb\" cannot place the cursor"},
  };
  const auto errors = install_.root() / "errors.txt";
  for (const auto& c : cases) {
    // The inner shell gets the program as $0 and the error file as $1, so neither path is parsed
    // as shell text. TERM is set here, inside the pane, because tmux gives the pane its own value.
    // Standard error goes to a file, so the message can be read whole instead of from the screen.
    Session s({"sh", "-c", std::string("TERM=") + c.term + " exec \"$0\" 2>\"$1\"", programPath(), errors.string()},
              install_.root());
    ASSERT_TRUE(s.waitForExit()) << c.term << "\n" << s.lastScreen();
    EXPECT_EQ(s.exitStatus(), 1) << c.term;
    const std::string said = TempInstall::read(errors);
    // With start position 0, rfind can match only at the beginning, so this tests that the message
    // opens the output.
    EXPECT_EQ(said.rfind(std::string("talvorin: ") + c.says, 0), 0u) << said;
    // An empty data directory shows that the terminal is checked before any data file is created.
    EXPECT_TRUE(std::filesystem::is_empty(install_.data())) << c.term;
  }
}

TEST_F(ProgramStart, DroppedIndexIsRebuiltAndRecordsKept) {
  // The number falls as i rises, so the records are stored against the order of their names and a
  // name index has real sorting to do.
  testing::addRecords(OBITDATA, 5, [](int i) { OBI.Name = "NAME " + std::to_string(6 - i); });
  testing::dropIndexes(data("OBITDATA.DAT"));
  Session s({standInProgram()}, install_.root());
  ASSERT_TRUE(s.waitForText("Press Esc to leave")) << s.lastScreen();
  // The gap is the fixed layout of the list: 5 blanks of path padding and 6 before the single
  // digit.
  EXPECT_NE(s.lastScreen().find("\\VELDRANE\\DATA\\OBITDATA.DAT           5"), std::string::npos) << s.lastScreen();
  s.key("Escape");
  ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
  EXPECT_FALSE(testing::indexNames(data("OBITDATA.DAT")).empty());
  // The program has ended by now, so the test opens the file itself and checks the count in the
  // data rather than on the screen.
  OBITDATA.OpenShared();
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(OBITDATA.RecordCount(), 5);
  OBITDATA.CloseFile();
}

}  // namespace
}  // namespace talvorin::e2e
