// The copies file and the reprint window, on the headless screen over a temporary installation.

#include "setup/reprint.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/paths.hpp"
#include "jobs/last_run.hpp"
#include "setup/handoff.hpp"
#include "support/last_run_fixture.hpp"
#include "support/open_install.hpp"
#include "base/cp437.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"

namespace talvorin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::PrintRunInstall;
using testing::TempInstall;

// The Pages step writes the copies of this program's next run; COPIES.TXT, part of the last
// run, stays until a run takes them.
class CopiesTest : public ::testing::Test {
 protected:
  // The name is asked for at each call and turned into a host path, so the tests look at the very
  // file COPIES writes and not at COPIES.TXT.
  static fs::path pending() { return hostPath(pendingCopiesFile()); }
  static std::string copies() { return TempInstall::read(pending()); }
  PrintRunInstall in;
};

TEST_F(CopiesTest, HoldsTheCopiesCommandBetweenTheReportMarks) {
  struct Case {
    const char* quantity;
    std::string bytes;
  };
  // The copies command is padded to six characters, so one and two digits both give 13 bytes: 2 +
  // 6 + 2 + 3. A blank before the digit is dropped and the padding goes behind the X, as " 7"
  // shows.
  const Case cases[] = {
      {"3", "\r\r\x1b&l3X \r\n\r\r\r"s},
      {"1", "\r\r\x1b&l1X \r\n\r\r\r"s},
      {"12", "\r\r\x1b&l12X\r\n\r\r\r"s},
      {" 7", "\r\r\x1b&l7X \r\n\r\r\r"s},
  };
  // A longer file from before is replaced whole; the last run's copies file is not touched.
  TempInstall::write(pending(), std::string(100, 'x'));
  TempInstall::write(in.install.data() / "COPIES.TXT", std::string(100, 'y'));
  for (const Case& c : cases) {
    GLO.Quantity = c.quantity;
    COPIES();
    EXPECT_EQ(copies(), c.bytes) << c.quantity;
    EXPECT_EQ(copies().size(), 13u);
    // The shared variable names COPIES.TXT although the bytes went to the pending file.
    EXPECT_EQ(GLO.ReportFile, "\\VELDRANE\\DATA\\COPIES.TXT");
  }
  EXPECT_EQ(TempInstall::read(in.install.data() / "COPIES.TXT"), std::string(100, 'y'));
}

TEST_F(CopiesTest, ReportNameWithAPlusIsReplacedAndLeftWithout) {
  // A report name left by an earlier step, with its plus sign. COPIES must neither write to that
  // file nor carry the plus over to its own name.
  GLO.ReportFile = "+\\VELDRANE\\DATA\\PCLPRINT.TXT";
  GLO.Quantity = "3";
  COPIES();
  EXPECT_EQ(GLO.ReportFile, "\\VELDRANE\\DATA\\COPIES.TXT");
  EXPECT_EQ(copies(), "\r\r\x1b&l3X \r\n\r\r\r"s);
  EXPECT_FALSE(fs::exists(in.install.data() / "PCLPRINT.TXT"));
}

TEST_F(CopiesTest, AFileThatCannotBeWrittenStopsAndLeavesNoStaleCopies) {
  // Of the 13 bytes none, one or nine fit, so the write fails at the start, just after it and well
  // inside the file.
  for (const std::size_t fitted : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
    GLO.Quantity = "3";
    // Leaves a good file for 3 copies, so that the failing call below has something stale to
    // remove.
    COPIES();
    // The disk fills up after `fitted` bytes of the next copies file.
    FailingEnv full(FailingEnv::fullDiskAt(pending().filename().string(), fitted));
    // Lasts until the end of the loop body, so the next pass can write its good file again.
    ScopedEnv use(full);
    GLO.Quantity = "5";
    in.screen.press('N');  // the operator declines to end the program
    COPIES();
    // The N was taken, which shows that the operator was asked.
    EXPECT_EQ(in.screen.keysLeft(), 0u) << fitted;
    // Neither the old quantity nor a part of the new one is left for a run to take.
    EXPECT_FALSE(fs::exists(pending())) << fitted;
    // The disk is still full, so the second call fails too; this time the operator agrees and the
    // program ends by an exception.
    in.screen.press('Y');
    EXPECT_THROW(COPIES(), ProgramEnded);
  }
}

// Global because the hand-off table holds plain function pointers, and a lambda put there cannot
// capture anything. It outlives each test, so SetUp clears it.
std::vector<std::string> events;

class ReprintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    // Starts from the default table and replaces just the two generators by recorders, so the
    // other procedures still do their work.
    HandoffProcedures p = defaultHandoffProcedures();
    p.PRINT_FILE = [] { events.push_back("PRINT_FILE"); };
    p.DOCCVT = [](std::string_view) { events.push_back("DOCCVT"); };
    handoffProcedures() = p;
    TempInstall::write(in.install.root() / "VELDRANE" / "PRINTERS.CFG", "LPT1=spool:\\VELDRANE\\\n");
    // Changes the record that PrintRunInstall added. It has to be read first, as PutRecord writes
    // back the whole buffer.
    SYSTEM.GetByNumber(1);
    SYS.PrinterPort = 1;
    SYS.Sound = "N";
    SYSTEM.PutRecord();
    GLO.FormType = "A";
    // A reprint sends the files of the last run, so a finished one must be on disk before REPRINT
    // is called.
    ASSERT_TRUE(testing::makeFinishedRun("copies", "page job", "verse job"));
  }
  PrintRunInstall in;
};

