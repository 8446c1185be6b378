// The records program beside the print program, both real and in tmux on one demo
// installation: a person entered with keys only is printed by a print program that was
// already running; a copy of a record renamed; a save refused after another program changed
// the record; and type-ahead in the print program's name picker at 100,000 names.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/support/bulk_obitdata.hpp"
#include "e2e/harness.hpp"
#include "support/temp_install.hpp"

namespace talvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using talvorin::testing::TempInstall;

// Each test gets a fresh demo installation in a temporary directory, built by the data tool before
// it and removed after it. Sessions started on the same root share its data files, which is how
// one program sees what another has saved. Keys are sent blind, so a test waits for a text that
// proves the program has reached the next screen before it sends keys that depend on it. Results
// are read from the screen, the spool file or a JSON export.
class RecordsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << kNoTmux;
    std::string pattern = (fs::temp_directory_path() / "talvorin-records-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so it needs a writable buffer; base is
    // set only after it succeeds.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base = pattern;
    root = base / "demo";
    const CommandResult made = runCommand({TALVORIN_VELDATA, "demo", root.string()});
    ASSERT_EQ(made.status, 0) << made.output;
  }
  void TearDown() override {
    std::error_code ec;
    // base is still empty when the set-up was skipped or failed early, and then there is nothing
    // to remove. The error code keeps a failed removal from throwing.
    if (!base.empty()) fs::remove_all(base, ec);
  }
  fs::path data(const char* name) const { return root / "VELDRANE" / "DATA" / name; }
  std::string exported(const char* file) const {
    const fs::path out = base / (std::string(file) + ".json");
    const CommandResult r = runCommand({TALVORIN_VELDATA, "export", root.string(), file, out.string()});
    // This check does not end the function, because the fatal kind can only be used where nothing
    // is returned.
    EXPECT_EQ(r.status, 0) << r.output;
    return TempInstall::read(out);
  }
  // From the main menu to the card texts list.
  static void openCardTexts(Session& s) {
    ASSERT_TRUE(s.waitForText("MAIN MENU")) << s.lastScreen();
    s.key("Down");
    s.key("Enter");
    ASSERT_TRUE(s.waitForText("Type the first letters to find a record")) << s.lastScreen();
  }

  fs::path base;
  fs::path root;
};

TEST_F(RecordsProgram, PersonEnteredWithKeysIsPrintedByThePrintProgramAlreadyRunning) {
  Session print({TALVORIN_SETUP_PROGRAM}, root);
  ASSERT_TRUE(print.waitForText("PRINT ON WHICH FORM?")) << print.lastScreen();
  print.key("Enter");
  ASSERT_TRUE(print.waitForText("USE WHICH VERSE?")) << print.lastScreen();
  print.key("Enter");
  ASSERT_TRUE(print.waitForText("PRINT WHICH NAME?")) << print.lastScreen();

  Session records({TALVORIN_RECORDS_PROGRAM}, root);
  openCardTexts(records);
  records.key("IC");  // Ins: a new record
  ASSERT_TRUE(records.waitForText("Ln  Font Name  Text")) << records.lastScreen();
  for (int i = 0; i < 3; ++i) records.key("Tab");
  records.type("Aaron Abbott");
  records.key("Enter");
  records.type("3");
  records.key("Tab");
  records.type("1931 - 2026");
  records.key("Enter");
  records.key("F2");
  ASSERT_TRUE(records.waitForText("Aaron Abbott")) << records.lastScreen();
  ASSERT_TRUE(records.waitForText("Type the first letters")) << records.lastScreen();

  // The name list, open all the while, shows the new name at its next page.
  print.key("C-PageUp");
  ASSERT_TRUE(print.waitForText("Aaron Abbott")) << print.lastScreen();
  print.key("Enter");
  ASSERT_TRUE(print.waitFor([](const std::string& sc) { return sc.find("PRINT WHICH NAME?") == std::string::npos; }))
      << print.lastScreen();
  print.type("1");
  print.key("Enter");
  ASSERT_TRUE(print.waitForText("Start Printing Now")) << print.lastScreen();
  print.key("Enter");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(root / "VELDRANE" / "SPOOL" / "JOB00001.PCL"); }, 60s)) << print.screen();
  const std::string job = TempInstall::read(root / "VELDRANE" / "SPOOL" / "JOB00001.PCL");
  EXPECT_NE(job.find("Aaron Abbott"), std::string::npos);
  EXPECT_NE(job.find("1931 - 2026"), std::string::npos);
  records.key("Escape");
  // The second Escape only once the menu is back: two sent together read as one escape sequence.
  ASSERT_TRUE(records.waitForText("MAIN MENU")) << records.lastScreen();
  records.key("Escape");
  ASSERT_TRUE(records.waitForText("Leave the records program?")) << records.lastScreen();
  records.key("Enter");
  EXPECT_TRUE(records.waitForExit()) << records.lastScreen();
}

