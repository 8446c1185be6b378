// The printer hand-off on the headless screen: which generators and conversions run, in which
// order with which tones, windows and messages, and which command is sent; then whole runs with
// the real generators, conversion and kit batch file into a spool directory.

#include "setup/handoff.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/open_install.hpp"
#include "base/cp437.hpp"
#include "printer/job_stream.hpp"
#include "pcl/pcl_interpreter.hpp"
#include "printer/printer_status.hpp"
#include "printer/run_process.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "setup/reprint.hpp"
#include "setup/print_log.hpp"
#include "support/last_run_fixture.hpp"

namespace talvorin {
namespace {

namespace fs = std::filesystem;
using testing::PrintRunInstall;
using testing::TempInstall;

std::string cellsText(const CellGrid& cells, int row, int col, int length) {
  std::string out;
  for (int c = col; c < col + length; ++c)
    cp437::appendUtf8(out, cp437::glyph(cells[static_cast<std::size_t>((row - 1) * kScreenCols + c - 1)].ch));
  return out;
}

// What the stand-in procedures saw, in order.
std::vector<std::string> events;
std::function<void(const std::string&)> onEvent;

void record(const std::string& what) {
  events.push_back(what);
  if (onEvent) onEvent(what);
}

// A generator that records its name and writes a job file of it where the run expects one.
void page(const char* name) {
  record(name);
  testing::writeJobFile(pageJobFile(), name);
}
void verse(const char* name) {
  record(name);
  testing::writeJobFile(verseJobFile(), name);
}

HandoffProcedures recorders() {
  return {[] { page("PRINT_FILE"); },   [] { page("PRINT_FILE_A"); }, [] { page("PRINT_FILE_E"); },
          [] { page("PRINT_FILE_F"); }, [] { page("FILE_B"); },       [] { verse("PRINT_VERSE"); },
          [] { verse("PRINT_VERS_A"); }, [] { verse("PRINT_VERS_F"); }, [] { verse("VERSE_B"); },
          [](std::string_view file) { record("DOCCVT " + std::string(file)); }};
}

const std::vector<Tone> kEndSignal = {
    {3500, 10, false}, {0, 10, false}, {3500, 10, false}, {0, 10, false}, {2000, 10, false},
    {0, 10, false},    {2000, 10, false}, {0, 10, false}, {2000, 10, false}, {0, 10, false},
    {1000, 10, false}, {0, 10, false}, {1000, 10, false}, {0, 10, false}, {1000, 20, false}};
const Tone kBeep{0, 0, true};
const Tone kQuantityPause{0, 350, false};

std::vector<Tone> concat(std::initializer_list<std::vector<Tone>> parts) {
  std::vector<Tone> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class HandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    onEvent = nullptr;
    handoffProcedures() = recorders();
    fs::create_directories(in.install.root() / "VELDRANE" / "SPOOL");
    writeMap("LPT1=spool:\\VELDRANE\\SPOOL\\\nLPT2=spool:\\VELDRANE\\SPOOL\\\n");
    settings(1, "Y");
    GLO.FormType = "A";
    GLO.Quantity = "3";
  }
  void TearDown() override { onEvent = nullptr; }
  void writeMap(const std::string& text) const { in.writeMap(text); }
  static void settings(int port, const char* sound) {
    SYSTEM.GetByNumber(1);
    SYS.PrinterPort = static_cast<std::int16_t>(port);
    SYS.Sound = sound;
    SYSTEM.PutRecord();
  }

