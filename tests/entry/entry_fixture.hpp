#pragma once
// Shared by the records program's tests: a temporary installation with the six files open
// shared, a few fonts and forms, a headless screen, and "another program": a second connection
// to a data file with a buffer of its own, writing behind the screen's back.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_error.hpp"
#include "entry/session.hpp"
#include "screen/headless.hpp"
#include "screen/screen_backend.hpp"
#include "screen/keys.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/open_install.hpp"
#include "support/temp_install.hpp"

namespace talvorin::testing {

// A second connection to one data file, as another program on the installation has it.
template <class Rec>
class OtherProgram {
 public:
  explicit OtherProgram(const RecordLayout& layout) : file_(layout, &rec) {
    file_.OpenShared();
    EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  }
  ~OtherProgram() { file_.CloseFile(); }
  RecordFile& file() { return file_; }
  Rec rec;

 private:
  RecordFile file_;
};

class EntryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    addFont(1, "Times Roman 12 pt", 20);
    addFont(3, "Times Bold 18 pt", 30);
    addForm("Memorial Folder - Two Cards Per Sheet", "A");
  }

  // A font whose every character is `width` dots wide.
  static void addFont(int number, std::string_view name, int width) {
    FONTS.ClearRecord();
    FON.Number = static_cast<std::int16_t>(number);
    FON.Text03 = name;
    const std::string select = "\x1B(8U";
    for (std::size_t i = 1; i <= 25; ++i) FON.Select[i] = i <= select.size() ? static_cast<std::uint8_t>(select[i - 1]) : 32;
    for (std::size_t i = 1; i <= 92; ++i) FON.Width[i] = static_cast<std::int16_t>(width);
    FONTS.AddRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  }
  static void addForm(std::string_view name, std::string_view type) {
    FORMS.ClearRecord();
    FOR.Name = name;
    FOR.Type = type;
    FORMS.AddRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  }
  static std::int32_t addCard(std::string_view name, std::string_view line1 = "", std::string_view body1 = "") {
    OBITDATA.ClearRecord();
    OBI.Name = name;
    OBI.Line1 = line1;
    OBI.Body[1] = body1;
    OBI.NameFont = OBI.Line1Font = 1;
    for (std::size_t k = 1; k <= 21; ++k) OBI.BodyFont[k] = 1;
    OBITDATA.AddRecord();
    EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    return OBITDATA.RecordNumber();
  }
  static ObiRecord cardNumber(std::int32_t n) {
    OBITDATA.GetByNumber(n);
    EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    return OBI;
  }

  // Runs a screen procedure until the scripted keys are used up; the display then shows where
  // the operator is.
  template <class Proc>
  void runUntilKeysEnd(Proc proc) {
    screen.setWaitHook([this] {
      last = screen.dump(true);
      lastCells = DisplayCells();
      lastShown = ShownCells();
      const std::size_t taken = static_cast<std::size_t>(scripted) - screen.keysLeft();
      if (shots.size() <= taken) shots.resize(taken + 1), shotBars.resize(taken + 1);
      shots[taken] = last;
      shotBars[taken] = barRow();
      ++waits;
      if (atWait && waits == atWaitNumber) atWait();
      // A screen with an idle task would wait on for ever: the script's end is the run's end.
      if (screen.keysLeft() == 0) throw ScriptExhausted("the scripted keys are used up");
    });
    try {
      proc();
    } catch (const ScriptExhausted&) {
      return;
    }
  }
  // Rows from..to (1-based) of the display as it was at the last wait, one per line.
  std::string rows(int from, int to) const {
    std::string out;
    int r = 1;
    std::size_t at = 0;
    while (at < last.size() && r <= to) {
      const std::size_t nl = last.find('\n', at);
      if (r >= from) out += last.substr(at, nl - at + 1);
      at = nl + 1;
      ++r;
    }
    return out;
  }
  // Where in the key script the display is judged, and what happens at a given wait.
  std::string last;
  CellGrid lastCells{};
  CellGrid lastShown{};  // as the terminal shows it, after the colour map
  int waits = 0;
  int atWaitNumber = 0;
  std::function<void()> atWait;
  Attr attrAt(int row, int col) const { return lastCells[static_cast<std::size_t>((row - 1) * kScreenCols + col - 1)].attr; }
  // The row (1..25) the highlight bar (black on light grey at column 3) is on, 0 for none.
  int barRow() const {
    for (int r = 1; r <= 25; ++r) {
      if (attrAt(r, 3) == 0x70) return r;
    }
    return 0;
  }
  void type(std::string_view text) {
    screen.type(text);
    scripted += static_cast<int>(text.size());
  }
  void press(std::initializer_list<int> keys) {
    screen.press(keys);
    scripted += static_cast<int>(keys.size());
  }
  // Keys scripted so far: the display after them is shot(keysSoFar()) once the run is over.
  int keysSoFar() const { return scripted; }
  // The display (trimmed rows) at the wait that took key number n + 1, i.e. after n keys.
  const std::string& shot(int n) const { return shots.at(static_cast<std::size_t>(n)); }
  // The bar's row (barRow()) at that wait.
  int shotBar(int n) const { return shotBars.at(static_cast<std::size_t>(n)); }
  int scripted = 0;
  std::vector<std::string> shots;
  std::vector<int> shotBars;

  OpenInstall open{&TITLES, &VERSES, &FORMS, &SYSTEM, &OBITDATA, &FONTS};  // before the screen
  TempInstall& install = open.install;
  HeadlessBackend& screen = InstallHeadless();
};

}  // namespace talvorin::testing
