#include "base/program_state.hpp"
#include "shell/talvorin.hpp"
#include "support/stand_in.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file_error.hpp"
#include "screen/headless.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "shell/data_files.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

using testing::TempInstall;

// What the main screen found when start-up handed over to it.
struct HandOver {
  bool reached = false;
  std::array<bool, kDataFileCount> open{};
  std::string screen;
  int obitdataCount = -1;
};
HandOver gHandOver;
HeadlessBackend* gScreen = nullptr;

void recordHandOver() {
  gHandOver.reached = true;
  for (int i = 0; i < kDataFileCount; ++i) gHandOver.open[static_cast<std::size_t>(i)] = allDataFiles()[i]->isOpen();
  gHandOver.screen = gScreen->dump(true);
  gHandOver.obitdataCount = OBITDATA.RecordCount();
}

// The screen each time a window waited for a key (taken by an idle task).
std::vector<std::string> gWaits;
// The colours of row 1, columns 1 to 16, at each of those waits.
std::vector<std::array<Attr, 16>> gRowOneColours;

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgramState();
    gScreen = &InstallHeadless();
    gHandOver = {};
    gWaits.clear();
    gRowOneColours.clear();
  }
  void TearDown() override { closeDataFiles(); }

  // Keeps a copy of the screen whenever a window waits for a key.
  static void watchWaits() {
    RegisterIdle([] {
      gWaits.push_back(gScreen->dump(true));
      std::array<Attr, 16> colours{};
      for (int c = 1; c <= 16; ++c) colours[static_cast<std::size_t>(c - 1)] = gScreen->attr(1, c);
      gRowOneColours.push_back(colours);
    }, 0.33);
  }
  std::filesystem::path dataFile(const char* name) const { return install_.data() / name; }

  TempInstall install_;
};

const char* const kFileNames[] = {"TITLES.DAT", "VERSES.DAT", "FORMS.DAT", "SYSTEM.DAT", "OBITDATA.DAT", "FONTS.DAT"};

TEST_F(StartUp, EmptyDataDirectoryGetsEveryFileCreatedAndOpen) {
  TALVORIN(&recordHandOver);
  ASSERT_TRUE(gHandOver.reached);
  for (int i = 0; i < kDataFileCount; ++i) {
    EXPECT_TRUE(std::filesystem::exists(dataFile(kFileNames[i]))) << kFileNames[i];
    EXPECT_TRUE(gHandOver.open[static_cast<std::size_t>(i)]) << kFileNames[i];
  }
  EXPECT_EQ(gHandOver.obitdataCount, 0);
  // The waiting bar is gone: the main screen starts on a clear display.
  EXPECT_EQ(gHandOver.screen, std::string(25, '\n'));
}

TEST_F(StartUp, DamagedKeysAreRebuiltAndRecordsKept) {
  testing::addRecords(OBITDATA, 3, [](int i) { OBI.Name = std::string("PERSON ") + char('C' - i); });
  testing::dropIndexes(dataFile("OBITDATA.DAT"));
  OBITDATA.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::KeysNeedRebuilding);
  OBITDATA.CloseFile();

  TALVORIN(&recordHandOver);

  ASSERT_TRUE(gHandOver.reached);
  EXPECT_EQ(gHandOver.obitdataCount, 3);
  EXPECT_FALSE(testing::indexNames(dataFile("OBITDATA.DAT")).empty());
  // The rebuild line on row 25 was cleared again.
  EXPECT_EQ(gHandOver.screen, std::string(25, '\n'));
  // Reading in key order works: the first name in key order is the smallest.
  OBI.Name = "PERSON A";
  OBITDATA.GetByKey();
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(OBITDATA.RecordNumber(), 2);
}