TEST_F(RecordsProgram, CopyOfLastWeeksRecordWithTheNewNameKeepsItsTexts) {
  Session records({TALVORIN_RECORDS_PROGRAM}, root);
  openCardTexts(records);
  records.type("rosa");
  ASSERT_TRUE(records.waitForText("Find: rosa")) << records.lastScreen();
  records.key("F2");  // new from a copy
  ASSERT_TRUE(records.waitForText("Ln  Font Name  Text")) << records.lastScreen();
  for (int i = 0; i < 3; ++i) records.key("Tab");
  records.type("Rosa Marquez");
  records.key("Enter");
  records.key("F2");
  ASSERT_TRUE(records.waitForText("Rosa Marquez")) << records.lastScreen();
  ASSERT_TRUE(records.waitForText("Type the first letters")) << records.lastScreen();
  records.key("Escape");
  // The second Escape only once the menu is back: two sent together read as one escape sequence.
  ASSERT_TRUE(records.waitForText("MAIN MENU")) << records.lastScreen();
  records.key("Escape");
  ASSERT_TRUE(records.waitForText("Leave the records program?")) << records.lastScreen();
  records.key("Enter");
  ASSERT_TRUE(records.waitForExit()) << records.lastScreen();
  const std::string all = exported("OBITDATA");
  ASSERT_NE(all.find("Rosa Delgado"), std::string::npos) << all;
  ASSERT_NE(all.find("Rosa Marquez"), std::string::npos) << all;
}

TEST_F(RecordsProgram, SaveAfterAnotherWorkstationChangedTheRecordIsRefused) {
  Session mine({TALVORIN_RECORDS_PROGRAM}, root);
  Session theirs({TALVORIN_RECORDS_PROGRAM}, root);
  openCardTexts(mine);
  openCardTexts(theirs);
  mine.key("Enter");
  theirs.key("Enter");
  ASSERT_TRUE(mine.waitForText("Ln  Font Name  Text")) << mine.lastScreen();
  ASSERT_TRUE(theirs.waitForText("Ln  Font Name  Text")) << theirs.lastScreen();
  mine.key("Tab");
  mine.type(" Mine");
  theirs.key("Tab");
  theirs.type(" Theirs");
  theirs.key("Enter");
  theirs.key("F2");
  ASSERT_TRUE(theirs.waitForText("Type the first letters")) << theirs.lastScreen();

  mine.key("Enter");
  mine.key("F2");
  ASSERT_TRUE(mine.waitForText("Another program changed")) << mine.lastScreen();
  EXPECT_NE(mine.lastScreen().find("the text of L1."), std::string::npos) << mine.lastScreen();
  EXPECT_NE(exported("OBITDATA").find("\"In Loving Memory of Theirs\""), std::string::npos);
  EXPECT_NE(mine.lastScreen().find("Keep both, choosing where you both changed"), std::string::npos) << mine.lastScreen();
  // The question opens on "Go on editing": Home is "Keep both", the item after it reloads.
  mine.key("Home");
  mine.key("Down");
  mine.key("Enter");
  ASSERT_TRUE(mine.waitForText(" L1  6   Helve In Loving Memory of Theirs")) << mine.lastScreen();
}

TEST_F(RecordsProgram, TypeAheadInTheNamePickerAtAHundredThousandNames) {
  bench::bulkFillObitdata(data("OBITDATA.DAT").string(), 100000, [](int i) {
    char name[32];
    // 7919 shares no factor with 100000, so 100,000 successive values of i give each number from 0
    // to 99999 once, in scattered order: 1 gives 007919, 13 gives 002947. The largest product,
    // about 792 million, fits an int.
    std::snprintf(name, sizeof name, "Person %06d", (i * 7919) % 100000);
    return std::string(name);
  });
  Session print({TALVORIN_SETUP_PROGRAM}, root);
  ASSERT_TRUE(print.waitForText("PRINT ON WHICH FORM?")) << print.lastScreen();
  print.key("Enter");
  ASSERT_TRUE(print.waitForText("USE WHICH VERSE?")) << print.lastScreen();
  print.key("Enter");
  ASSERT_TRUE(print.waitForText("PRINT WHICH NAME?")) << print.lastScreen();
  // These letters begin the names 073100 to 073199, and the first of them in order is the one
  // expected.
  print.type("person 0731");
  ASSERT_TRUE(print.waitForText("Person 073100")) << print.lastScreen();
  print.key("Enter");
  ASSERT_TRUE(print.waitForText("Person 073100")) << print.lastScreen();
  // The name was already visible in the list, so the test also asks for the list to be gone and
  // the name to stand beside its label on the set-up screen.
  ASSERT_TRUE(print.waitFor([](const std::string& sc) {
    return sc.find("PRINT WHICH NAME?") == std::string::npos && sc.find("Name  Person 073100") != std::string::npos;
  })) << print.lastScreen();
}

}  // namespace
}  // namespace talvorin::e2e