  PrintRunInstall in;
};

// What was sent fits row 23 with the person, copies and port whole, however long the names.
TEST(SentMessage, KeepsThePersonCopiesAndPortWholeInEightyColumns) {
  struct Case {
    const char* form;
    const char* person;
    int copies;
    const char* expected;
  } cases[] = {
      {"Name Insert Only", "Rosa Delgado", 1, "Sent: Name Insert Only, Rosa Delgado, 1 copy, to LPT1"},
      {"Memorial Folder - Two Cards Per Sheet", "Margaret Ann Kowalski", 2,
       "Sent: Memorial Folder - Two Cards..., Margaret Ann Kowalski, 2 copies, to LPT1"},
      {"Memorial Folder - Two Cards Per Sheet", "Maximiliana Bartholomew-Vandenberghe Jr", 12,
       "Sent: Memorial..., Maximiliana Bartholomew-Vandenberghe Jr, 12 copies, to LPT1"},
  };
  for (const Case& c : cases) {
    RunDescription run;
    run.form = c.form;
    run.person = c.person;
    run.copies = c.copies;
    const std::string m = sentMessage(run, "LPT1");
    EXPECT_LE(m.size(), 80u) << m;
    EXPECT_EQ(m, c.expected);
  }
}

TEST_F(HandoffTest, NormalRunGeneratesConvertsAndSendsInOrder) {
  std::vector<std::string> shown;
  std::vector<std::size_t> tonesAt;
  onEvent = [&](const std::string&) {
    const CellGrid& cells = DisplayCells();
    shown.push_back(cellsText(cells, 25, 1, 80));
    tonesAt.push_back(in.screen.tones().size());
  };
  PRNTCOPY();
  // The job files are generated and rewritten under their staged names, then become the last run.
  EXPECT_EQ(events, (std::vector<std::string>{"PRINT_FILE", "PRINT_VERSE", "DOCCVT \\VELDRANE\\DATA\\PCLPRINT.NEW",
                                              "DOCCVT \\VELDRANE\\DATA\\PCLVERSE.NEW"}));
  EXPECT_EQ(TempInstall::read(in.install.data() / "PCLPRINT.TXT"), "PRINT_FILE");
  EXPECT_EQ(TempInstall::read(in.install.data() / "PCLVERSE.TXT"), "PRINT_VERSE");
  EXPECT_EQ(lastRunState(), LastRunState::Finished);
  // The page tone comes after the page pass, the verse tone after the verse pass.
  EXPECT_EQ(tonesAt, (std::vector<std::size_t>{0, 1, 2, 2}));
  EXPECT_EQ(in.screen.tones(),
            concat({{{2500, 20, false}, {3500, 20, false}}, kEndSignal, {kQuantityPause}}));
  EXPECT_EQ(in.screen.commands(), std::vector<std::string>{"\\VELDRANE\\LOADPCL.BAT 1"});
  const std::string calculating =
      "           Calculating Character Spacing And Layout In Dots (1/300\")            ";
  EXPECT_EQ(shown.front(), calculating);
  EXPECT_EQ(GLO.Reprint, "N");
  EXPECT_EQ(GLO.PrinterPort, 1);
  EXPECT_EQ(GLO.JobKind, 2);
  // Every window of the run is closed again.
  EXPECT_EQ(in.screen.dump(true), std::string(25, '\n'));
}

TEST_F(HandoffTest, WindowsAndMessagesWhileItWorks) {
  CellGrid atConversion{};
  onEvent = [&](const std::string& what) {
    if (what.starts_with("DOCCVT") && what.ends_with("PCLVERSE.NEW")) atConversion = DisplayCells();
  };
  PRNTCOPY();
  // The "Please Wait..." box over the backdrop while the files are converted.
  EXPECT_EQ(cellsText(atConversion, 11, 32, 18), "╔════════════════╗");
  EXPECT_EQ(cellsText(atConversion, 12, 32, 18), "║ Please Wait... ║");
  EXPECT_EQ(cellsText(atConversion, 13, 32, 18), "╚════════════════╝");
  auto attr = [&](int r, int c) { return atConversion[static_cast<std::size_t>((r - 1) * 80 + c - 1)].attr; };
  EXPECT_EQ(attr(12, 34), 0x4F);
  EXPECT_EQ(attr(12, 45), 0xCF);
  // The backdrop's rectangles.
  EXPECT_EQ(attr(25, 1), 0x4F);
  EXPECT_EQ(attr(24, 45), 0x00);
  EXPECT_EQ(attr(16, 80), 0x00);
  EXPECT_EQ(attr(4, 4), 0x0C);
  EXPECT_EQ(attr(7, 78), 0x0C);
  EXPECT_EQ(attr(5, 79), 0x07);
  EXPECT_EQ(attr(2, 60), 0x00);
  EXPECT_EQ(attr(10, 10), 0x07);
}

struct FormCase {
  const char* type;
  const char* page;
  const char* verse;
};

class HandoffForms : public HandoffTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(HandoffForms, GeneratorsOfTheFormType) {
  GLO.FormType = GetParam().type;
  PRNTCOPY();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], GetParam().page);
  EXPECT_EQ(events[1], GetParam().verse);
}

