// The set-up screen in the program itself, driven in tmux by keys only on fresh demo
// installations. Every print run's job files are compared byte for byte with those the data
// tool's "print" command writes for the same choices on a second, untouched installation.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.hpp"
#include "e2e/setup_steps.hpp"
#include "support/temp_install.hpp"

namespace talvorin::e2e {
namespace {

namespace fs = std::filesystem;
using talvorin::testing::TempInstall;

const std::string kProgram = programPath();
const std::string kVeldata = veldataPath();

// Waits until `done` holds, at most `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The files a print run leaves: the three job files and the first spooled job.
const char* const kJobFiles[] = {"VELDRANE/DATA/COPIES.TXT", "VELDRANE/DATA/PCLPRINT.TXT",
                                 "VELDRANE/DATA/PCLVERSE.TXT", "VELDRANE/SPOOL/JOB00001.PCL"};

class SetupProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << kNoTmux;
    if (kVeldata.empty()) GTEST_SKIP() << "the data tool is not part of this build";
    base_ = fs::path(scratch_.root()) / "e2e";
    run_ = base_ / "run";
    ref_ = base_ / "ref";
    fs::create_directories(base_);
  }

  // A demo installation at dir.
  static void demo(const fs::path& dir) {
    const CommandResult r = runCommand({kVeldata, "demo", dir.string()});
    ASSERT_EQ(r.status, 0) << r.output;
  }
  static void veldata(std::vector<std::string> args) {
    args.insert(args.begin(), kVeldata);
    const CommandResult r = runCommand(args);
    ASSERT_EQ(r.status, 0) << r.output;
  }
  // The reference run: the same choices through the data tool.
  void referencePrint(const std::string& form, const std::string& verse, const std::string& name,
                      const std::string& copies) {
    veldata({"print", ref_.string(), "--form", form, "--verse", verse, "--name", name, "--copies", copies});
  }
  void expectSameJobs() {
    for (const char* f : kJobFiles) {
      ASSERT_TRUE(fs::exists(ref_ / f)) << f;
      ASSERT_TRUE(fs::exists(run_ / f)) << f;
      EXPECT_EQ(TempInstall::read(run_ / f), TempInstall::read(ref_ / f)) << f << " differs";
    }
  }

  // Picks the form `downs` rows below the first, PSALM23 (where the verse list opens after a
  // form pick) and the first person, and types the page count.
  static void chooseAll(Session& s, int downs, const std::string& pages) { chooseFirstPicks(s, pages, downs); }

  // Starts printing from the action menu and waits until the set-up screen takes keys again.
  void printAndWait(Session& s, const char* job = "VELDRANE/SPOOL/JOB00001.PCL") {
    s.key("Enter");
    ASSERT_TRUE(eventually([&] { return fs::exists(run_ / job); })) << s.screen();
    waitForTheEndMessage(s);
    ASSERT_TRUE(s.waitFor([](const std::string& t) { return t.find("PRINT RUN SET-UP") != std::string::npos; },
                          20s))
        << s.lastScreen();
  }

  // The number of copies shown at the end of a run, and gone again: keys typed until then are
  // dropped by the program.
  static void waitForTheEndMessage(Session& s) {
    ASSERT_TRUE(s.waitForText("Print Quanity:", 20s)) << s.lastScreen();
    ASSERT_TRUE(s.waitFor([](const std::string& t) { return t.find("Print Quanity:") == std::string::npos; }, 20s))
        << s.lastScreen();
  }

  TempInstall scratch_;
  fs::path base_, run_, ref_;
};

struct FormCase {
  const char* name;
  friend void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }
  int downs;  // rows below the first in the form list (key order of the demo's forms)
  const char* form;
};

class EveryFormType : public SetupProgram, public ::testing::WithParamInterface<FormCase> {};

TEST_P(EveryFormType, KeysOnlyRunMatchesTheDataToolsRun) {
  const FormCase& c = GetParam();
  demo(run_);
  demo(ref_);
  {
    Session s({kProgram}, run_);
    chooseAll(s, c.downs, "2");
    s.key("Enter");
    ASSERT_TRUE(s.waitForText("Start Printing Now")) << s.lastScreen();
    printAndWait(s);
    s.key("Up");  // Return to Main Menu
    s.key("Enter");
    ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
    EXPECT_EQ(s.exitStatus(), 0);
  }
  referencePrint(c.form, "PSALM23", "Eleanor Whitaker", "2");
  expectSameJobs();
}

INSTANTIATE_TEST_SUITE_P(
    SetupE2e, EveryFormType,
    ::testing::Values(FormCase{"TypeE", 0, "Bookmarks - Eight Per Sheet"},
                      FormCase{"TypeA", 1, "Memorial Folder - Cream Stock"},
                      FormCase{"TypeD", 3, "Name Insert Only"},
                      FormCase{"TypeC", 4, "Prayer Cards - Eight Per Sheet"},
                      FormCase{"TypeF", 5, "Single Card - Lower Half, Verse Border"},
                      FormCase{"TypeB", 6, "Single Card - Upper Half"}),
    [](const ::testing::TestParamInfo<FormCase>& p) { return std::string(p.param.name); });

