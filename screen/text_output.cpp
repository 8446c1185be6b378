// Text output outside fields, text colours, the colour map, tones, the idle procedure's
// registration, exit hooks and the fatal stop.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "screen/screen_internal.hpp"

namespace talvorin {

using namespace detail;

namespace {
// Draws text outside fields and holds smaller runtime services: colours, tones, idle procedures,
// exit hooks and the fatal stop. The drawing calls ask drawLevel for their target, take that
// level's text attribute, change cells and then present. A level below 0 is the bare screen, whose
// attribute lives in the runtime instead of a stack entry. The colour setters change state without
// presenting: text colours apply to later writing, and a new colour map marks the whole display
// for the next present.
Attr textAttrOf(int level) {
  return level < 0 ? rt().baseTextAttr : rt().stack[static_cast<std::size_t>(level)].textAttr;
}
}  // namespace

void ShowText(int row, int col, std::string_view cp437) {
  const int level = drawLevel();
  putText(level, row, col, cp437, textAttrOf(level));
  present();
}

void ClearArea() {
  const int level = drawLevel();
  const Origin o = originOf(level);
  fillRect(level, 1, 1, o.rows, o.cols, ' ', textAttrOf(level));
  present();
}

void ClearArea(int row, int col, int rows, int cols) {
  const int level = drawLevel();
  fillRect(level, row, col, rows, cols, ' ', textAttrOf(level));
  present();
}

void ScrollArea(int row, int col, int rows, int cols, int n) {
  const int level = drawLevel();
  const Attr blank = textAttrOf(level);
  if (rows <= 0 || cols <= 0 || n == 0) return;
  // A position for which windowCell has no cell reads as a default Cell, and setAt drops writes to
  // it.
  auto cellAt = [&](int r, int c) -> Cell {
    const Cell* p = windowCell(level, r, c);
    return p ? *p : Cell{};
  };
  auto setAt = [&](int r, int c, Cell v) {
    if (Cell* p = windowCell(level, r, c)) *p = v;
  };
  // Moving up walks the rows from the top, so a source row is read before it is overwritten. With
  // row 5, rows 4 and n 1, row 5 takes 6, 6 takes 7, 7 takes 8, and row 8 goes blank.
  if (n > 0) {
    for (int r = row; r < row + rows; ++r) {
      for (int c = col; c < col + cols; ++c) {
        setAt(r, c, r + n < row + rows ? cellAt(r + n, c) : Cell{' ', blank});
      }
    }
  } else {
    // A negative n moves the contents down, so the walk starts at the bottom for the same reason.
    // A shift of the full height or more leaves just blanks.
    const int m = -n;
    for (int r = row + rows - 1; r >= row; --r) {
      for (int c = col; c < col + cols; ++c) {
        setAt(r, c, r - m >= row ? cellAt(r - m, c) : Cell{' ', blank});
      }
    }
  }
  present();
}

namespace {
// Reads one int of a top-window field through a member pointer; 0 means that no window is open or
// that n names no field.
int fieldMeasure(int n, int FieldDef::*member) {
  Level* L = top();
  const FieldDef* f = L ? fieldOf(*L, n) : nullptr;
  return f ? f->*member : 0;
}
}  // namespace

int FieldRow(int n) { return fieldMeasure(n, &FieldDef::row); }
int FieldCol(int n) { return fieldMeasure(n, &FieldDef::col); }
int FieldRows(int n) { return fieldMeasure(n, &FieldDef::rows); }
int FieldCols(int n) { return fieldMeasure(n, &FieldDef::cols); }

void SetTextColors(int foreground, int background) {
  // Background goes into the high four bits and foreground into the low four: 15 on 4 gives 0x4F.
  const Attr a = static_cast<Attr>(((background & 15) << 4) | (foreground & 15));
  const int level = drawLevel();
  if (level < 0) {
    rt().baseTextAttr = a;
  } else {
    rt().stack[static_cast<std::size_t>(level)].textAttr = a;
  }
}

void SetTextColors() {
  const int level = drawLevel();
  if (level < 0) {
    rt().baseTextAttr = 0x07;
  } else {
    Level& L = rt().stack[static_cast<std::size_t>(level)];
    L.textAttr = L.win->attr;
  }
}

void SetColorMap(const std::array<std::uint8_t, 32>& map) {
  rt().colorMap = map;
  rt().allDirty = true;
}
void SetColorMap() {
  rt().colorMap.reset();
  rt().allDirty = true;
}

void PlayTone(int frequency, int duration) {
  present();
  if (frequency > 0 && !rt().tonesAudible) {
    rt().backend->mutedTone(frequency, std::max(duration, 0));
    return;
  }
  rt().backend->tone(std::max(frequency, 0), std::max(duration, 0));
}

void SetTonesAudible(bool audible) { rt().tonesAudible = audible; }
bool TonesAudible() { return rt().tonesAudible; }

void PlayTone() {
  present();
  rt().backend->beep();
}

void RegisterIdle(std::function<void()> proc, double seconds) {
  Runtime& R = rt();
  if (!proc) {
    R.idle.reset();
    return;
  }
  Idle idle;
  idle.proc = std::move(proc);
  // Seconds become hundredths, rounded to the nearest: 0.33 gives 33. A value such as 0.004 rounds
  // to 0 and is raised to 1, so the period stays positive.
  idle.period = std::max<std::int64_t>(1, static_cast<std::int64_t>(seconds * 100.0 + 0.5));
  idle.level = topLevel();
  idle.due = tick();  // first run at the first wait
  R.idle = std::move(idle);
}

void SetHelpHandler(std::function<void()> handler) { rt().help = std::move(handler); }

void ShowHelpWindow(std::string_view title, const std::vector<std::string>& lines) {
  // Drawn straight on the display and taken away again, not as a window: help may open at any
  // wait for a key, also while a field of the window on top is being edited.
  constexpr Attr kHelpAttr = 0x3F;  // bright white on cyan: unlike every screen's own windows
  constexpr Attr kTitle = 0x3E;     // yellow on cyan
  Runtime& R = rt();
  const std::size_t shown = std::min<std::size_t>(lines.size(), 19);
  std::size_t width = title.size() + 4;
  for (std::size_t i = 0; i < shown; ++i) width = std::max(width, lines[i].size());
  width = std::min<std::size_t>(std::max<std::size_t>(width, 28), 70);
  const int cols = static_cast<int>(width) + 4;
  const int rows = static_cast<int>(shown) + 3;
  const int top = std::max(1, (kScreenRows - rows) / 2 + 1);
  const int left = (kScreenCols - cols) / 2 + 1;
  const CellGrid saved = R.display;
  auto put = [&](int row, int col, unsigned char ch, Attr attr) {
    Cell& c = R.display[static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1))];
    c.ch = ch;
    c.attr = mapAttr(attr);
  };
  auto putText = [&](int row, int col, std::string_view text, Attr attr) {
    for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) <= left + cols - 2; ++i) {
      put(row, col + static_cast<int>(i), static_cast<unsigned char>(text[i]), attr);
    }
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const bool topRow = r == 0, bottom = r == rows - 1, leftCol = c == 0, rightCol = c == cols - 1;
      unsigned char ch = ' ';
      if ((topRow || bottom) && (leftCol || rightCol)) {
        ch = topRow ? (leftCol ? 0xC9 : 0xBB) : (leftCol ? 0xC8 : 0xBC);
      } else if (topRow || bottom) {
        ch = 0xCD;
      } else if (leftCol || rightCol) {
        ch = 0xBA;
      }
      put(top + r, left + c, ch, kHelpAttr);
    }
  }
  const std::string head = " " + std::string(title.substr(0, width - 2)) + " ";
  putText(top, left + (cols - static_cast<int>(head.size())) / 2, head, kTitle);
  for (std::size_t i = 0; i < shown; ++i) {
    putText(top + 1 + static_cast<int>(i), left + 2, std::string_view(lines[i]).substr(0, width), kHelpAttr);
  }
  const std::string_view foot = " Any key closes this help ";
  putText(top + rows - 1, left + (cols - static_cast<int>(foot.size())) / 2, foot, kTitle);
  // The screen beneath comes back however the wait ends.
  struct Restore {
    Runtime& R;
    const CellGrid& saved;
    bool cursor;
    ~Restore() {
      R.display = saved;
      R.cursorOn = cursor;
      R.allDirty = true;
    }
  } restore{R, saved, R.cursorOn};
  R.cursorOn = false;
  R.allDirty = true;
  int k = key::None;
  while (k == key::None) {
    present();
    k = R.backend->readKey(-1);
  }
}