INSTANTIATE_TEST_SUITE_P(Types, HandoffForms,
                         ::testing::Values(FormCase{"A", "PRINT_FILE", "PRINT_VERSE"},
                                           FormCase{"B", "PRINT_FILE_A", "PRINT_VERS_A"},
                                           FormCase{"C", "FILE_B", "VERSE_B"},
                                           FormCase{"D", "PRINT_FILE_E", "PRINT_VERSE"},
                                           FormCase{"F", "PRINT_FILE_F", "PRINT_VERS_F"},
                                           FormCase{"a", "FILE_B", "VERSE_B"},
                                           FormCase{" ", "FILE_B", "VERSE_B"}),
                         [](const ::testing::TestParamInfo<FormCase>& p) {
                           return p.param.type[0] == ' ' ? std::string("Blank")
                                  : p.param.type[0] == 'a' ? std::string("LowerA")
                                                           : std::string(p.param.type);
                         });

TEST_F(HandoffTest, WithoutSoundOnlyThePauseRemains) {
  settings(2, "N");
  PRNTCOPY();
  EXPECT_EQ(in.screen.tones(), std::vector<Tone>{kQuantityPause});
  EXPECT_EQ(in.screen.commands(), std::vector<std::string>{"\\VELDRANE\\LOADPCL.BAT 2"});
}

TEST_F(HandoffTest, ReprintSendsWhatIsOnDiskWithoutGenerating) {
  ASSERT_TRUE(testing::makeFinishedRun("copies", "page", "verse"));
  GLO.Reprint = "Y";
  PRNTCOPY();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(in.screen.tones(), concat({kEndSignal, {kQuantityPause}}));
  EXPECT_EQ(in.screen.commands(), std::vector<std::string>{"\\VELDRANE\\LOADPCL.BAT 1"});
  EXPECT_EQ(GLO.Reprint, "N");
}

// Keys typed while the run and its quantity message held the screen are dropped when the
// message goes, so that they cannot start something on the screen beneath; keys typed later
// are kept. The same for a reprint and for a run that sent nothing.
TEST_F(HandoffTest, KeysTypedUntilTheEndPauseIsOverAreDropped) {
  const struct {
    const char* name;
    const char* reprint;
    std::int32_t pauseStart;  // clock after the run's tones, from its start
  } cases[] = {
      {"run", "N", 200},
      {"reprint", "Y", 160},
      {"reprint refused", "Y", 0},
  };
  for (const auto& c : cases) {
    fs::remove(in.install.data() / "LASTRUN.TXT");
    if (std::string_view(c.name) == "reprint") {
      ASSERT_TRUE(testing::makeFinishedRun("copies", "page", "verse"));
    }
    GLO.Reprint = c.reprint;
    in.screen.clearTones();
    const std::int32_t start = ClockNow();
    in.screen.press(key::Enter);                                     // typed during the run
    in.screen.pressAtClock(key::Enter, start + c.pauseStart + 100);  // during the pause
    in.screen.pressAtClock('x', start + c.pauseStart + 400);         // after it
    PRNTCOPY();
    EXPECT_EQ(in.screen.keysLeft(), 1u) << c.name;
    ReadKey();
    EXPECT_EQ(KeyCode(), 'x') << c.name;
  }
}