// The settings record chooses the colours: "N" the monochrome table, "Y" the standard colours,
// anything else (or no settings record) leaves the colours as they were.
struct ColourCase {
  const char* name;
  const char* color;  // nullptr: no SYSTEM.DAT at all
  bool earlierMap;    // a colour map was in force before start-up
  std::array<Attr, 3> shown;  // how 0x1E, 0x4F and 0x70 are shown
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourChoice : public StartUp, public ::testing::WithParamInterface<ColourCase> {};

std::array<Attr, 3> gShown;
void recordColours() {
  Window w(0x07);
  w.paint(1, 1, 1, 1, 0x1E).paint(1, 2, 1, 1, 0x4F).paint(1, 3, 1, 1, 0x70);
  ScopedScreen open(w);
  gShown = {gScreen->attr(1, 1), gScreen->attr(1, 2), gScreen->attr(1, 3)};
}

// A map that turns every foreground red, so a test can tell it is still in force.
constexpr std::array<std::uint8_t, 32> kRedMap = [] {
  std::array<std::uint8_t, 32> m{};
  for (int i = 0; i < 16; ++i) m[static_cast<std::size_t>(i)] = 4;
  for (int i = 16; i < 32; ++i) m[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return m;
}();

TEST_P(ColourChoice, FollowsTheSettingsRecord) {
  const ColourCase& c = GetParam();
  if (c.color != nullptr) {
    testing::addRecords(SYSTEM, 1, [&](int) { SYS.Color = c.color; });
    SYS = SysRecord{};
  }
  if (c.earlierMap) SetColorMap(kRedMap);
  gShown = {};
  TALVORIN(&recordColours);
  EXPECT_EQ(gShown, c.shown);
}

// Another workstation (or the records program) has the settings file open: the settings are
// read all the same.
TEST_F(StartUp, SettingsAreReadWhileAnotherProgramHasTheFileOpen) {
  testing::addRecords(SYSTEM, 1, [&](int) { SYS.Color = "N"; });
  SYS = SysRecord{};
  SysRecord otherBuffer;
  RecordFile other(kSysLayout, &otherBuffer);
  other.OpenShared();
  ASSERT_TRUE(other.isOpen()) << LastErrorText();
  gShown = {};
  TALVORIN(&recordColours);
  other.CloseFile();
  EXPECT_EQ(gShown, (std::array<Attr, 3>{0x07, 0x0F, 0x70})) << "the monochrome setting was missed";
}

const ColourCase kColourCases[] = {
    {"monochrome", "N", false, {0x07, 0x0F, 0x70}},
    {"colour", "Y", true, {0x1E, 0x4F, 0x70}},
    {"blank_keeps_earlier_map", "", true, {0x14, 0x44, 0x74}},
    {"other_value_keeps_default", "X", false, {0x1E, 0x4F, 0x70}},
    {"no_settings_file_keeps_earlier_map", nullptr, true, {0x14, 0x44, 0x74}},
};
INSTANTIATE_TEST_SUITE_P(Settings, ColourChoice, ::testing::ValuesIn(kColourCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A failure start-up cannot repair: the message, again after the operator declines to end,
// and start-up goes no further than the failed file.
struct StopCase {
  const char* name;
  void (*prepare)(const TempInstall&);
  std::string firstLine;  // the message up to the padded path
  const char* errorText;  // the file runtime's text after "- Error: "
  const char* notCreated; // a file after the failed one, never reached
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class FatalStops : public StartUp, public ::testing::WithParamInterface<StopCase> {};

// Holds FORMS.DAT for sole use, as another program could.
ForRecord gOtherBuffer;
std::unique_ptr<RecordFile> gHolder;

// What follows `text` on its screen line, without blanks and the window frame.
std::string restOfLine(const std::string& screen, const std::string& text) {
  const std::size_t at = screen.find(text);
  if (at == std::string::npos) return "(not shown)";
  std::string rest = screen.substr(at + text.size(), screen.find('\n', at) - at - text.size());
  while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

TEST_P(FatalStops, RepeatUntilTheOperatorEnds) {
  const StopCase& c = GetParam();
  c.prepare(install_);
  const std::string before = std::filesystem::exists(dataFile("SYSTEM.DAT")) ? TempInstall::read(dataFile("SYSTEM.DAT")) : "";
  watchWaits();
  gScreen->pressAfterIdle('N', 1);
  gScreen->pressAfterIdle('Y', 1);
  try {
    TALVORIN(&recordHandOver);
    ADD_FAILURE() << "start-up went on";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.status, 1);
  }
  gHolder.reset();
  // Had the message not come back after N, start-up would have gone on with Y unread.
  EXPECT_FALSE(gHandOver.reached);
  EXPECT_EQ(gScreen->keysLeft(), 0u);
  ASSERT_FALSE(gWaits.empty());
  for (const auto& screen : gWaits) {
    // The padded path fills the first line, so " - Error: " begins the next one.
    EXPECT_EQ(restOfLine(screen, c.firstLine), "\u2551") << screen;
    EXPECT_NE(screen.find(std::string("- Error: ") + c.errorText), std::string::npos) << screen;
    // The waiting bar stays beneath the message, at the top left.
    EXPECT_TRUE(screen.starts_with("Please Wait...\n")) << screen;
  }
  // The bar is 15 columns of bright white on blue; the rest of the row is white on black.
  std::array<Attr, 16> bar{};
  bar.fill(0x1F);
  bar[15] = 0x07;
  for (const auto& colours : gRowOneColours) EXPECT_EQ(colours, bar);
  EXPECT_FALSE(std::filesystem::exists(dataFile(c.notCreated))) << c.notCreated;
  if (!before.empty()) {
    EXPECT_EQ(TempInstall::read(dataFile("SYSTEM.DAT")), before);
  }
}

const StopCase kStopCases[] = {
    {"not_a_database",
     [](const TempInstall& in) { TempInstall::write(in.data() / "SYSTEM.DAT", "Settings\r\nColor=N\r\n"); },
     "Cannot Share \\VELDRANE\\DATA\\SYSTEM.DAT", "SYSTEM.DAT is not a database file", "OBITDATA.DAT"},
    {"held_by_another_program",
     [](const TempInstall&) {
       FORMS.CreateFile();
       gHolder = std::make_unique<RecordFile>(kForLayout, &gOtherBuffer);
       gHolder->OpenExclusive();
     },
     "Cannot Share \\VELDRANE\\DATA\\FORMS.DAT", "FORMS.DAT is in use by another program", "SYSTEM.DAT"},
    {"data_directory_missing",
     [](const TempInstall& in) { std::filesystem::remove_all(in.data()); },
     "Cannot Create \\VELDRANE\\DATA\\TITLES.DAT", "", "VERSES.DAT"},
};
INSTANTIATE_TEST_SUITE_P(Failures, FatalStops, ::testing::ValuesIn(kStopCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(StartUp, StandInListsTheFilesAndLeavesOnEscapeOnly) {
  testing::addRecords(VERSES, 4, [](int i) { MCD.Code = "V" + std::to_string(i); });
  watchWaits();
  gScreen->pressAfterIdle('x', 1);
  gScreen->pressAfterIdle(key::Escape, 1);
  TALVORIN(&STAND_IN);
  // Had x left the screen, Escape would be unread.
  EXPECT_EQ(gScreen->keysLeft(), 0u);
  ASSERT_FALSE(gWaits.empty());
  EXPECT_NE(gWaits.back().find("\\VELDRANE\\DATA\\VERSES.DAT             4"), std::string::npos) << gWaits.back();
  EXPECT_NE(gWaits.back().find("\\VELDRANE\\DATA\\OBITDATA.DAT           0"), std::string::npos) << gWaits.back();
}

}  // namespace
}  // namespace talvorin