void AfterShown(std::function<void()> proc) {
  Runtime& R = rt();
  // There is one slot, so a new request replaces the earlier one, and an empty procedure just
  // cancels it.
  R.afterShown.reset();
  if (!proc) return;
  Idle once;
  once.proc = std::move(proc);
  once.level = topLevel();
  R.afterShown = std::move(once);
}

void WorkBetweenKeys(std::function<bool()> slice) {
  Runtime& R = rt();
  R.betweenKeys = std::move(slice);
  // Registered from work that draws on a window beneath the top one (an idle procedure, an
  // after-shown call), it belongs to that window.
  R.betweenKeysLevel = R.inIdle && R.drawTarget ? *R.drawTarget : topLevel();
  ++R.betweenKeysMade;
}

void AddExitHook(std::function<void()> hook) {
  if (hook) rt().exitHooks.push_back(std::move(hook));
}

namespace {

// Breaks a message into lines of at most `width`, at blanks where possible.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    if (text.size() <= width) {
      lines.emplace_back(text);
      break;
    }
    // Prefer the start of a run of padding blanks, so a padded path ends its line.
    std::size_t cut = text.substr(0, width + 1).find("  ");
    // A double blank in the first third would leave the line too short, so the last blank that
    // fits is taken instead; with width 72 that means a cut below 24. A word longer than the line
    // is split at width.
    if (cut == std::string_view::npos || cut < width / 3) cut = text.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = width;
    lines.emplace_back(trimRight(text.substr(0, cut)));
    text = trimLeft(text.substr(cut));
  }
  return lines;
}