// A reprint sends only a finished run: files that are not the ones its record names (a run
// cut short, a file changed or removed since) are refused with two beeps and a message.
TEST_F(HandoffTest, ReprintRefusesARunThatIsNotFinished) {
  const struct {
    const char* name;
    std::function<void()> make;
    const char* message;
  } cases[] = {
      {"no run yet", [] {}, "There Is No Finished Print Run To Reprint - Nothing Was Sent"},
      {"job files of another program", [] {
         testing::writeJobFile(kPageJobFile, "page");
         testing::writeJobFile(kVerseJobFile, "verse");
       }, "There Is No Finished Print Run To Reprint - Nothing Was Sent"},
      {"page job changed", [] {
         testing::makeFinishedRun("copies", "page", "verse");
         testing::writeJobFile(kPageJobFile, "pagE");
       }, "The Last Print Run Was Not Finished - Nothing Was Sent"},
      {"verse job removed", [] {
         testing::makeFinishedRun("copies", "page", "verse");
         fs::remove(hostPath(kVerseJobFile));
       }, "The Last Print Run Was Not Finished - Nothing Was Sent"},
      {"a generation cut short", [] {
         testing::writeJobFile(kStagedPageJobFile, "half a pa");
       }, "The Last Print Run Was Not Finished - Nothing Was Sent"},
  };
  for (const auto& c : cases) {
    for (const char* f : {"PCLPRINT.TXT", "PCLVERSE.TXT", "COPIES.TXT", "LASTRUN.TXT", "PCLPRINT.NEW"})
      fs::remove(in.install.data() / f);
    c.make();
    in.screen.clearTones();
    GLO.Reprint = "Y";
    PRNTCOPY();
    EXPECT_TRUE(in.screen.commands().empty()) << c.name;
    EXPECT_EQ(lastHandoff().message, c.message) << c.name;
    EXPECT_EQ(in.screen.beeps(), 2) << c.name;
    EXPECT_EQ(GLO.Reprint, "N") << c.name;
  }
}

TEST_F(HandoffTest, PrinterNotReadyBeforeTheRunKeepsAReprintPending) {
  writeMap("LPT1=offline\n");
  GLO.Reprint = "Y";
  CellGrid atProblem{};
  RegisterIdle([&] { atProblem = DisplayCells(); }, 0.33);
  in.screen.pressAfterIdle(key::Enter, 1);
  PRNTCOPY();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(in.screen.commands().empty());
  EXPECT_EQ(in.screen.tones(), (std::vector<Tone>{kBeep, kBeep}));
  EXPECT_EQ(GLO.Reprint, "Y");
  // The problem window over the backdrop, and the reason below it.
  EXPECT_EQ(cellsText(atProblem, 4, 41, 31), " PROBLEM DETECTED WITH PRINTER ");
  EXPECT_EQ(cellsText(atProblem, 24, 1, 80),
            "              LPT1 is set to 'offline' in \\VELDRANE\\PRINTERS.CFG.               ");
  EXPECT_EQ(in.screen.dump(true), std::string(25, '\n'));
}

TEST_F(HandoffTest, ALongReasonIsShownWholeBelowTheProblemWindow) {
  writeMap("LPT1=laser printer in the back office\n");
  CellGrid atProblem{};
  RegisterIdle([&] { atProblem = DisplayCells(); }, 0.33);
  in.screen.pressAfterIdle(key::Enter, 1);
  PRNTCOPY();
  // Broken at blanks, ending on row 24; row 25 keeps the backdrop's message.
  EXPECT_EQ(cellsText(atProblem, 21, 1, 80), std::string(80, ' '));
  EXPECT_EQ(cellsText(atProblem, 22, 1, 80),
            "  \\VELDRANE\\PRINTERS.CFG line 1: unknown printer target 'laser printer in the   ");
  EXPECT_EQ(cellsText(atProblem, 23, 1, 80),
            "   back office' (use a device such as /dev/usb/lp0, cups:QUEUE, socket:HOST,    ");
  EXPECT_EQ(cellsText(atProblem, 24, 1, 80),
            "                          spool:DIRECTORY or offline).                          ");
  EXPECT_EQ(cellsText(atProblem, 25, 1, 80),
            "           Calculating Character Spacing And Layout In Dots (1/300\")            ");
}

TEST_F(HandoffTest, PrinterThatFailsDuringGenerationGetsNothing) {
  onEvent = [&](const std::string& what) {
    if (what == "PRINT_VERSE") writeMap("LPT1=offline\n");
  };
  in.screen.press(key::Enter);
  PRNTCOPY();
  EXPECT_EQ(events.size(), 4u);  // generated and converted, then the second test fails
  EXPECT_TRUE(in.screen.commands().empty());
  EXPECT_EQ(in.screen.tones(), (std::vector<Tone>{{2500, 20, false}, {3500, 20, false}, kBeep, kBeep}));
  EXPECT_EQ(GLO.Reprint, "N");
  EXPECT_EQ(in.screen.dump(true), std::string(25, '\n'));
}

