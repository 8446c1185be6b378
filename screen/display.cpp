// The display and its presentation: the runtime's state, the cells of windows, handing changed
// cells to the backend after every drawing (the backend paces the terminal), and installing a
// backend.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/program_state.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "screen/screen_internal.hpp"

namespace talvorin {

namespace detail {

namespace {

// Nothing shown, every key Escape: the defaults of the seam.
class NullBackend final : public ScreenBackend {};

}  // namespace

std::unique_ptr<ScreenBackend> makeNullBackend() { return std::make_unique<NullBackend>(); }

bool runtimeGone = false;

Runtime& rt() {
  static struct Holder {
    Runtime r;
    ~Holder() { runtimeGone = true; }
  } holder;
  return holder.r;
}

std::int64_t tick() {
  Runtime& R = rt();
  const std::int32_t n = R.backend->now();
  if (!R.clockStarted) {
    R.clockStarted = true;
  } else {
    R.mono += ((std::int64_t{n} - R.lastNow) % kDay + kDay) % kDay;
  }
  R.lastNow = n;
  return R.mono;
}

Attr mapAttr(Attr a) {
  const auto& map = rt().colorMap;
  if (!map) return a;
  const int fg = (*map)[a & 15] & 15;
  const int bg = (*map)[16 + ((a >> 4) & 7)] & 7;
  // A monochrome table (black, white and bright white) can give text the colour of its
  // background (black on cyan becomes black on black): text that could be read before stays
  // readable, black on light grey.
  if (fg == bg && (bg == 0 || bg == 7) && (a & 15) != ((a >> 4) & 7)) {
    return static_cast<Attr>((a & 0x80) | 0x70);
  }
  return static_cast<Attr>((a & 0x80) | (bg << 4) | fg);
}

int topLevel() { return static_cast<int>(rt().stack.size()) - 1; }

int drawLevel() { return rt().drawTarget ? *rt().drawTarget : topLevel(); }

// The cell that window `level` sees at screen (r, c), 0-based: the display, or the saved
// cells of the lowest later window that covers it.
Cell& cellFor(int level, int r, int c) {
  Runtime& R = rt();
  for (std::size_t k = static_cast<std::size_t>(level + 1); k < R.stack.size(); ++k) {
    Level& L = R.stack[k];
    if (L.covers(r, c)) {
      return L.under[static_cast<std::size_t>((r - L.top) * L.width + (c - L.left))];
    }
  }
  R.rowDirty[static_cast<std::size_t>(r)] = true;
  return R.display[static_cast<std::size_t>(r * kScreenCols + c)];
}

Origin originOf(int level) {
  if (level < 0) return {0, 0, kScreenRows, kScreenCols};
  const Window::Impl& w = *rt().stack[static_cast<std::size_t>(level)].win;
  return {w.row - 1, w.col - 1, w.rows, w.cols};
}

// Window-relative 1-based (row, col) to a cell, or nullptr when outside the window or display.
Cell* windowCell(int level, int row, int col) {
  const Origin o = originOf(level);
  if (row < 1 || col < 1 || row > o.rows || col > o.cols) return nullptr;
  const int r = o.row0 + row - 1;
  const int c = o.col0 + col - 1;
  if (r < 0 || c < 0 || r >= kScreenRows || c >= kScreenCols) return nullptr;
  return &cellFor(level, r, c);
}

void put(int level, int row, int col, unsigned char ch, std::optional<Attr> attr) {
  if (Cell* cell = windowCell(level, row, col)) {
    cell->ch = ch;
    if (attr) cell->attr = *attr;
  }
}

void putText(int level, int row, int col, std::string_view s, std::optional<Attr> attr) {
  // As put() for each character, with the window's place and what covers it found once: a run
  // writes two lines of text for every line it places.
  const Origin o = originOf(level);
  const int r = o.row0 + row - 1;
  if (row < 1 || row > o.rows || r < 0 || r >= kScreenRows) return;
  Runtime& R = rt();
  const bool uncovered = static_cast<std::size_t>(level + 1) >= R.stack.size();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int wc = col + static_cast<int>(i);
    const int c = o.col0 + wc - 1;
    if (wc < 1 || wc > o.cols || c < 0 || c >= kScreenCols) continue;
    Cell* cell = nullptr;
    if (uncovered) {
      R.rowDirty[static_cast<std::size_t>(r)] = true;
      cell = &R.display[static_cast<std::size_t>(r * kScreenCols + c)];
    } else {
      cell = &cellFor(level, r, c);
    }
    cell->ch = static_cast<unsigned char>(s[i]);
    if (attr) cell->attr = *attr;
  }
}

void fillRect(int level, int row, int col, int rows, int cols, std::optional<unsigned char> ch,
              std::optional<Attr> attr) {
  for (int r = row; r < row + rows; ++r) {
    for (int c = col; c < col + cols; ++c) {
      if (Cell* cell = windowCell(level, r, c)) {
        if (ch) cell->ch = *ch;
        if (attr) cell->attr = *attr;
      }
    }
  }
}

void drawFrame(int level, int row, int col, int rows, int cols, Attr attr, Frame style) {
  if (rows < 1 || cols < 1) return;
  const bool dbl = style == Frame::Double;
  const unsigned char h = dbl ? 0xCD : 0xC4, v = dbl ? 0xBA : 0xB3;
  const unsigned char tl = dbl ? 0xC9 : 0xDA, tr = dbl ? 0xBB : 0xBF;
  const unsigned char bl = dbl ? 0xC8 : 0xC0, br = dbl ? 0xBC : 0xD9;
  const int last = row + rows - 1, right = col + cols - 1;
  for (int c = col + 1; c < right; ++c) {
    put(level, row, c, h, attr);
    put(level, last, c, h, attr);
  }
  for (int r = row + 1; r < last; ++r) {
    put(level, r, col, v, attr);
    put(level, r, right, v, attr);
  }
  put(level, row, col, tl, attr);
  put(level, row, right, tr, attr);
  put(level, last, col, bl, attr);
  put(level, last, right, br, attr);
}

void present() {
  Runtime& R = rt();
  const auto now = std::chrono::steady_clock::now();
  const bool everything = R.fullNext || R.allDirty;
  bool written = everything;
  for (bool d : R.rowDirty) written = written || d;
  const bool cursorSame = R.cursorOn == R.lastCursorOn && R.cursorRow == R.lastCursorRow &&
                          R.cursorCol == R.lastCursorCol;
  // Nothing new to show (a tone after a step that drew nothing): the backend still hears from
  // us once per refresh interval, so anything it held back during long work gets out.
  if (!written && cursorSame && now - R.lastPresent < kRefreshInterval) return;
  R.lastCursorOn = R.cursorOn;
  R.lastCursorRow = R.cursorRow;
  R.lastCursorCol = R.cursorCol;
  R.changed.clear();
  for (int r = 0; r < kScreenRows; ++r) {
    if (!everything && !R.rowDirty[static_cast<std::size_t>(r)]) continue;
    R.rowDirty[static_cast<std::size_t>(r)] = false;
    for (int c = 0; c < kScreenCols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * kScreenCols + c);
      Cell shown = R.display[i];
      if (R.colorMap) shown.attr = mapAttr(shown.attr);
      if (R.fullNext || shown != R.lastShown[i]) {
        R.lastShown[i] = shown;
        R.changed.push_back(static_cast<std::uint16_t>(i));
      }
    }
  }
  R.allDirty = false;
  Presentation p{R.lastShown, R.changed, R.fullNext, R.cursorOn, R.cursorRow, R.cursorCol};
  R.fullNext = false;
  R.lastPresent = now;
  R.backend->present(p);
}

