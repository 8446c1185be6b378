// One reset of all program state: each layer that holds global state (the file error, the
// screen runtime, the shared variables, the record buffers and files, the hand-off's procedure
// table) is back to how the program starts, whichever of them a test changed.

#include <gtest/gtest.h>

#include "base/file_error.hpp"
#include "base/program_state.hpp"
#include "screen/headless.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "setup/handoff.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

void standInGenerator() {}

TEST(ProgramState, OneResetTakesEveryLayerBackToProgramStart) {
  testing::TempInstall install;
  HeadlessBackend& screen = InstallHeadless();
  Window window(5, 20, 3, 3, 0x1F);
  window.text(1, 1, "left open");
  OpenScreen(window);
  RegisterIdle([] {}, 0.33);
  GLO.Name = "Jane Doe";
  GLO.Reprint = "Y";
  FORMS.CreateFile();
  FORMS.OpenShared();
  FORMS.ClearRecord();
  FOR.Name = "Card";
  FORMS.AddRecord();
  OBI.Name = "In a buffer of a closed file";
  handoffProcedures().PRINT_FILE = &standInGenerator;
  setFileError(FileError::Other, "a failure of an earlier test");

  resetProgramState();

  EXPECT_FALSE(FORMS.isOpen());
  EXPECT_TRUE(FOR.Name.blank());
  EXPECT_TRUE(OBI.Name.blank());
  EXPECT_TRUE(GLO.Name.blank());
  EXPECT_EQ(GLO.Reprint, "N");
  EXPECT_EQ(GLO.Quantity.view(), "1 ");
  EXPECT_EQ(handoffProcedures().PRINT_FILE, defaultHandoffProcedures().PRINT_FILE);
  EXPECT_EQ(LastErrorCode(), FileError::None);
  EXPECT_TRUE(LastErrorText().empty());
  EXPECT_NE(&CurrentScreenBackend(), static_cast<ScreenBackend*>(&screen));
  for (const Cell& c : DisplayCells()) ASSERT_EQ(c.ch, Cell{}.ch) << "a window is still shown";
}

}  // namespace
}  // namespace talvorin