TEST_F(SetupProgram, F5ReprintsTheLastRunAndF12Leaves) {
  demo(run_);
  Session s({kProgram}, run_);
  chooseAll(s, 6, "1");
  s.key("Enter");
  ASSERT_TRUE(s.waitForText("Start Printing Now")) << s.lastScreen();
  printAndWait(s);
  s.key("F5");
  ASSERT_TRUE(s.waitForText("PRINT RUN REPRINT")) << s.lastScreen();
  s.key("y");
  // An Enter typed while the reprint is sent and its window stays is not taken by the action
  // menu beneath when the window goes: it would print the run a second time.
  s.key("Enter");
  ASSERT_TRUE(eventually([&] { return fs::exists(run_ / "VELDRANE/SPOOL/JOB00002.PCL"); })) << s.screen();
  ASSERT_TRUE(s.waitFor([](const std::string& t) {
    return t.find("PRINT RUN SET-UP") != std::string::npos && t.find("PRINT RUN REPRINT") == std::string::npos;
  }, 20s)) << s.lastScreen();
  s.key("F12");  // the second key for Ctrl+Esc: leaves the set-up screen
  ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(TempInstall::read(run_ / "VELDRANE/SPOOL/JOB00002.PCL"),
            TempInstall::read(run_ / "VELDRANE/SPOOL/JOB00001.PCL"));
  EXPECT_FALSE(fs::exists(run_ / "VELDRANE/SPOOL/JOB00003.PCL")) << "printed a second time";
}

TEST_F(SetupProgram, TemporaryAlignmentShiftsTheNextRun) {
  demo(run_);
  demo(ref_);
  {
    Session s({kProgram}, run_);
    chooseAll(s, 6, "1");  // Single Card - Upper Half, own shifts 0.00 and 0.00
    s.key("Enter");
    ASSERT_TRUE(s.waitForText("Start Printing Now")) << s.lastScreen();
    s.key("Down");
    s.key("Enter");
    ASSERT_TRUE(s.waitForText("PRINTER ALIGNMENT")) << s.lastScreen();
    s.type("1.5");
    s.key("Enter");
    s.type("-2");
    s.key("Enter");
    s.key("Enter");  // [ENTER] Continue
    ASSERT_TRUE(s.waitFor([](const std::string& t) { return t.find("PRINTER ALIGNMENT") == std::string::npos; }))
        << s.lastScreen();
    s.key("Up");
    printAndWait(s);
    s.key("F12");
    ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
  }
  // The reference installation's form carries the shifts typed above.
  const fs::path forms = base_ / "forms.json";
  veldata({"export", ref_.string(), "FORMS", forms.string()});
  std::string json = TempInstall::read(forms);
  const std::string name = "\"Single Card - Upper Half\"";
  const std::size_t at = json.find(name);
  ASSERT_NE(at, std::string::npos) << json;
  for (const auto& [field, value] : {std::pair{"\"RightShift\"", "\"1.50\""}, std::pair{"\"DownShift\"", "\"-2.00\""}}) {
    const std::size_t f = json.find(field, at);
    ASSERT_NE(f, std::string::npos) << json;
    const std::size_t open = json.find('"', json.find(':', f));
    const std::size_t close = json.find('"', open + 1);
    json.replace(open, close - open + 1, value);
  }
  TempInstall::write(forms, json);
  veldata({"import", ref_.string(), "FORMS", forms.string()});
  referencePrint("Single Card - Upper Half", "PSALM23", "Eleanor Whitaker", "1");
  expectSameJobs();
}

TEST_F(SetupProgram, CtrlEnterInPagesCompletesItAndReachesTheMenu) {
  demo(run_);
  demo(ref_);
  {
    Session s({kProgram}, run_);
    chooseAll(s, 4, "3");
    s.key("C-Enter");
    // The Pages step writes the copies of the program's next run beside the last run's.
    ASSERT_TRUE(eventually([&] {
      for (const auto& e : fs::directory_iterator(run_ / "VELDRANE/DATA")) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("COPIES.") && name != "COPIES.TXT") return true;
      }
      return false;
    })) << s.screen();
    printAndWait(s);
    s.key("F12");
    ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
  }
  referencePrint("Prayer Cards - Eight Per Sheet", "PSALM23", "Eleanor Whitaker", "3");
  expectSameJobs();
}