TEST_F(HandoffTest, AnAbandonedGenerationEndsTheRun) {
  struct Case {
    const char* abandonIn;
    std::vector<std::string> events;
    std::vector<Tone> tones;
  };
  const Case cases[] = {
      {"PRINT_FILE", {"PRINT_FILE"}, {kQuantityPause}},
      {"PRINT_VERSE", {"PRINT_FILE", "PRINT_VERSE"}, {{2500, 20, false}, kQuantityPause}},
  };
  for (const Case& c : cases) {
    events.clear();
    in.screen.clearTones();
    GLO.Reprint = "N";
    onEvent = [&](const std::string& what) {
      if (what == c.abandonIn) GLO.RunAbandoned = true;
    };
    PRNTCOPY();
    EXPECT_EQ(events, c.events) << c.abandonIn;
    EXPECT_EQ(in.screen.tones(), c.tones) << c.abandonIn;
    EXPECT_TRUE(in.screen.commands().empty()) << c.abandonIn;
    EXPECT_EQ(GLO.Reprint, "N");
  }
  // A flag left from an abandoned run does not stop the next one.
  onEvent = nullptr;
  events.clear();
  PRNTCOPY();
  EXPECT_EQ(events.size(), 4u);
  EXPECT_EQ(in.screen.commands().size(), 1u);
}

TEST_F(HandoffTest, ABatchFileThatSentNothingIsNotReportedAsPrinted) {
  in.screen.setCommandStatus(1);
  PRNTCOPY();
  EXPECT_EQ(in.screen.commands().size(), 1u);
  EXPECT_EQ(in.screen.tones(), concat({{{2500, 20, false}, {3500, 20, false}, kBeep, kBeep, kQuantityPause}}));
}

TEST_F(HandoffTest, PortOutsideOneToNineIsNotReady) {
  settings(0, "Y");
  in.screen.press(key::Escape);
  PRNTCOPY();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(in.screen.commands().empty());
  EXPECT_EQ(in.screen.beeps(), 2);
}

// Whole runs: real generators and conversion, then the command the hand-off gave, run with the
// kit's batch file as RunCommand would, into the spool directory of the map.
class HandoffKitTest : public HandoffTest {
 protected:
  void SetUp() override {
    HandoffTest::SetUp();
    handoffProcedures() = defaultHandoffProcedures();
    const fs::path kit = fs::path(TALVORIN_SOURCE_DIR) / "install" / "kit";
    for (const char* f : {"LOADPCL.BAT", "CLEARPRT.BAT"})
      fs::copy_file(kit / f, in.install.root() / "VELDRANE" / f);
    in.choosePersonAndVerse();
  }
  // Runs the last command the hand-off gave through the shell, as a batch file is run.
  testing::ProcessResult runLastCommand() const {
    const auto& argv = in.screen.commandArgs().back();
    std::vector<std::string> args{"sh"};
    args.insert(args.end(), argv.begin(), argv.end());
    return testing::runProcess(args, fs::temp_directory_path().string());
  }
  std::string data(const char* name) const { return TempInstall::read(in.install.data() / name); }
  std::string spooled(const char* name) const {
    return TempInstall::read(in.install.root() / "VELDRANE" / "SPOOL" / name);
  }
};

TEST_F(HandoffKitTest, PrintRunAndReprintSpoolTheJobFilesByteForByte) {
  COPIES();
  PRNTCOPY();
  ASSERT_EQ(in.screen.commands().size(), 1u);
  auto r = runLastCommand();
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string sent = runStream(data("COPIES.TXT"), data("PCLPRINT.TXT"), data("PCLVERSE.TXT"));
  EXPECT_EQ(data("COPIES.TXT"), "\r\r\x1b&l3X \r\n\r\r\r");
  EXPECT_NE(data("PCLPRINT.TXT").find("Jane Doe"), std::string::npos);
  EXPECT_EQ(spooled("JOB00001.PCL"), sent);
  // The log counts the sheets of the stream sent, read from the files piece by piece.
  const std::vector<PrintLogEntry> log = readPrintLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().sheets, 3 * static_cast<int>(preview::interpretPcl(sent, {}).sheetCount));
  EXPECT_GT(log.back().sheets, 0);

  // A reprint sends the same files again without generating them.
  const auto written = fs::last_write_time(in.install.data() / "PCLPRINT.TXT");
  GLO.Reprint = "Y";
  PRNTCOPY();
  ASSERT_EQ(in.screen.commands().size(), 2u);
  r = runLastCommand();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(fs::last_write_time(in.install.data() / "PCLPRINT.TXT"), written);
  EXPECT_EQ(spooled("JOB00002.PCL"), sent);
}