[[noreturn]] void endProgram(int status) {
  Runtime& R = rt();
  // The hooks are moved out before they run, so one that ends the program again does not start the
  // same list twice. They run newest first.
  std::vector<std::function<void()>> hooks = std::move(R.exitHooks);
  R.exitHooks.clear();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  R.backend->suspend();
  R.backend->exitProgram(status);
  std::abort();  // exitProgram does not return
}

}  // namespace

void FatalStop(std::string_view message) {
  if (rt().noBackend) {
    // Without a screen nobody can decline: say why on standard error and end.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    endProgram(1);
  }
  constexpr int kWidth = 76;
  std::vector<std::string> lines = wrap(message, kWidth - 4);
  if (lines.size() > 4) lines.resize(4);
  // The six extra rows hold the frame, spacing and question. Two lines give 8 rows: text on 3 and
  // 4, the question on 6, the frame on 1 and 8.
  const int rows = static_cast<int>(lines.size()) + 6;
  Window w(rows, kWidth, (kScreenRows - rows) / 2 + 1, (kScreenCols - kWidth) / 2 + 1, 0x4F);
  w.frame(1, 1, rows, kWidth, 0x4F).text(1, 3, " PROGRAM STOPPED ", Attr{0x0E});
  for (std::size_t i = 0; i < lines.size(); ++i) w.text(3 + static_cast<int>(i), 3, lines[i]);
  w.text(rows - 2, 3, "End the program now? Press Y to end, N to go on.", Attr{0x4E});
  OpenScreen(w);
  for (;;) {
    const int k = waitKey();
    rt().keyCode = k;
    if (k == 'Y' || k == 'y') {
      // std::exit destroys no local objects, so the window is closed by hand, before the exit
      // hooks run.
      CloseScreen();
      endProgram(1);
    }
    // Declining returns to the caller, so code after a FatalStop must be ready to go on.
    if (k == 'N' || k == 'n' || k == key::Escape) break;
    rt().backend->beep();
  }
  CloseScreen();
}

std::int32_t ClockNow() { return rt().backend->now(); }

std::int64_t FreeMemory() { return rt().backend->freeMemory(); }

}  // namespace talvorin
