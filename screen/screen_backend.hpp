// The seam between the screen model (screen/screen.hpp) and whatever presents it: the model
// holds the truth of the 25 x 80 display and talks to one installed backend through this small
// interface. HeadlessBackend (screen/headless.hpp) serves the tests; the curses backend
// (terminal/) serves people. A backend never interprets cell bytes: every byte 0..255 is a CP437
// glyph to show. Every method has a harmless default (nothing shown, every key Escape, tones
// silent, the system clock), so a stand-in backend states only what it changes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "screen/screen.hpp"

namespace talvorin {

inline constexpr int kScreenCells = kScreenRows * kScreenCols;

// One character cell: a CP437 byte and its attribute (low 4 bits foreground, next 3
// background, top bit blink).
struct Cell {
  std::uint8_t ch = ' ';
  Attr attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Cells in row-major order: index (row - 1) * kScreenCols + (col - 1).
using CellGrid = std::array<Cell, kScreenCells>;

// What present() receives: the whole display as it is to be shown (colour map applied), and
// the indices of the cells that differ from the previous present() call.
struct Presentation {
  const CellGrid& cells;
  std::span<const std::uint16_t> changed;
  // True on the first call after install or resume: draw every cell.
  bool full = false;
  bool cursorVisible = false;
  int cursorRow = 1;  // 1-based screen position of the text cursor
  int cursorCol = 1;
};

class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;

  // Show the display. Called before every key wait and, during long work, at most about
  // every 1/30 s; only `changed` cells need drawing unless `full`.
  virtual void present(const Presentation&) {}
  // Put what the last present() drew on the terminal now, even inside the refresh interval
  // (before work that waits for no key).
  virtual void showNow() {}

  // The next key code (keys.hpp), waiting at most `timeout` hundredths of a second
  // (negative = no limit). Returns key::None when the time ran out.
  virtual int readKey(int /*timeout*/) { return key::Escape; }
  // A key can be read without waiting.
  virtual bool keyWaiting() { return false; }

  // A tone of `frequency` Hz for `duration` hundredths of a second; frequency 0 is a silent
  // pause of that duration. A pause returns after about `duration`, never much later; a tone
  // need not wait for its sound to end (the terminal backend returns at once).
  virtual void tone(int /*frequency*/, int /*duration*/) {}
  // The standard short warning beep.
  virtual void beep() {}
  // A tone asked for while tones are not audible (SetTonesAudible): nothing to sound.
  virtual void mutedTone(int /*frequency*/, int /*duration*/) {}

  // Give the terminal back around a child command, and take it again (a full present follows).
  virtual void suspend() {}
  virtual void resume() {}

  // Local time in hundredths of a second since midnight, plus 1.
  virtual std::int32_t now() { return systemClockNow(); }
  // Memory available to the process in bytes.
  virtual std::int64_t freeMemory() { return systemFreeMemory(); }

  // Run a command (argv[0] already a host path) and wait for it; returns its exit status, -1
  // when it could not be started. The default suspends, runs it as a child process, resumes.
  // `commandLine` is the line as the caller gave it, for backends that record it.
  virtual int runCommand(const std::string& commandLine, const std::vector<std::string>& argv);
  // Run a command without suspending (RunCommandWatched); `watch`'s calls are the model's,
  // which shows the screen after each. The default runs spawnWatched with this backend's keys.
  virtual int runWatched(const std::string& commandLine, const std::vector<std::string>& argv,
                         const CommandWatch& watch);

  // Leave the program with `status` after the exit hooks have run and suspend() restored the
  // terminal. The default calls std::exit; the headless backend throws ProgramEnded instead.
  [[noreturn]] virtual void exitProgram(int status);

  // The operating-system side, shared by the real backends.
  static std::int32_t systemClockNow();
  static std::int64_t systemFreeMemory();
  // fork + exec of argv, waiting for the child; a file that is not executable runs as
  // "sh FILE ARGS". Returns the exit status (128 + signal when killed), -1 if not started.
  static int spawnAndWait(const std::vector<std::string>& argv);
  // fork + exec of argv as in spawnAndWait, in a process group of its own, with standard input
  // from /dev/null, output and errors into the host file `logPath` (or /dev/null), and a pipe
  // as its status channel; while it runs, keys come from readKey of `keys`.
  static int spawnWatched(const std::vector<std::string>& argv, const std::string& logPath,
                          const CommandWatch& watch, ScreenBackend& keys);
};

// Make `backend` the one the screen runtime uses, resetting the runtime: no windows, no
// fields, no alerts, no idle task, no colour map, text colours 7 on 0, an empty display.
void InstallScreenBackend(std::unique_ptr<ScreenBackend> backend);
// The installed backend; a do-nothing one (every key Escape, clock from the system) until one
// is installed, so a run without a terminal ends instead of hanging.
ScreenBackend& CurrentScreenBackend();

// The display as the model holds it (attributes before the colour map) and as it is shown.
const CellGrid& DisplayCells();
CellGrid ShownCells();

}  // namespace talvorin