// Row and column count from 1; the length counts cells, although the UTF-8 text may have more
// bytes.
std::string cellsText(const CellGrid& cells, int row, int col, int length) {
  std::string out;
  for (int c = col; c < col + length; ++c)
    cp437::appendUtf8(out, cp437::glyph(cells[static_cast<std::size_t>((row - 1) * kScreenCols + c - 1)].ch));
  return out;
}

TEST_F(ReprintTest, WindowPictureWithItsShadow) {
  Window base(0x17);
  // Fills the display with a shade character so that the shadow can be told from what it does not
  // cover: shadow cells read as blanks, the corners beside it stay shaded.
  base.fill(1, 1, 25, 80, 0xB0, 0x17);
  ScopedScreen open(base);
  CellGrid shot{};
  bool snapped = false;
  RegisterIdle([&] {
    if (!snapped) shot = DisplayCells();
    snapped = true;
  }, 0.33);
  // One wait times out before Escape arrives, so the idle task has copied the open window by then.
  in.screen.pressAfterIdle(key::Escape, 1);
  REPRINT();
  ASSERT_TRUE(snapped);
  std::string picture;
  // The window is 48 columns by 8 rows; the two further columns and the further row hold its
  // shadow.
  for (int r = 5; r <= 13; ++r) picture += cellsText(shot, r, 16, 50) + "\n";
  EXPECT_EQ(picture,
            "╔═══════════════ PRINT RUN REPRINT ════════════╗░░\n"
            "║                                              ║  \n"
            "║   Do you wish to reprint the last run?: [N]  ║  \n"
            "║                                              ║  \n"
            "║     (Same Style, Name, Verse and Quanity)    ║  \n"
            "║                                              ║  \n"
            "║ [Esc] Exit                                   ║  \n"
            "╚══════════════════════════════════════════════╝  \n"
            "░░                                                \n");
  auto attr = [&](int r, int c) { return shot[static_cast<std::size_t>((r - 1) * 80 + c - 1)].attr; };
  // Window columns are 15 less than screen columns, so 17 is 32 here and 35 is 50.
  EXPECT_EQ(attr(5, 32), 0x0E);   // title colours, window columns 17 to 35
  EXPECT_EQ(attr(5, 50), 0x0E);
  EXPECT_EQ(attr(5, 51), 0x4F);
  EXPECT_EQ(attr(9, 22), 0x4E);   // the yellow reminder
  // Text and background have the same colour number, 4, which makes the choices invisible.
  EXPECT_EQ(attr(8, 57), 0x44);   // the hidden choices
  EXPECT_EQ(attr(6, 64), 0x0F);   // shadow right
  EXPECT_EQ(attr(13, 18), 0x0F);  // shadow below
  EXPECT_EQ(attr(5, 64), 0x17);   // corners keep what is beneath
  EXPECT_EQ(attr(13, 17), 0x17);
  // The tone is expected although SetUp stored Sound as "N".
  EXPECT_EQ(in.screen.tones().front(), (Tone{3000, 10, false}));
}

// Completed and sent are separate results: answering N completes the window but sends nothing,
// while Escape does neither.
struct ReprintCase {
  const char* name;
  std::vector<int> keys;
  bool sent;
  bool completed;
  int beeps;
};

class ReprintKeys : public ReprintTest, public ::testing::WithParamInterface<ReprintCase> {};

TEST_P(ReprintKeys, AnswerDecides) {
  const ReprintCase& c = GetParam();
  // Stays 4 unless the window is completed, which sets it to 0.
  GLO.Action = 4;
  for (int k : c.keys) in.screen.press(k);
  REPRINT();
  // A reprint goes out as one single command, whatever the number of job files.
  EXPECT_EQ(in.screen.commands().size(), c.sent ? 1u : 0u);
  EXPECT_TRUE(events.empty());  // a reprint never generates
  EXPECT_EQ(GLO.Action, c.completed ? 0 : 4);
  // Holds after every answer, Y included; "N" is also the value at program start.
  EXPECT_EQ(GLO.Reprint, "N");
  EXPECT_EQ(in.screen.beeps(), c.beeps);
  EXPECT_EQ(in.screen.keysLeft(), 0u);
}

// Enter and Ctrl+Enter both accept the N already in the field, so they complete without printing.
// The refused 'x' beeps once and leaves the field waiting for the N.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReprintKeys,
    ::testing::Values(ReprintCase{"Yes", {'Y'}, true, true, 0},
                      ReprintCase{"LowerYes", {'y'}, true, true, 0},
                      ReprintCase{"No", {'N'}, false, true, 0},
                      ReprintCase{"EnterKeepsNo", {key::Enter}, false, true, 0},
                      ReprintCase{"OtherKeyBeeps", {'x', 'N'}, false, true, 1},
                      ReprintCase{"Escape", {key::Escape}, false, false, 0},
                      ReprintCase{"CtrlEsc", {key::CtrlEsc}, false, false, 0},
                      ReprintCase{"CtrlEnter", {key::CtrlEnter}, false, true, 0}),
    [](const ::testing::TestParamInfo<ReprintCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace talvorin