TEST_F(HandoffKitTest, TheBatchFilesReasonIsKeptForTheOperator) {
  COPIES();
  PRNTCOPY();
  writeMap("LPT1=/dev/no-such-printer\n");
  auto r = runLastCommand();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(batchFileReason(),
            "the printer device /dev/no-such-printer of LPT1 does not exist (is the printer connected and on?).");
  // A run that sends clears it.
  writeMap("LPT1=spool:\\VELDRANE\\SPOOL\\\n");
  r = runLastCommand();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(batchFileReason(), "");
}

TEST_F(HandoffKitTest, AnAbandonedRunLeavesTheLastRunAsItWasAndSendsNothing) {
  ASSERT_TRUE(testing::makeFinishedRun("old copies", "old page job", "old verse job"));
  in.screen.press(key::CtrlEsc);
  COPIES();
  PRNTCOPY();
  EXPECT_TRUE(GLO.RunAbandoned);
  EXPECT_TRUE(in.screen.commands().empty());
  EXPECT_EQ(data("COPIES.TXT") + data("PCLPRINT.TXT") + data("PCLVERSE.TXT"), "old copiesold page jobold verse job");
  EXPECT_EQ(lastRunState(), LastRunState::Finished);
  EXPECT_FALSE(fs::exists(in.install.data() / "PCLPRINT.NEW"));
  EXPECT_FALSE(fs::exists(in.install.root() / "VELDRANE" / "SPOOL" / "JOB00001.PCL"));
}

}  // namespace
}  // namespace talvorin

namespace talvorin {
namespace {

// The send as the operator meets it: the loading screen stays with the sender's progress, the
// stop key, and the message rows that say what went where (the sender stands in as the status
// lines it writes).
class HandoffSendTest : public HandoffTest {
 protected:
  void SetUp() override {
    HandoffTest::SetUp();
    GLO.FormName = "Memorial Folder - Two Cards Per Sheet";
    OBI.Name = "Rosa Delgado";
    GLO.VerseCode = "PSALM23";
    GLO.Quantity = "2";
    COPIES();
    in.screen.setWaitHook([this] {
      if (whileSending.empty()) whileSending = in.screen.dump();
    });
  }
  static std::string centred(const std::string& text) { return centred80(text); }
  std::string row(int n) const {
    std::size_t at = 0;
    for (int i = 1; i < n; ++i) at = whileSending.find('\n', at) + 1;
    return whileSending.substr(at, whileSending.find('\n', at) - at);
  }
  std::vector<std::string> rowsAtPause(int first, int last) {
    std::vector<std::string> rows;
    for (int r = first; r <= last; ++r) rows.push_back(in.screen.line(r));
    return rows;
  }