// The Pages step's copies file is the program's own: closing the terminal (a hangup) removes it
// with the program. One left behind by a program of this computer that no longer runs goes
// at the next run; those of running programs and of other computers stay.
TEST_F(SetupProgram, ClosingTheTerminalRemovesTheCopiesFileAndTheNextRunItsStrays) {
  demo(run_);
  const fs::path data = run_ / "VELDRANE/DATA";
  std::string own;
  {
    Session s({kProgram}, run_);
    chooseAll(s, 4, "3");
    s.key("Enter");
    ASSERT_TRUE(eventually([&] {
      for (const auto& e : fs::directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("COPIES.") && name != "COPIES.TXT") own = name;
      }
      return !own.empty();
    })) << s.screen();
    const long pid = std::stol(own.substr(std::string_view("COPIES.").size()));
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGHUP), 0);
    ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
    EXPECT_EQ(s.exitStatus(), 128 + SIGHUP);
  }
  EXPECT_FALSE(fs::exists(data / own)) << own;

  // The same name again, now of a process that has ended; beside it a running program's file
  // (this test's own process) and one of another computer.
  const std::size_t hostAt = own.find('.', std::string_view("COPIES.").size());
  const std::string host = hostAt == std::string::npos ? std::string() : own.substr(hostAt);
  const std::string running = "COPIES." + std::to_string(::getpid()) + host;
  const std::string elsewhere = own + "-elsewhere";
  for (const std::string& name : {own, running, elsewhere}) TempInstall::write(data / name, "\r\r\x1b&l2X \r\n\r\r\r");
  veldata({"print", run_.string(), "--form", "Single Card - Upper Half", "--verse", "PSALM23", "--name",
           "Eleanor Whitaker", "--copies", "1"});
  EXPECT_FALSE(fs::exists(data / own)) << own;
  EXPECT_TRUE(fs::exists(data / running)) << running;
  EXPECT_TRUE(fs::exists(data / elsewhere)) << elsewhere;
}

TEST_F(SetupProgram, EscBacksUpThroughEveryStepAndEndsTheProgram) {
  demo(run_);
  Session s({kProgram}, run_);
  chooseAll(s, 0, "1");
  s.key("Enter");
  ASSERT_TRUE(s.waitForText("Start Printing Now")) << s.lastScreen();
  s.key("Escape");  // action menu -> Pages
  s.key("Escape");  // Pages -> name list
  ASSERT_TRUE(s.waitForText("PRINT WHICH NAME?")) << s.lastScreen();
  s.key("Escape");
  ASSERT_TRUE(s.waitForText("USE WHICH VERSE?")) << s.lastScreen();
  s.key("Escape");
  ASSERT_TRUE(s.waitForText("PRINT ON WHICH FORM?")) << s.lastScreen();
  s.key("Escape");
  ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_FALSE(fs::exists(run_ / "VELDRANE/DATA/PCLPRINT.TXT")) << "nothing was printed";
}

TEST_F(SetupProgram, ResizingTheTerminalUnderAPickerKeepsItWorking) {
  demo(run_);
  Session s({kProgram}, run_);
  ASSERT_TRUE(s.waitForText("PRINT ON WHICH FORM?")) << s.lastScreen();
  // Too small: the program asks for a larger window (keys typed meanwhile are dropped).
  s.resize(60, 20);
  ASSERT_TRUE(s.waitForText("Enlarge the window to go on.")) << s.lastScreen();
  s.resize(100, 30);
  ASSERT_TRUE(s.waitForText("PRINT ON WHICH FORM?")) << s.lastScreen();
  s.resize(80, 25);
  s.key("Down");
  s.key("Enter");
  ASSERT_TRUE(s.waitForText("USE WHICH VERSE?")) << s.lastScreen();
  EXPECT_NE(s.lastScreen().find("Form  Memorial Folder - Cream Stock"), std::string::npos) << s.lastScreen();
  s.key("Escape");
  ASSERT_TRUE(s.waitForText("PRINT ON WHICH FORM?")) << s.lastScreen();
  s.key("Escape");
  ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
  EXPECT_EQ(s.exitStatus(), 0);
}

TEST_F(SetupProgram, EmptyFilesShowTheirMessages) {
  veldata({"init", run_.string()});
  const std::string demoData = std::string(TALVORIN_SOURCE_DIR) + "/install/demo/";
  veldata({"import", run_.string(), "FORMS", demoData + "FORMS.json"});
  {
    Session s({kProgram}, run_);
    ASSERT_TRUE(s.waitForText("PRINT ON WHICH FORM?")) << s.lastScreen();
    s.key("Enter");
    ASSERT_TRUE(s.waitForText("No Verses Entered Yet, Please Enter One")) << s.lastScreen();
    ASSERT_TRUE(s.waitForText("USE WHICH VERSE?")) << s.lastScreen();
    s.key("Enter");  // the empty list closes on the first key: back to the form list
    ASSERT_TRUE(s.waitForText("PRINT ON WHICH FORM?")) << s.lastScreen();
    s.key("Escape");
    ASSERT_TRUE(s.waitForExit()) << s.lastScreen();
    EXPECT_EQ(s.exitStatus(), 0);
  }
  veldata({"import", run_.string(), "VERSES", demoData + "VERSES.json"});
  {
    Session s({kProgram}, run_);
    ASSERT_TRUE(s.waitForText("PRINT ON WHICH FORM?")) << s.lastScreen();
    s.key("Enter");
    ASSERT_TRUE(s.waitForText("USE WHICH VERSE?")) << s.lastScreen();
    s.key("Enter");
    ASSERT_TRUE(s.waitForText("No Layout Entered Yet, Please Enter One")) << s.lastScreen();
    ASSERT_TRUE(s.waitForExit()) << s.lastScreen();  // the screen, and so the program, ends
    EXPECT_EQ(s.exitStatus(), 0);
  }
}

}  // namespace
}  // namespace talvorin::e2e