// Used by RunCommand: show the screen before the child runs, redraw it fully afterwards.
void presentNow() { present(); }
void repaintAll() {
  rt().fullNext = true;
  present();
}

}  // namespace detail

using namespace detail;

void InstallScreenBackend(std::unique_ptr<ScreenBackend> backend) {
  Runtime& R = rt();
  for (Level& L : R.stack) L.win->open = false;
  R.stack.clear();
  R.noBackend = !backend;
  R.backend = backend ? std::move(backend) : makeNullBackend();
  R.display.fill(Cell{});
  R.lastShown.fill(Cell{});
  R.allDirty = true;
  R.fullNext = true;
  R.lastPresent = {};
  R.drawTarget.reset();
  R.keyCode = 0;
  R.colorMap.reset();
  R.idle.reset();
  R.afterShown.reset();
  R.betweenKeys = nullptr;
  R.inIdle = false;
  R.help = nullptr;
  R.inHelp = false;
  R.cursorOn = false;
  R.baseTextAttr = 0x07;
  R.exitHooks.clear();
  R.mono = 0;
  R.clockStarted = false;
}

ScreenBackend& CurrentScreenBackend() { return *rt().backend; }

const CellGrid& DisplayCells() { return rt().display; }

CellGrid ShownCells() {
  CellGrid shown = rt().display;
  for (Cell& c : shown) c.attr = mapAttr(c.attr);
  return shown;
}

void ShowNow() {
  present();
  rt().backend->showNow();
}

namespace {
// The runtime as at program start: no window, no idle task, no colour map, nothing shown.
const ProgramStateReset kReset(10, +[] { InstallScreenBackend(nullptr); });
}  // namespace

}  // namespace talvorin
