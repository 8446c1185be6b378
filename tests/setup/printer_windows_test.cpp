// The status line, the printer problem window and the printer reset, on the headless screen
// with a printer map in a temporary installation.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "screen/headless.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "setup/printer_windows.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/fresh_program.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

using testing::FreshProgramState;
using testing::TempInstall;

// Rows and columns count from 1, while the grid is one flat array in row order, so row 4, column
// 31 is index 3 * 80 + 30 = 270. The length counts cells, not bytes, because a frame glyph takes
// several bytes in UTF-8. A length that runs past the last column goes on into the next row.
std::string cellsText(const CellGrid& cells, int row, int col, int length) {
  std::string out;
  for (int c = col; c < col + length; ++c)
    cp437::appendUtf8(out, cp437::glyph(cells[static_cast<std::size_t>((row - 1) * kScreenCols + c - 1)].ch));
  return out;
}

Attr cellAttr(const CellGrid& cells, int row, int col) {
  return cells[static_cast<std::size_t>((row - 1) * kScreenCols + col - 1)].attr;
}

// Hours 0 and 12 both show as 12, later ones lose 12 (13 gives 1), and an hour of one digit keeps
// its width with a leading blank.
TEST(ShoTimeText, TwelveHourClockWithTheNoonRule) {
  struct Case {
    int h, m, s, hs;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, 0, "12:00:00 AM"},    {0, 59, 7, 0, "12:59:07 AM"},   {9, 0, 5, 0, " 9:00:05 AM"},
      {11, 59, 59, 99, "11:59:59 AM"}, {12, 0, 0, 0, "12:00:00 PM"},   {12, 59, 59, 0, "12:59:59 PM"},
      {13, 0, 0, 0, " 1:00:00 PM"},   {14, 5, 9, 50, " 2:05:09 PM"},  {23, 59, 59, 99, "11:59:59 PM"},
  };
  for (const Case& c : cases) {
    // The clock counts hundredths of a second from midnight plus 1, so midnight is 1 and 9:00:05
    // is 3240501. The cases with 99 hundredths show that the text cuts and does not round:
    // 23:59:59.99 is 8640000 and still reads 11:59:59 PM.
    const std::int32_t clock = ((c.h * 60 + c.m) * 60 + c.s) * 100 + c.hs + 1;
    EXPECT_EQ(shoTimeText(clock), c.text) << c.h << ":" << c.m << ":" << c.s << "." << c.hs;
  }
}

TEST(ShoTimeText, MemoryInThreeDigitsAtMost999) {
  EXPECT_EQ(memoryText(0), "000 KB Ram Available");
  EXPECT_EQ(memoryText(1023), "000 KB Ram Available");
  // Bytes become whole KB, rounded down: 8168 bytes are almost 8 KB and show as 007. Larger
  // amounts stop at 999 so that the text keeps its width.
  EXPECT_EQ(memoryText(7 * 1024 + 1000), "007 KB Ram Available");
  EXPECT_EQ(memoryText(999 * 1024 + 1023), "999 KB Ram Available");
  EXPECT_EQ(memoryText(std::int64_t{16} << 30), "999 KB Ram Available");
}

class PrinterWindows : public ::testing::Test {
 protected:
  // The settings record must exist before a test runs, since the code under test takes the port
  // from it. No printer map is written here; a test that depends on one writes its own.
  void SetUp() override {
    SYSTEM.CreateFile();
    SYSTEM.OpenShared();
    SYSTEM.ClearRecord();
    SYS.PrinterPort = 1;
    SYSTEM.AddRecord();
    std::filesystem::create_directories(install.root() / "VELDRANE" / "SPOOL");
  }
  // Runs before the members are destroyed, so the file is closed while its installation still
  // exists.
  void TearDown() override { SYSTEM.CloseFile(); }

  void writeMap(const std::string& text) const {
    TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", text);
  }
  // The display as it stands at the first key wait that runs the idle task.
  void snapshotAtFirstWait() {
    // The task may run at several waits, but the flag keeps the first copy only, so a later
    // display cannot replace it.
    RegisterIdle([this] {
      if (!snapped) shot = DisplayCells();
      snapped = true;
    }, 0.33);
  }

  // Members are destroyed in reverse order, so this one is also the last to go.
  FreshProgramState fresh;  // before the screen and the files
  TempInstall install;
  HeadlessBackend& screen = InstallHeadless();
  CellGrid shot{};
  bool snapped = false;
};