  std::string whileSending;
};

TEST_F(HandoffSendTest, TheLoadingScreenStaysWithTheProgressAndTheEndNamesWhatWentWhere) {
  in.screen.setCommandStatusOutput("total 1000\ntaken 400\ntaken 1000\nwhere LPT1 (VELDRANE/SPOOL/JOB00001.PCL)\nend sent 1000\n");
  std::vector<std::string> atPause;
  in.screen.setPauseHook([&] { atPause = rowsAtPause(23, 24); });
  PRNTCOPY();
  EXPECT_EQ(row(1).substr(0, 34), "Preparing To Load Laser Printer...");
  EXPECT_EQ(row(3), centred("Sending To LPT1: 1,000 Of 1,000 Bytes (100%)"));
  EXPECT_EQ(row(5), centred("Press Ctrl+Esc (F12) To Stop Sending"));
  EXPECT_EQ(in.screen.watchedLogs(), std::vector<std::string>{hostPath(kSendLogFile)});
  ASSERT_EQ(atPause.size(), 2u);
  EXPECT_EQ(atPause[0], centred("Sent: Memorial Folder - Two Cards Per Sheet, Rosa Delgado, 2 copies, to LPT1"));
  EXPECT_EQ(atPause[1], centred("Print Quanity: 2 "));
  EXPECT_EQ(lastHandoff().outcome, HandoffOutcome::Sent);
  // Every send goes into the print log.
  const std::vector<PrintLogEntry> log = readPrintLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, "run");
  EXPECT_EQ(log[0].form, "Memorial Folder - Two Cards Per Sheet");
  EXPECT_EQ(log[0].person, "Rosa Delgado");
  EXPECT_EQ(log[0].verse, "PSALM23");
  EXPECT_EQ(log[0].copies, 2);
  EXPECT_EQ(log[0].reported, -1);
  EXPECT_EQ(log[0].printer, "LPT1 (VELDRANE/SPOOL/JOB00001.PCL)");
  EXPECT_EQ(log[0].outcome, "sent");
}

TEST_F(HandoffSendTest, WhatThePrinterReportsIsSaid) {
  const struct {
    const char* status;
    const char* above;
    int reported;
  } cases[] = {
      {"total 9\nconfirm\nsheets 2\nend sent 9\n", "2 Sheets Printed On LPT1 - Rosa Delgado", 2},
      {"total 9\nconfirm\nend sent 9\n", "Sent, Not Confirmed By The Printer - Rosa Delgado", -1},
  };
  for (const auto& c : cases) {
    in.screen.setCommandStatusOutput(c.status);
    std::vector<std::string> atPause;
    in.screen.setPauseHook([&] { atPause = rowsAtPause(23, 23); });
    PRNTCOPY();
    ASSERT_EQ(atPause.size(), 1u) << c.status;
    EXPECT_EQ(atPause[0], centred(c.above)) << c.status;
    EXPECT_EQ(readPrintLog().back().reported, c.reported) << c.status;
  }
}

// A send the printer cut off, or one the operator stopped, never looks printed.
TEST_F(HandoffSendTest, ACutOffOrStoppedSendSaysHowMuchThePrinterTook) {
  in.screen.setCommandStatus(1);
  in.screen.setCommandStatusOutput(
      "total 5416955\ntaken 4096\nmessage the network printer 10.0.0.9:9100 of LPT1 broke the connection after it took "
      "4,096 of 5,416,955 bytes; the job was not completely sent.\nend failed 4096\n");
  std::vector<std::string> atPause;
  in.screen.setPauseHook([&] { atPause = rowsAtPause(24, 24); });
  PRNTCOPY();
  EXPECT_EQ(lastHandoff().outcome, HandoffOutcome::BatchFailed);
  ASSERT_EQ(atPause.size(), 1u);
  EXPECT_EQ(atPause[0].substr(0, 40), "Not Printed: the network printer 10.0.0.");
  EXPECT_EQ(readPrintLog().back().outcome, "failed");

  in.screen.setCommandStatusOutput("total 5416955\ntaken 8192\nmessage the send was stopped\nend stopped 8192\n");
  in.screen.press(key::CtrlEsc);
  whileSending.clear();
  PRNTCOPY();
  EXPECT_EQ(row(5), centred("Stopping The Send..."));
  EXPECT_EQ(lastHandoff().outcome, HandoffOutcome::Stopped);
  ASSERT_EQ(atPause.size(), 1u);
  EXPECT_EQ(atPause[0], centred("Send Stopped - LPT1 Took 8,192 Of 5,416,955 Bytes"));
  EXPECT_EQ(readPrintLog().back().outcome, "stopped");
}

// With Sound "N" the tones of the work (the layout's per line) ring no bell.
TEST_F(HandoffSendTest, WithoutSoundNoToneSounds) {
  for (const char* sound : {"N", "Y"}) {
    settings(1, sound);
    in.screen.clearTones();
    const int mutedBefore = in.screen.mutedTones();
    onEvent = [](const std::string& what) {
      if (what == "PRINT_FILE") PlayTone(200, 5);
    };
    PRNTCOPY();
    EXPECT_EQ(in.screen.mutedTones() - mutedBefore, std::string(sound) == "N" ? 1 : 0) << sound;
    EXPECT_TRUE(TonesAudible()) << "set back after the run";
  }
}

// The reprint question names the run a "Y" would send; after a run for another person was
// abandoned, that is still the earlier person's.
TEST_F(HandoffSendTest, TheReprintQuestionNamesTheRunItWouldSend) {
  PRNTCOPY();
  OBI.Name = "Juan Perez";
  onEvent = [](const std::string& what) {
    if (what == "PRINT_FILE") GLO.RunAbandoned = true;
  };
  PRNTCOPY();
  ASSERT_EQ(lastHandoff().outcome, HandoffOutcome::Abandoned);
  onEvent = nullptr;
  std::string line15, line16;
  in.screen.setWaitHook([&] {
    if (line15.empty()) line15 = in.screen.line(15), line16 = in.screen.line(16);
  });
  in.screen.press(key::Escape);
  GLO.Reprint = "N";
  REPRINT();
  const RunDescription run = describeLastRun();
  EXPECT_TRUE(run.known);
  // Who, when and where on one row, the form on the next: nothing is cut at column 80.
  EXPECT_EQ(line15, centred("Last Run: Rosa Delgado, Verse PSALM23, 2 copies, " + run.when.substr(0, 16) + ", " +
                            run.workstation));
  EXPECT_EQ(line16, centred("Form: Memorial Folder - Two Cards Per Sheet"));
}

// Pages "0" is sent as typed, and said as what it is: not "1 copy".
TEST_F(HandoffSendTest, ACopiesCountOfNoneIsSaidAsSent) {
  GLO.Quantity = "0";
  COPIES();
  std::vector<std::string> atPause;
  in.screen.setPauseHook([&] { atPause = rowsAtPause(23, 23); });
  PRNTCOPY();
  ASSERT_EQ(atPause.size(), 1u);
  EXPECT_EQ(atPause[0], centred("Sent: Memorial Folder..., Rosa Delgado, Copies 0 (Printer's Own Count), to LPT1"));
  ASSERT_EQ(readPrintLog().size(), 1u);
  EXPECT_EQ(readPrintLog()[0].copies, 0);
}

// The reprint question's "Y" sends the run the question named: a run made meanwhile by another
// program is refused, not sent in its place.
TEST_F(HandoffSendTest, AReprintSendsOnlyTheRunItsQuestionNamed) {
  PRNTCOPY();
  const std::size_t sentBefore = readPrintLog().size();
  const RunDescription named = describeLastRun();
  ASSERT_TRUE(named.known);
  const ReprintOf onlyThis(named);
  // Another run, made while the question waits (its stand-in generator writes other bytes).
  OBI.Name = "Juan Perez";
  GLO.FormType = "B";
  PRNTCOPY();
  ASSERT_EQ(lastHandoff().outcome, HandoffOutcome::Sent);
  std::vector<std::string> atPause;
  in.screen.setPauseHook([&] { atPause = rowsAtPause(24, 24); });
  GLO.Reprint = "Y";
  PRNTCOPY();
  EXPECT_EQ(lastHandoff().outcome, HandoffOutcome::NotFinished);
  ASSERT_EQ(atPause.size(), 1u);
  EXPECT_EQ(atPause[0], centred("Not Reprinted: Another Run Replaced The Last Run - Press F5 Again"));
  EXPECT_EQ(readPrintLog().size(), sentBefore + 1) << "only the other run was sent";
}

// A reprint's messages are drawn on the screen's own rows, not clipped by the reprint window.
TEST_F(HandoffSendTest, AReprintsRefusalIsSeenBelowTheReprintWindow) {
  std::vector<std::string> atPause;
  in.screen.setPauseHook([&] { atPause = rowsAtPause(24, 24); });
  in.screen.press('Y');
  REPRINT();
  ASSERT_EQ(atPause.size(), 1u);
  EXPECT_EQ(atPause[0], centred("There Is No Finished Print Run To Reprint - Nothing Was Sent"));
}

}  // namespace
}  // namespace talvorin
