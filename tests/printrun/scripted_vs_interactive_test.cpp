// The scripted print run against the set-up screen driven by keys on the same demo
// installation: for every form type the job files must be the same bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/program_state.hpp"
#include "screen/headless.hpp"
#include "screen/keys.hpp"
#include "base/paths.hpp"
#include "setup/print_menu.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/temp_install.hpp"
#include "veldata/installation.hpp"
#include "printrun/preview_print.hpp"
#include "support/demo_install.hpp"

namespace talvorin::preview {
namespace {

using talvorin::testing::TempInstall;

// Position (0 = first) of the first record with key `key` in the key order of `file`.
int listPosition(RecordFile& file, TextRef keyField, const std::string& key) {
  file.ClearRecord(ClearMode::Lowest);
  file.PositionByKey();
  int i = 0;
  while (!file.AtEnd()) {
    file.NextRecord();
    if (trimRight(keyField.view()) == key) return i;
    ++i;
  }
  return -1;
}

// How many records of `file` have a key below `key` (binary order of the stored text).
int countBelow(RecordFile& file, TextRef keyField, const std::string& key) {
  file.ClearRecord(ClearMode::Lowest);
  file.PositionByKey();
  int n = 0;
  while (!file.AtEnd()) {
    file.NextRecord();
    if (std::string(trimRight(keyField.view())) < key) ++n;
  }
  return n;
}

void openAll() {
  for (int i = 0; i < kDataFileCount; ++i) allDataFiles()[i]->OpenShared();
}

TEST(ScriptedRun, GivesTheSameJobFilesAsTheSetUpScreenForEveryFormType) {
  const testing::DemoInstall demo;
  const auto& dir = demo.dir();
  const auto data = demo.data();
  const DemoPicks& picks = demo.picks;
  const std::string verse = picks.verse, name = picks.person;
  for (const auto& [type, form] : picks.formOfType) {
    // The operator's run: pick the form, the verse, the person, type 2 pages, start printing,
    // leave. The form and name lists open at their start, the verse list on the first code at
    // or after "NONE".
    setDriveRoot(dir.string());
    resetProgramState();
    HeadlessBackend& screen = InstallHeadless();
    openAll();
    const int formAt = listPosition(FORMS, FOR.Name.ref(), form);
    const int verseAt = listPosition(VERSES, MCD.Code.ref(), verse);
    const int verseFrom = countBelow(VERSES, MCD.Code.ref(), "NONE");
    const int nameAt = listPosition(OBITDATA, OBI.Name.ref(), name);
    ASSERT_GE(formAt, 0);
    ASSERT_GE(verseAt, 0);
    ASSERT_GE(nameAt, 0);
    FORMS.ClearRecord();
    VERSES.ClearRecord();
    OBITDATA.ClearRecord();
    for (int i = 0; i < formAt; ++i) screen.press(key::Down);
    screen.press(key::Enter);
    for (int i = verseFrom; i < verseAt; ++i) screen.press(key::Down);
    for (int i = verseAt; i < verseFrom; ++i) screen.press(key::Up);
    screen.press(key::Enter);
    for (int i = 0; i < nameAt; ++i) screen.press(key::Down);
    screen.press(key::Enter);
    screen.type("2");
    // Keys typed while the job is generated are thrown away: the last two come once the menu
    // waits again.
    screen.press({key::Enter, key::Enter});
    screen.pressAfterIdle(key::Up, 1);
    screen.press(key::Enter);
    // The screen's clock keeps a wait alive after the last key: a run that wants more keys
    // than scripted ends here, showing where it stopped.
    int idle = 0;
    screen.setWaitHook([&] {
      if (screen.keysLeft() == 0 && ++idle > 20) throw ScriptExhausted("waiting for a key on:\n" + screen.dump(true));
    });
    try {
      PRINT_MENU();
    } catch (const ScriptExhausted& e) {
      closeAllFiles();
      FAIL() << form << ": " << e.what();
    }
    closeAllFiles();
    ASSERT_EQ(screen.commands().size(), 1u) << form;
    EXPECT_EQ(GLO.FormName.str(), form);
    const std::string page = TempInstall::read(data / "PCLPRINT.TXT");
    const std::string verseJob = TempInstall::read(data / "PCLVERSE.TXT");
    const std::string copies = TempInstall::read(data / "COPIES.TXT");
    ASSERT_GT(page.size(), 4u) << form;

    PrintChoice c;
    c.form = form;
    c.verse = verse;
    c.name = name;
    c.copies = "2";
    c.send = false;
    scriptedPrint(dir, c);
    EXPECT_EQ(TempInstall::read(data / "PCLPRINT.TXT"), page) << form;
    EXPECT_EQ(TempInstall::read(data / "PCLVERSE.TXT"), verseJob) << form;
    EXPECT_EQ(TempInstall::read(data / "COPIES.TXT"), copies) << form;
  }
}

}  // namespace
}  // namespace talvorin::preview