TEST_F(PrinterWindows, StatusLineFollowsThePrinterWithinOneIdlePeriod) {
  writeMap("LPT1=spool:\\VELDRANE\\SPOOL\\\n");
  screen.setClock(14, 5, 9);
  screen.setFreeMemory(300 * 1024 + 5);
  Window setup(0x1F);
  // Gives AcceptField a field to wait on; the idle task runs during that wait.
  setup.pause(10, 10, "Press a key", 0x1F);
  ScopedScreen open(setup);
  std::vector<std::string> seen;
  // The map changes after the status of the same run was noted. The change in run 2 therefore
  // shows first in run 3, and the one in run 4 first in run 5. Both status texts are 18 characters
  // long, so one covers the other completely.
  RegisterIdle([&] {
    SHO_TIME();
    seen.push_back(cellsText(DisplayCells(), 1, 62, 18));
    if (seen.size() == 2) writeMap("LPT1=offline\n");
    if (seen.size() == 4) writeMap("LPT1=spool:\\VELDRANE\\SPOOL\\\n");
  }, 0.33);
  screen.pressAfterIdle(key::Enter, 6);
  AcceptField();
  const std::vector<std::string> expected = {"PRINTER: On - Line", "PRINTER: On - Line", "PRINTER: Not Ready",
                                             "PRINTER: Not Ready", "PRINTER: On - Line", "PRINTER: On - Line",
                                             "PRINTER: On - Line"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(screen.text(2, 1, 22), " 300 KB Ram Available ");
  // The idle task runs at the first wait and after each of the six waits of 0.33 s that
  // timed out: the last run saw 2:05:10.98 PM.
  EXPECT_EQ(screen.text(2, 68, 13), "  2:05:10 PM ");
}

TEST_F(PrinterWindows, StatusComesFromThePortOfTheSettings) {
  writeMap("LPT1=offline\nLPT2=spool:\\VELDRANE\\SPOOL\\\n");
  // Only the record buffer changes here, without PutRecord, so the status must follow the buffer
  // as it stands.
  SYS.PrinterPort = 2;
  EXPECT_EQ(PRINTER_OFF(), 0);
  EXPECT_EQ(PrinterProblem(), "");
  SYS.PrinterPort = 1;
  // Off-line: not busy with the error bit, 88 hex; minus 90 hex modulo 256.
  EXPECT_EQ(PRINTER_OFF(), 0xF8);
  EXPECT_EQ(PrinterProblem(), "LPT1 is set to 'offline' in \\VELDRANE\\PRINTERS.CFG.");
  SYS.PrinterPort = 12;
  // Port 12 is outside 1 to 9. The test does not fix the exact status, only that it is not 0, the
  // value of a ready printer.
  EXPECT_NE(PRINTER_OFF(), 0);
  EXPECT_EQ(PrinterProblem(), "the printer port is set to 12; set a port from 1 to 9 in the settings.");
}

// PRINT_OFF is called directly, so no map is needed; the port of the settings only supplies the
// number in "LPT2".
TEST_F(PrinterWindows, ProblemWindowPicture) {
  SYS.PrinterPort = 2;
  snapshotAtFirstWait();
  // Enter comes after one wait has timed out, which lets the idle task copy the display first.
  // PRINT_OFF returns with the window already closed, so the picture has to come from that copy.
  screen.pressAfterIdle(key::Enter, 1);
  PRINT_OFF();
  ASSERT_TRUE(snapped);
  std::string picture;
  for (int r = 4; r <= 19; ++r) picture += cellsText(shot, r, 31, 50) + "\n";
  EXPECT_EQ(picture,
            "╔═════════ PROBLEM DETECTED WITH PRINTER ════════╗\n"
            "║                                                ║\n"
            "║   Please Verify...                             ║\n"
            "║                                                ║\n"
            "║              1) Printer Connected To LPT2      ║\n"
            "║                                                ║\n"
            "║              2) Printer Powered On             ║\n"
            "║                                                ║\n"
            "║              3) Printer On-Line                ║\n"
            "║                                                ║\n"
            "║              4) Printer Loaded With Paper      ║\n"
            "║                                                ║\n"
            "║   Please Correct & Retry The Procedure Again.  ║\n"
            "║                                                ║\n"
            "║                               [ENTER] Continue ║\n"
            "╚════════════════════════════════════════════════╝\n");
  // Window columns to screen columns: +30; rows: +3.
  EXPECT_EQ(cellAttr(shot, 4, 31), 0x4E);           // frame
  EXPECT_EQ(cellAttr(shot, 4, 40), 0x4E);           // frame before the title
  EXPECT_EQ(cellAttr(shot, 4, 41), 0x0E);           // title, columns 11 to 40
  EXPECT_EQ(cellAttr(shot, 4, 70), 0x0E);
  EXPECT_EQ(cellAttr(shot, 4, 71), 0x0F);           // column 41
  EXPECT_EQ(cellAttr(shot, 4, 72), 0x4E);
  EXPECT_EQ(cellAttr(shot, 6, 35), 0x4F);           // "Please Verify"
  // Blinking adds 80 hex to the colours of the text before it: 4F becomes CF. "Please Verify"
  // fills columns 35 to 47, so the dots are 48 to 50.
  EXPECT_EQ(cellAttr(shot, 6, 48), 0xCF);           // blinking "..."
  EXPECT_EQ(cellAttr(shot, 6, 50), 0xCF);
  EXPECT_EQ(cellAttr(shot, 18, 63), 0x4F);          // the pause field
  EXPECT_EQ(cellAttr(shot, 19, 80), 0x4E);
  // The window is gone and what it covered is back.
  EXPECT_EQ(screen.text(10, 31, 50), std::string(50, ' '));
}

struct KeyCase {
  const char* name;
  std::vector<int> keys;
  // One for each key the window refuses.
  int beeps;
  bool completed;  // ended through its last field: GLO.Action = 0
};

class ProblemWindowKeys : public PrinterWindows, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ProblemWindowKeys, LeaveOrBeep) {
  const KeyCase& c = GetParam();
  // A value that completion does not set: it becomes 0 when the window is completed and stays 4
  // when the window is left by Escape or Ctrl+Esc.
  GLO.Action = 4;
  // The keys are queued beforehand because PRINT_OFF does not return until one of them ends the
  // window.
  for (int k : c.keys) screen.press(k);
  PRINT_OFF();
  EXPECT_EQ(screen.beeps(), c.beeps);
  EXPECT_EQ(GLO.Action, c.completed ? 0 : 4);
  // A window that closed too early, for example on the refused 'x', would leave keys in the queue.
  EXPECT_EQ(screen.keysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ProblemWindowKeys,
    ::testing::Values(KeyCase{"Enter", {key::Enter}, 0, true},
                      KeyCase{"LettersBeepThenEnter", {'x', 'Q', key::Enter}, 2, true},
                      KeyCase{"Escape", {key::Escape}, 0, false},
                      KeyCase{"LetterThenEscape", {'a', key::Escape}, 1, false},
                      KeyCase{"CtrlEsc", {key::CtrlEsc}, 0, false},
                      KeyCase{"CtrlEnter", {key::CtrlEnter}, 0, true}),
    [](const ::testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.name); });

