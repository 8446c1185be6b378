#pragma once
// Shared by the set-up screen tests: a temporary installation with the three picked files and the
// settings open, a headless screen, and snapshots of the display taken while a window waits for
// a key.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.hpp"
#include "screen/headless.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/open_install.hpp"

namespace talvorin::testing {

// `length` cells from (row, col) of a display, as UTF-8.
inline std::string textOf(const CellGrid& cells, int row, int col, int length) {
  std::string out;
  for (int c = col; c < col + length && c <= kScreenCols; ++c) {
    cp437::appendUtf8(out, cp437::glyph(cells[static_cast<std::size_t>((row - 1) * kScreenCols + c - 1)].ch));
  }
  return out;
}

inline Attr attrOf(const CellGrid& cells, int row, int col) {
  return cells[static_cast<std::size_t>((row - 1) * kScreenCols + col - 1)].attr;
}

// A rectangle of a display as UTF-8 lines, each ended by a line feed.
inline std::string pictureOf(const CellGrid& cells, int row, int col, int rows, int cols) {
  std::string out;
  for (int r = row; r < row + rows; ++r) out += textOf(cells, r, col, cols) + "\n";
  return out;
}

inline std::string trimmedRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A headless backend that also keeps the display as it was each time a key was taken, for
// screens that register their own idle task.
class RecordingBackend final : public ScreenBackend {
 public:
  HeadlessBackend inner;
  std::vector<CellGrid> atKey;
  std::vector<bool> cursorAtKey;  // whether the text cursor was shown (typing in an entry)
  std::vector<CellGrid> atPause;  // the display at each silent pause (a message shown a while)

  void present(const Presentation& p) override { inner.present(p); }
  int readKey(int timeout) override {
    const int k = inner.readKey(timeout);
    if (k != key::None) {
      atKey.push_back(DisplayCells());
      cursorAtKey.push_back(inner.cursorVisible());
    }
    return k;
  }
  bool keyWaiting() override { return inner.keyWaiting(); }
  void tone(int frequency, int duration) override {
    if (frequency == 0 && duration > 0) atPause.push_back(DisplayCells());
    inner.tone(frequency, duration);
  }
  void beep() override { inner.beep(); }
  void suspend() override { inner.suspend(); }
  void resume() override { inner.resume(); }
  std::int32_t now() override { return inner.now(); }
  std::int64_t freeMemory() override { return inner.freeMemory(); }
  int runCommand(const std::string& commandLine, const std::vector<std::string>& argv) override {
    return inner.runCommand(commandLine, argv);
  }
  int runWatched(const std::string& commandLine, const std::vector<std::string>& argv,
                 const CommandWatch& watch) override {
    return inner.runWatched(commandLine, argv, watch);
  }
  void mutedTone(int frequency, int duration) override { inner.mutedTone(frequency, duration); }
  [[noreturn]] void exitProgram(int status) override { inner.exitProgram(status); }
};

inline RecordingBackend& InstallRecording() {
  auto backend = std::make_unique<RecordingBackend>();
  RecordingBackend& ref = *backend;
  InstallScreenBackend(std::move(backend));
  return ref;
}

// The set-up screen's files (forms, verses, persons, settings) open and empty, with the screen
// recorded.
class SetupFixture : public ::testing::Test {
 public:
  static void addForm(std::string_view name, std::string_view type = "A", int right = 0, int down = 0) {
    FORMS.ClearRecord();
    FOR.Name = name;
    FOR.Type = type;
    FOR.RightShift = Decimal2::fromHundredths(right);
    FOR.DownShift = Decimal2::fromHundredths(down);
    FORMS.AddRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  }
  static void addVerse(std::string_view code, std::string_view kind = "P", std::string_view line2 = "",
                       int font = 1) {
    VERSES.ClearRecord();
    MCD.Code = code;
    MCD.Kind = kind;
    MCD.Line[2] = line2;
    MCD.Font = static_cast<std::int16_t>(font);
    VERSES.AddRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  }
  static void addName(std::string_view name) {
    OBITDATA.ClearRecord();
    OBI.Name = name;
    OBITDATA.AddRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  }


 protected:
  // Records the display every time a window waits with no key ready: once at the first wait,
  // then once before each key scripted with `thenPress`.
  void recordWhileWaiting(std::function<void()> also = {}) {
    RegisterIdle([this, also] {
      shots.push_back(DisplayCells());
      if (also) also();
    }, 0.33);
  }
  void thenPress(int k) { screen.pressAfterIdle(k, 1); }

  OpenInstall open{&FORMS, &VERSES, &OBITDATA, &SYSTEM};  // before the screen
  TempInstall& install = open.install;
  RecordingBackend& recording = InstallRecording();
  HeadlessBackend& screen = recording.inner;
  std::vector<CellGrid> shots;
};

}  // namespace talvorin::testing