TEST_F(PrinterWindows, ResetRunsTheBatchFileWithThePortOfTheSettings) {
  writeMap("LPT3=spool:\\VELDRANE\\SPOOL\\\n");
  SYS.PrinterPort = 3;
  SYSTEM.PutRecord();
  // The file holds 3 and the buffer 0, so a 3 in GLO.PrinterPort and in the command can only come
  // from reading the record again.
  SYS.PrinterPort = 0;  // the settings are read again
  PRTCLEAR();
  EXPECT_EQ(GLO.PrinterPort, 3);
  EXPECT_EQ(screen.commands(), std::vector<std::string>{"\\VELDRANE\\CLEARPRT.BAT 3"});
  // The problem window would have sounded a tone, as the next test shows.
  EXPECT_TRUE(screen.tones().empty());
  EXPECT_EQ(screen.text(25, 1, 80), std::string(80, ' '));  // the message window is closed
}

TEST_F(PrinterWindows, ResetOfAPrinterNotReadyShowsTheProblemAndSendsNothing) {
  writeMap("LPT1=offline\n");
  // Queued before the call, because the problem window waits for a key inside PRTCLEAR.
  screen.press(key::Enter);
  PRTCLEAR();
  EXPECT_TRUE(screen.commands().empty());
  // Must stop the test on failure, since front() of an empty list is undefined.
  ASSERT_FALSE(screen.tones().empty());
  EXPECT_EQ(screen.tones().front(), (Tone{3000, 50, false}));
  EXPECT_EQ(GLO.Action, 0);
}

}  // namespace
}  // namespace talvorin
