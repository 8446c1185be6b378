/*
 * Keeps a stack of text windows over one grid of character cells, runs their fields against
 * incoming keys and sends changed cells to a replaceable backend. Opening a window saves the cells
 * beneath it, then draws its decorations and its fields; AcceptField then handles one field per
 * call, and closing puts the saved cells back. Drawing marks rows dirty, and present() compares
 * those rows with what was last sent. State lives in one Runtime reached through rt(), which
 * InstallScreenBackend resets, so a backend has to be installed before windows are opened on it.
 */
#include "screen/screen.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "screen/screen_backend.hpp"
#include "screen/screen_internal.hpp"

namespace talvorin {

namespace {

// Modulus for clock differences in tick(), so a reading that drops back to a small number at
// midnight still counts as a step forward.
constexpr std::int64_t kDay = 8640000;  // hundredths of a second in a day
// Long work is shown at most this often (real time), so per-character progress stays cheap.
constexpr auto kRefreshInterval = std::chrono::milliseconds(33);

// Paint writes blanks with an attribute, Colour changes the attribute and leaves the characters,
// Fill writes a given character. OpenScreen replays decorations in the order they were added, so
// later ones lie over earlier ones.
enum class DecoKind { Paint, Colour, Fill, FrameBox, Text };

// One record serves all kinds, so some members mean nothing for some of them. With hasAttr false a
// text keeps the colours already in its cells, for example those of a Paint added before it.
struct Deco {
  DecoKind kind;
  int row, col, rows, cols;
  unsigned char ch;
  Attr attr;
  bool hasAttr;
  Frame style;
  std::string text;
};

// Step and Bar complete without a key and Display is passed over by navigation; the others wait in
// interact(). Run-through passes the waiting kinds too, except Menu and List, where it stops.
enum class FieldKind { Step, Bar, Entry, Number, Pause, Choice, Menu, List, Display };

// Definition and live state of a field together. The number pointer refers to the caller's own
// variable, which has to outlive the use of the window; buffer holds what is typed until
// storeField copies it there.
struct FieldDef {
  FieldKind kind = FieldKind::Step;
  int row = 1, col = 1, rows = 1, cols = 1;
  Attr attr = 0x07;
  Attr editAttr = 0x07;
  bool hasAttr = true;
  ValueFn value;
  TextRef text{nullptr, 0};
  Decimal2* number = nullptr;
  std::string prompt;
  std::string choices;
  std::vector<std::string> items;
  Attr barAttr = 0x70;
  // State while the window is open.
  std::string buffer;
  int menuItem = 1;
  int listRow = 1;
};

// Step and Bar count as visitable although they take no key: AcceptField returns them as completed
// fields, which gives the caller a place to act between entries.
bool visitable(const FieldDef& f) { return f.kind != FieldKind::Display; }

// A null backend for runs without a terminal: nothing shown, every key Escape.
class NullBackend final : public ScreenBackend {
 public:
  void present(const Presentation&) override {}
  // A real key code ends waitKey at once; key::None would make it loop for ever.
  int readKey(int) override { return key::Escape; }
  bool keyWaiting() override { return false; }
  void tone(int, int) override {}
  void beep() override {}
  void suspend() override {}
  void resume() override {}
  std::int32_t now() override { return systemClockNow(); }
};

}  // namespace

// Position is 1-based and is kept as requested, even where the window reaches past the display;
// the clipped rectangle is kept in Level. A field's number is its index in fields plus one.
struct Window::Impl {
  int rows = kScreenRows, cols = kScreenCols, row = 1, col = 1;
  Attr attr = 0x07;
  std::vector<Deco> decos;
  std::vector<FieldDef> fields;
  Window* owner = nullptr;
  bool open = false;
};

namespace {

// One open window and its field state.
struct Level {
  // Not owned. The Window destructor closes this level before its Impl goes away, and closeTop
  // still writes through this pointer.
  Window::Impl* win = nullptr;
  std::vector<Cell> under;  // what the window covers, restored when it closes
  int top = 0, left = 0, height = 0, width = 0;  // clipped screen rectangle, 0-based
  int current = 0;        // field that AcceptField works on next
  int lastField = 0;      // field just completed, or current when an alert ended the wait
  int lastMenuChoice = 0;
  // Set by SelectRemainingFields. It ends at a menu or list, after the last field, or when a field
  // is selected explicitly.
  bool runThrough = false;
  std::vector<int> alerts;
  // Colour for ShowText, ClearArea and the lines ScrollArea blanks. It starts as the window's
  // attribute and SetTextColors changes it for this level alone.
  Attr textAttr = 0x07;
  // The bottom and right edges are exclusive, so a window clipped to zero height or width covers
  // nothing.
  bool covers(int r, int c) const {
    return r >= top && r < top + height && c >= left && c < left + width;
  }
};

// Both period and due are in hundredths of a second; due is on the scale of tick(), not of the
// clock, so midnight does not disturb it.
struct Idle {
  std::function<void()> proc;
  std::int64_t period = 33;
  int level = -1;  // window index on the stack when registered (-1 = none open)
  std::int64_t due = 0;
};

struct Runtime {
  std::unique_ptr<ScreenBackend> backend = std::make_unique<NullBackend>();
  bool noBackend = true;  // nobody can answer a question on the null backend
  CellGrid display{};
  // What the backend was last sent, with the colour map already applied, whereas display holds the
  // unmapped attributes.
  CellGrid lastShown{};
  // Rows written since the last present(), so a present looks only at what may have changed
  // (a progress count, not the whole display); allDirty: every row (colour map changed).
  std::array<bool, kScreenRows> rowDirty{};
  bool allDirty = true;
  bool lastCursorOn = false;
  int lastCursorRow = 0, lastCursorCol = 0;
  std::vector<std::uint16_t> changed;
  // Stronger than allDirty: allDirty only makes present() compare every row, while this sends
  // every cell whether or not it differs.
  bool fullNext = true;
  std::chrono::steady_clock::time_point lastPresent{};
  std::vector<Level> stack;
  std::optional<int> drawTarget;  // level the idle procedure draws on
  int keyCode = 0;
  std::optional<std::array<std::uint8_t, 32>> colorMap;
  std::optional<Idle> idle;
  // Keeps the idle procedure from being started again by a wait for a key inside itself.
  bool inIdle = false;
  bool cursorOn = false;
  int cursorRow = 1, cursorCol = 1;
  Attr baseTextAttr = 0x07;
  std::vector<std::function<void()>> exitHooks;
  std::int64_t mono = 0;  // hundredths since install, from the backend clock
  std::int32_t lastNow = 0;
  bool clockStarted = false;
};

// Set once the runtime is destroyed at program exit, so windows that outlive it (statics)
// do not touch it.
bool runtimeGone = false;

// The runtime is built on first use, so static windows elsewhere can rely on it. The Holder
// destructor body runs before its member is destroyed, so runtimeGone is already set while the
// runtime is being taken down.
Runtime& rt() {
  static struct Holder {
    Runtime r;
    ~Holder() { runtimeGone = true; }
  } holder;
  return holder.r;
}

// Turns the clock of the day into a count that only grows. Going from 8639990 to 10 is a
// difference of -8639980; adding kDay gives 20 hundredths. The first call only records the
// starting point. Whole days cancel out, so the steps between calls have to be shorter than a day.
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

// The map holds foregrounds at 0 to 15 and backgrounds from 16 on, and bit 7 passes through
// unchanged. With map[14] = 15 and map[17] = 4, attribute 0x1E becomes 0x4F.
Attr mapAttr(Attr a) {
  const auto& map = rt().colorMap;
  if (!map) return a;
  const int fg = (*map)[a & 15] & 15;
  const int bg = (*map)[16 + ((a >> 4) & 7)] & 7;
  return static_cast<Attr>((a & 0x80) | (bg << 4) | fg);
}

// ---- cells ------------------------------------------------------------------------------

int topLevel() { return static_cast<int>(rt().stack.size()) - 1; }

// While the idle procedure runs, its own window wins over the top one. A result of -1 stands for
// the bare display with no window.
int drawLevel() { return rt().drawTarget ? *rt().drawTarget : topLevel(); }

// The cell that window `level` sees at screen (r, c), 0-based: the display, or the saved
// cells of the lowest later window that covers it.
Cell& cellFor(int level, int r, int c) {
  Runtime& R = rt();
  // Searching upwards from the next level matters: the first window that covers the cell saved
  // what this level showed there, while higher ones saved the cells of windows in between. Text
  // written to a covered cell appears when that window closes.
  for (std::size_t k = static_cast<std::size_t>(level + 1); k < R.stack.size(); ++k) {
    Level& L = R.stack[k];
    if (L.covers(r, c)) {
      return L.under[static_cast<std::size_t>((r - L.top) * L.width + (c - L.left))];
    }
  }
  // Only the display itself needs the mark. A write into saved cells changes nothing on the
  // screen, and closeTop marks the rows when it copies them back.
  R.rowDirty[static_cast<std::size_t>(r)] = true;
  return R.display[static_cast<std::size_t>(r * kScreenCols + c)];
}

struct Origin {
  int row0, col0, rows, cols;  // 0-based screen corner; size in window units
};

// The origin is not clipped, so it can be negative or leave part of the window outside the
// display; windowCell does the checking.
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
  // A cell can be inside the window and still off the display: row 3 of a window placed at screen
  // row 24 gives r = 25, one past the last of 25 rows.
  if (r < 0 || c < 0 || r >= kScreenRows || c >= kScreenCols) return nullptr;
  return &cellFor(level, r, c);
}

// Positions outside the window or display are dropped silently, so callers need not clip. Without
// an attribute the cell keeps its colour.
void put(int level, int row, int col, unsigned char ch, std::optional<Attr> attr) {
  if (Cell* cell = windowCell(level, row, col)) {
    cell->ch = ch;
    if (attr) cell->attr = *attr;
  }
}

// Each byte takes one cell and nothing wraps, so text that runs past the right edge is cut off
// there.
void putText(int level, int row, int col, std::string_view s, std::optional<Attr> attr) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    put(level, row, col + static_cast<int>(i), static_cast<unsigned char>(s[i]), attr);
  }
}

// Character and attribute are independent, and whichever is missing is left alone. List bars and
// Colour decorations use this to recolour text without erasing it.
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

// The characters are CP437 box-drawing codes. The corners are written last, top before bottom, so
// a frame of a single row ends up with the bottom corners.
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

// ---- presenting -------------------------------------------------------------------------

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
    // Skipping unmarked rows is right only while every write to display marks its row, as cellFor
    // and closeTop do, or sets allDirty. Code that writes to display directly has to do the same.
    if (!everything && !R.rowDirty[static_cast<std::size_t>(r)]) continue;
    R.rowDirty[static_cast<std::size_t>(r)] = false;
    for (int c = 0; c < kScreenCols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * kScreenCols + c);
      Cell shown = R.display[i];
      if (R.colorMap) shown.attr = mapAttr(shown.attr);
      // The comparison is made after mapping, so two attributes that map to the same colour cause
      // no output.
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

// Limits output by real time, not by the backend clock. Drawing held back here stays marked dirty
// and goes out with a later present(), at the latest when waitKey asks for a key.
void maybePresent() {
  if (std::chrono::steady_clock::now() - rt().lastPresent >= kRefreshInterval) present();
}

// ---- waiting for keys -------------------------------------------------------------------

bool idleApplies() {
  const Runtime& R = rt();
  return R.idle && !R.inIdle && topLevel() >= R.idle->level;
}

// Runs the procedure with drawing redirected to the window it was registered on, even when others
// lie above. The guard restores the draw target and clears inIdle even if the procedure throws, as
// a wait on the headless backend can.
void runIdle() {
  Runtime& R = rt();
  struct Restore {
    std::optional<int> target;
    ~Restore() {
      rt().drawTarget = target;
      rt().inIdle = false;
    }
  } restore{R.drawTarget};
  R.inIdle = true;
  R.drawTarget = R.idle->level;
  const std::function<void()> proc = R.idle->proc;  // the procedure may register another
  proc();
}

// Waits for a key, running the idle procedure whenever it is due.
int waitKey() {
  Runtime& R = rt();
  for (;;) {
    int timeout = -1;
    if (idleApplies()) {
      const std::int64_t t = tick();
      if (t >= R.idle->due) {
        runIdle();
        // The procedure may have removed its own registration, hence the test. The next run is
        // counted from the end of this one, so a slow procedure does not pile up runs: with period
        // 100 and an end at 530, it is due at 630.
        if (R.idle) R.idle->due = tick() + R.idle->period;
        continue;
      }
      // The wait ends just when the idle procedure is due; readKey then gives key::None and the
      // loop comes round to run it. Without an idle procedure the timeout stays -1.
      timeout = static_cast<int>(R.idle->due - t);
    }
    present();
    const int k = R.backend->readKey(timeout);
    if (k != key::None) return k;
  }
}

// ---- fields -----------------------------------------------------------------------------

Level* top() { return rt().stack.empty() ? nullptr : &rt().stack.back(); }

// Field numbers start at 1, so 0, which stands for no field elsewhere, gives nullptr like any
// number out of range.
FieldDef* fieldOf(Level& L, int n) {
  if (n < 1 || n > static_cast<int>(L.win->fields.size())) return nullptr;
  return &L.win->fields[static_cast<std::size_t>(n - 1)];
}

// The search includes from itself and gives 0 when nothing is left, whereas previousVisitable
// starts one below its argument.
int nextVisitable(const Level& L, int from) {
  const auto& F = L.win->fields;
  for (int n = std::max(from, 1); n <= static_cast<int>(F.size()); ++n) {
    if (visitable(F[static_cast<std::size_t>(n - 1)])) return n;
  }
  return 0;
}

int previousVisitable(const Level& L, int before) {
  const auto& F = L.win->fields;
  for (int n = std::min(before - 1, static_cast<int>(F.size())); n >= 1; --n) {
    if (visitable(F[static_cast<std::size_t>(n - 1)])) return n;
  }
  return 0;
}

// Cuts or pads to exactly width cells: at width 4, "AB" becomes "AB" plus two blanks and "ABCDE"
// becomes "ABCD". The padding wipes the rest of a longer value drawn before. A negative width
// counts as 0.
std::string fit(std::string_view s, int width) {
  std::string out(s.substr(0, static_cast<std::size_t>(std::max(width, 0))));
  out.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return out;
}

std::optional<Attr> fieldAttr(const FieldDef& f) {
  if (f.hasAttr) return f.attr;
  return std::nullopt;
}

std::string valueText(const FieldDef& f) {
  switch (f.kind) {
    case FieldKind::Entry:
    case FieldKind::Choice:
      return std::string(f.text.view());
    case FieldKind::Number:
      return f.number->format(static_cast<std::size_t>(f.cols));
    default:
      return {};
  }
}

// Only colours are written; the rows' text has to be put there by the caller. The inner max keeps
// the upper bound of clamp from falling below 1 when the list has no rows.
void drawList(int level, FieldDef& f) {
  f.listRow = std::clamp(f.listRow, 1, std::max(f.rows, 1));
  for (int r = 0; r < f.rows; ++r) {
    fillRect(level, f.row + r, f.col, 1, f.cols, std::nullopt,
             r + 1 == f.listRow ? f.barAttr : f.attr);
  }
}

// Corrects menuItem before drawing, so SetMenuChoice may store any number. An empty menu is
// handled apart because clamp needs its lower bound not above its upper one.
void drawMenu(int level, FieldDef& f) {
  const int n = static_cast<int>(f.items.size());
  f.menuItem = n == 0 ? 1 : std::clamp(f.menuItem, 1, n);
  for (int i = 0; i < n; ++i) {
    putText(level, f.row + i, f.col, fit(f.items[static_cast<std::size_t>(i)], f.cols),
            i + 1 == f.menuItem ? f.barAttr : f.attr);
  }
}

// Draws a field from its state; `fromVariable` reloads the typed contents from the variable.
void drawField(int level, FieldDef& f, bool fromVariable) {
  switch (f.kind) {
    case FieldKind::Step:
      break;
    case FieldKind::Bar:
    case FieldKind::Display:
      // The value function is called on every draw, so the text follows the program's current
      // data; a field without one shows blanks.
      putText(level, f.row, f.col, fit(f.value ? f.value() : std::string(), f.cols), fieldAttr(f));
      break;
    case FieldKind::Entry:
    case FieldKind::Choice:
    case FieldKind::Number:
      // Without a reload the typed text survives, which run-through and Choice need when they
      // redraw after storing. Reloading discards whatever was typed and not stored.
      if (fromVariable) f.buffer = valueText(f);
      putText(level, f.row, f.col, fit(f.buffer, f.cols), f.attr);
      break;
    case FieldKind::Pause:
      putText(level, f.row, f.col, f.prompt, f.attr);
      break;
    case FieldKind::Menu:
      drawMenu(level, f);
      break;
    case FieldKind::List:
      drawList(level, f);
      break;
  }
}

// Copies the typed contents of an entry or choice field into its variable.
void storeField(FieldDef& f) {
  switch (f.kind) {
    case FieldKind::Entry:
    case FieldKind::Choice:
      f.text.assign(f.buffer);
      break;
    case FieldKind::Number:
      // Text that does not parse leaves both the variable and the buffer as they were. After a
      // successful store the buffer takes the formatted value, so callers redraw the field
      // afterwards.
      if (auto d = Decimal2::parse(f.buffer)) {
        *f.number = *d;
        f.buffer = f.number->format(static_cast<std::size_t>(f.cols));
      }
      break;
    default:
      break;
  }
}

bool alerted(const Level& L, int k) {
  return std::find(L.alerts.begin(), L.alerts.end(), k) != L.alerts.end();
}

// Records the finished field and moves on: with an entry at 1, a display at 2 and an entry at 3,
// completing 1 sets lastField to 1 and current to 3. After the last field current stays put, so a
// further AcceptField works on that field again; noticing the end is up to the caller.
Accepted complete(Level& L, int n) {
  L.lastField = n;
  if (FieldDef* f = fieldOf(L, n); f && f->kind == FieldKind::Menu) L.lastMenuChoice = f->menuItem;
  const int next = nextVisitable(L, n + 1);
  if (next != 0) {
    L.current = next;
  } else {
    L.current = n;
    L.runThrough = false;
  }
  return Accepted::Field;
}

// AcceptField turns these into movement: Completed goes forward, Alert stays on the field, Back
// goes to the previous visitable field.
enum class Outcome { Completed, Alert, Back };

// Checks single keys only. A sequence such as "1-2" gets through here and is judged by
// Decimal2::parse when the operator leaves the field.
bool numberKey(int k) { return (k >= '0' && k <= '9') || k == '-' || k == '.' || k == ' '; }

// Typing in a text or number entry. The first character typed replaces the value shown;
// editing keys change it in place.
Outcome editEntry(Level& L, int level, FieldDef& f) {
  Runtime& R = rt();
  const std::size_t width = static_cast<std::size_t>(f.cols);
  // Editing works on a copy without padding, so the cursor starts behind the last real character
  // and leaving with Escape can drop the changes.
  std::string buf(trimRight(f.kind == FieldKind::Number ? trimLeft(f.buffer) : f.buffer));
  std::size_t pos = buf.size();
  bool fresh = true;
  auto show = [&] {
    putText(level, f.row, f.col, fit(buf, f.cols), f.editAttr);
    R.cursorOn = true;
    const Origin o = originOf(level);
    R.cursorRow = o.row0 + f.row;
    // In a full field pos equals width; the cursor is then held on the last cell instead of one
    // past it, so width 8 and pos 8 give offset 7.
    R.cursorCol = o.col0 + f.col + static_cast<int>(std::min(pos, width - 1));
  };
  // Keeping the typing saves it in the buffer only, so after an alert the variable is still
  // unchanged until UpdateField or a later store. Otherwise the buffer is reloaded from the
  // variable.
  auto leave = [&](bool keepTyping) {
    R.cursorOn = false;
    if (keepTyping) {
      f.buffer = f.kind == FieldKind::Number ? std::string(buf) : fit(buf, f.cols);
    } else {
      f.buffer = valueText(f);
    }
    putText(level, f.row, f.col, fit(f.buffer, f.cols), f.attr);
  };
  for (;;) {
    show();
    const int k = waitKey();
    R.keyCode = k;
    // Alerts are tested before any other use of the key, so an alerted Enter or Escape ends the
    // wait without storing or backing up.
    if (alerted(L, k)) {
      leave(true);
      return Outcome::Alert;
    }
    if (k == key::Escape || k == key::ShiftTab || k == key::Up) {
      leave(false);
      return Outcome::Back;
    }
    if (k == key::Enter || k == key::Tab || k == key::Down) {
      if (f.kind == FieldKind::Number && !Decimal2::parse(buf)) {
        R.backend->beep();
        continue;
      }
      // The order matters: leave(true) moves the text into f.buffer, storeField reads it from
      // there and may reformat a number, and the last draw shows that form.
      leave(true);
      storeField(f);
      putText(level, f.row, f.col, fit(f.buffer, f.cols), f.attr);
      return Outcome::Completed;
    }
    if (key::isPrintable(k)) {
      if (f.kind == FieldKind::Number && !numberKey(k)) {
        R.backend->beep();
        continue;
      }
      if (fresh) {
        buf.clear();
        pos = 0;
      }
      fresh = false;
      // Inserts while there is room and overwrites once the field is full: in "ABCD" at width 4,
      // typing X at offset 1 gives "AXCD". At the end of a full field the character is dropped.
      if (buf.size() < width) {
        buf.insert(pos, 1, static_cast<char>(k));
        ++pos;
      } else if (pos < width) {
        buf[pos++] = static_cast<char>(k);
      }
      continue;
    }
    // Any key that gets this far, even one without effect here, ends the
    // replace-on-first-character state, so typing then adds to the value shown.
    fresh = false;
    switch (k) {
      case key::Left: if (pos > 0) --pos; break;
      case key::Right: if (pos < buf.size()) ++pos; break;
      case key::Home: pos = 0; break;
      case key::End: pos = buf.size(); break;
      case key::Backspace:
        if (pos > 0) buf.erase(--pos, 1);
        break;
      case key::Del:
        if (pos < buf.size()) buf.erase(pos, 1);
        break;
      default: break;
    }
  }
}

// Waits on one field until it completes, an alerted key arrives, or the operator backs up.
Outcome interact(Level& L, int level, FieldDef& f) {
  Runtime& R = rt();
  if (f.kind == FieldKind::Entry || f.kind == FieldKind::Number) return editEntry(L, level, f);
  R.cursorOn = false;
  for (;;) {
    // Redrawn on each round so the bar follows the last key before waitKey presents the screen.
    if (f.kind == FieldKind::Menu) drawMenu(level, f);
    if (f.kind == FieldKind::List) drawList(level, f);
    const int k = waitKey();
    R.keyCode = k;
    if (alerted(L, k)) return Outcome::Alert;
    if (k == key::Escape) {
      if (f.kind == FieldKind::Choice) drawField(level, f, true);
      return Outcome::Back;
    }
    switch (f.kind) {
      case FieldKind::Pause:
        return Outcome::Completed;
      case FieldKind::Choice: {
        if (k == key::Enter) return Outcome::Completed;
        if (k == key::ShiftTab || k == key::Up) {
          drawField(level, f, true);
          return Outcome::Back;
        }
        if (key::isPrintable(k)) {
          // Only codes below 128 are folded, so higher CP437 characters have to match exactly.
          const auto up = [](int c) { return c < 128 ? std::toupper(c) : c; };
          auto it = std::find_if(f.choices.begin(), f.choices.end(), [&](char c) {
            return up(static_cast<unsigned char>(c)) == up(k);
          });
          if (it != f.choices.end()) {
            // Stores the character as spelled in choices, not as typed: with choices "YN", a typed
            // y stores Y.
            f.buffer = fit(std::string(1, *it), f.cols);
            storeField(f);
            drawField(level, f, false);
            return Outcome::Completed;
          }
        }
        R.backend->beep();
        break;
      }
      case FieldKind::Menu: {
        const int n = static_cast<int>(f.items.size());
        if (k == key::Enter) return Outcome::Completed;
        if (n == 0) break;
        // The bar wraps at both ends: in a menu of three, Down on item 3 goes to 1 and Up on item
        // 1 goes to 3.
        if (k == key::Up) f.menuItem = f.menuItem > 1 ? f.menuItem - 1 : n;
        if (k == key::Down) f.menuItem = f.menuItem < n ? f.menuItem + 1 : 1;
        if (k == key::Home || k == key::PgUp) f.menuItem = 1;
        if (k == key::End || k == key::PgDn) f.menuItem = n;
        break;
      }
      case FieldKind::List:
        // Up on the first row and Down on the last complete the field like any key other than Up,
        // Down or Escape. The caller reads KeyCode to tell a request to scroll from a choice.
        if (k == key::Up && f.listRow > 1) {
          --f.listRow;
        } else if (k == key::Down && f.listRow < f.rows) {
          ++f.listRow;
        } else {
          return Outcome::Completed;
        }
        break;
      default:
        return Outcome::Completed;
    }
  }
}

// Each opening starts afresh: menus and lists return to their first row and typed contents are
// reloaded from the variables.
void resetLevelFields(Level& L, int level) {
  for (FieldDef& f : L.win->fields) {
    f.menuItem = 1;
    f.listRow = 1;
    drawField(level, f, true);
  }
}

// Copies the saved cells back before popping, because the level that holds them goes with the pop.
// The copy bypasses cellFor, so the rows are marked here.
void closeTop() {
  Runtime& R = rt();
  if (R.stack.empty()) return;
  Level& L = R.stack.back();
  for (int r = 0; r < L.height; ++r) {
    R.rowDirty[static_cast<std::size_t>(L.top + r)] = true;
    for (int c = 0; c < L.width; ++c) {
      R.display[static_cast<std::size_t>((L.top + r) * kScreenCols + L.left + c)] =
          L.under[static_cast<std::size_t>(r * L.width + c)];
    }
  }
  L.win->open = false;
  R.stack.pop_back();
  // An idle procedure goes with the window it was registered on: one with level 1 is dropped when
  // only level 0 remains. One registered with no window open has level -1 and survives every
  // close.
  if (R.idle && R.idle->level > topLevel()) R.idle.reset();
  // If the idle procedure closes its own window, its drawing falls to the new top window, or to
  // the bare display at -1.
  if (R.drawTarget && *R.drawTarget > topLevel()) R.drawTarget = topLevel();
  R.cursorOn = false;
}

}  // namespace

// ---- Window -----------------------------------------------------------------------------

Window::Window(Attr attr) : impl_(std::make_unique<Impl>()) {
  impl_->attr = attr;
  impl_->owner = this;
}

Window::Window(int rows, int cols, int row, int col, Attr attr) : impl_(std::make_unique<Impl>()) {
  impl_->rows = rows;
  impl_->cols = cols;
  impl_->row = row;
  impl_->col = col;
  impl_->attr = attr;
  impl_->owner = this;
}

Window::~Window() {
  // A window destroyed while shown takes the windows above it along, so nothing dangles.
  if (impl_ && impl_->open && !runtimeGone) {
    while (!rt().stack.empty()) {
      // Has to be read before closeTop, which pops the entry it looks at.
      const bool self = rt().stack.back().win == impl_.get();
      closeTop();
      if (self) break;
    }
  }
}

// Decorations are only recorded here and drawn by OpenScreen; one added while the window is open
// shows up at the next opening.
Window& Window::paint(int row, int col, int rows, int cols, Attr attr) {
  impl_->decos.push_back({DecoKind::Paint, row, col, rows, cols, ' ', attr, true, Frame::Single, {}});
  return *this;
}

Window& Window::colour(int row, int col, int rows, int cols, Attr attr) {
  impl_->decos.push_back({DecoKind::Colour, row, col, rows, cols, ' ', attr, true, Frame::Single, {}});
  return *this;
}

Window& Window::fill(int row, int col, int rows, int cols, unsigned char ch, Attr attr) {
  impl_->decos.push_back({DecoKind::Fill, row, col, rows, cols, ch, attr, true, Frame::Single, {}});
  return *this;
}

Window& Window::frame(int row, int col, int rows, int cols, Attr attr, Frame style) {
  impl_->decos.push_back({DecoKind::FrameBox, row, col, rows, cols, ' ', attr, true, style, {}});
  return *this;
}

Window& Window::text(int row, int col, std::string_view cp437, std::optional<Attr> attr) {
  impl_->decos.push_back({DecoKind::Text, row, col, 1, static_cast<int>(cp437.size()), ' ',
                          attr.value_or(0), attr.has_value(), Frame::Single, std::string(cp437)});
  return *this;
}

namespace {
FieldDef makeField(FieldKind kind) {
  FieldDef f;
  f.kind = kind;
  return f;
}

// The returned number is what AcceptField, SelectField and the other field calls use, so the order
// in which fields are added fixes both numbering and navigation.
int addField(Window::Impl& w, FieldDef f) {
  w.fields.push_back(std::move(f));
  return static_cast<int>(w.fields.size());
}
}  // namespace

int Window::step(int row, int col) {
  FieldDef f = makeField(FieldKind::Step);
  f.row = row;
  f.col = col;
  return addField(*impl_, std::move(f));
}

int Window::bar(int row, int col, int width, Attr attr, ValueFn value) {
  FieldDef f = makeField(FieldKind::Bar);
  f.row = row;
  f.col = col;
  f.cols = width;
  f.attr = attr;
  f.value = std::move(value);
  return addField(*impl_, std::move(f));
}

int Window::entry(int row, int col, TextRef var, Attr attr, Attr editAttr) {
  FieldDef f = makeField(FieldKind::Entry);
  f.row = row;
  f.col = col;
  // The field is exactly as wide as the variable, so typed text cannot exceed it.
  f.cols = static_cast<int>(var.size);
  f.text = var;
  f.attr = attr;
  f.editAttr = editAttr;
  return addField(*impl_, std::move(f));
}

int Window::entry(int row, int col, int width, Decimal2& var, Attr attr, Attr editAttr) {
  FieldDef f = makeField(FieldKind::Number);
  f.row = row;
  f.col = col;
  f.cols = width;
  f.number = &var;
  f.attr = attr;
  f.editAttr = editAttr;
  return addField(*impl_, std::move(f));
}

int Window::pause(int row, int col, std::string_view prompt, Attr attr) {
  FieldDef f = makeField(FieldKind::Pause);
  f.row = row;
  f.col = col;
  f.cols = static_cast<int>(prompt.size());
  f.prompt = std::string(prompt);
  f.attr = attr;
  return addField(*impl_, std::move(f));
}

int Window::choice(int row, int col, TextRef var, std::string_view choices, Attr attr) {
  FieldDef f = makeField(FieldKind::Choice);
  f.row = row;
  f.col = col;
  f.cols = static_cast<int>(var.size);
  f.text = var;
  f.choices = std::string(choices);
  f.attr = attr;
  return addField(*impl_, std::move(f));
}

int Window::menu(int row, int col, int width, std::vector<std::string> items, Attr attr,
                 Attr barAttr) {
  FieldDef f = makeField(FieldKind::Menu);
  f.row = row;
  f.col = col;
  // Has to be taken before items is moved from two lines below.
  f.rows = static_cast<int>(items.size());
  f.cols = width;
  f.items = std::move(items);
  f.attr = attr;
  f.barAttr = barAttr;
  return addField(*impl_, std::move(f));
}

int Window::list(int row, int col, int rows, int cols, Attr attr, Attr barAttr) {
  FieldDef f = makeField(FieldKind::List);
  f.row = row;
  f.col = col;
  f.rows = rows;
  f.cols = cols;
  f.attr = attr;
  f.barAttr = barAttr;
  return addField(*impl_, std::move(f));
}

int Window::display(int row, int col, int width, ValueFn value, std::optional<Attr> attr) {
  FieldDef f = makeField(FieldKind::Display);
  f.row = row;
  f.col = col;
  f.cols = width;
  f.value = std::move(value);
  f.attr = attr.value_or(0);
  f.hasAttr = attr.has_value();
  return addField(*impl_, std::move(f));
}

// ---- window stack -----------------------------------------------------------------------

void OpenScreen(Window& window) {
  Runtime& R = rt();
  Window::Impl& w = window.impl();
  if (w.open) return;  // already shown; opening twice would lose what it covers
  Level L;
  L.win = &w;
  // The upper limit is one past the last index, so a window wholly off the display gets an empty
  // rectangle. With 25 rows, a window at row 20 with 10 rows gives r0 = 19, r1 = 25 and a height
  // of 6.
  const int r0 = std::clamp(w.row - 1, 0, kScreenRows);
  const int c0 = std::clamp(w.col - 1, 0, kScreenCols);
  const int r1 = std::clamp(w.row - 1 + w.rows, 0, kScreenRows);
  const int c1 = std::clamp(w.col - 1 + w.cols, 0, kScreenCols);
  L.top = r0;
  L.left = c0;
  L.height = std::max(r1 - r0, 0);
  L.width = std::max(c1 - c0, 0);
  // The cells are saved before anything is drawn, row by row in the order in which cellFor and
  // closeTop index them.
  L.under.reserve(static_cast<std::size_t>(L.height * L.width));
  for (int r = r0; r < r1; ++r) {
    for (int c = c0; c < c1; ++c) L.under.push_back(R.display[static_cast<std::size_t>(r * kScreenCols + c)]);
  }
  L.textAttr = w.attr;
  R.stack.push_back(std::move(L));
  w.open = true;
  // Keeps KeyCode from reporting a key that was pressed before this window opened.
  R.keyCode = 0;
  R.cursorOn = false;
  const int level = topLevel();
  fillRect(level, 1, 1, w.rows, w.cols, ' ', w.attr);
  for (const Deco& d : w.decos) {
    switch (d.kind) {
      case DecoKind::Paint: fillRect(level, d.row, d.col, d.rows, d.cols, ' ', d.attr); break;
      case DecoKind::Colour: fillRect(level, d.row, d.col, d.rows, d.cols, std::nullopt, d.attr); break;
      case DecoKind::Fill: fillRect(level, d.row, d.col, d.rows, d.cols, d.ch, d.attr); break;
      case DecoKind::FrameBox: drawFrame(level, d.row, d.col, d.rows, d.cols, d.attr, d.style); break;
      case DecoKind::Text:
        putText(level, d.row, d.col, d.text, d.hasAttr ? std::optional<Attr>(d.attr) : std::nullopt);
        break;
    }
  }
  // L was moved into the stack, so the live level has to be taken from there. Fields are drawn
  // after the decorations and therefore lie over them.
  Level& top = R.stack.back();
  resetLevelFields(top, level);
  top.current = nextVisitable(top, 1);
  maybePresent();
}

void CloseScreen() {
  closeTop();
  maybePresent();
}

void HideCursor() { rt().cursorOn = false; }

// Goes from variables to screen and drops typed text that was not stored; UpdateFields goes the
// other way and draws nothing.
void DisplayFields() {
  if (Level* L = top()) {
    for (FieldDef& f : L->win->fields) drawField(topLevel(), f, true);
    maybePresent();
  }
}

void DisplayField(int n) {
  if (Level* L = top()) {
    if (FieldDef* f = fieldOf(*L, n)) drawField(topLevel(), *f, true);
    maybePresent();
  }
}

void UpdateFields() {
  if (Level* L = top()) {
    for (FieldDef& f : L->win->fields) storeField(f);
  }
}

// Works on the field AcceptField would take next. After an alert that is the interrupted field, so
// this saves what was typed before the alerted key.
void UpdateField() {
  if (Level* L = top()) {
    if (FieldDef* f = fieldOf(*L, L->current)) storeField(*f);
  }
}

// Alerts belong to the window on top and vanish when it closes; with no window open the call does
// nothing.
void AlertKey(int k) {
  if (Level* L = top()) {
    if (!alerted(*L, k)) L->alerts.push_back(k);
  }
}

void ClearAlerts() {
  if (Level* L = top()) L->alerts.clear();
}

// Each call returns after one field or one alerted key, and the caller loops, asking CurrentField
// and KeyCode what happened. Backing up is handled inside the loop and does not return by itself.
Accepted AcceptField() {
  Runtime& R = rt();
  Level* L = top();
  // With no window, or only display fields, this is a plain wait for a key, and CurrentField then
  // gives 0.
  if (L == nullptr || nextVisitable(*L, 1) == 0) {
    R.keyCode = waitKey();
    if (L) L->lastField = 0;
    return L && alerted(*L, R.keyCode) ? Accepted::Alert : Accepted::Field;
  }
  const int level = topLevel();
  // SelectField can point at a display field, which takes no input, so the next visitable field is
  // taken, or the first one if none follows.
  if (L->current == 0 || !visitable(*fieldOf(*L, L->current))) {
    L->current = nextVisitable(*L, L->current);
    if (L->current == 0) L->current = nextVisitable(*L, 1);
  }
  for (;;) {
    const int n = L->current;
    FieldDef& f = *fieldOf(*L, n);
    // Run-through stores and redraws each field without waiting and sets KeyCode to None, as no
    // key was pressed. Menus and lists switch it off because they need the operator's choice.
    if (L->runThrough) {
      if (f.kind == FieldKind::Menu || f.kind == FieldKind::List) {
        L->runThrough = false;
      } else {
        R.keyCode = key::None;
        storeField(f);
        drawField(level, f, false);
        return complete(*L, n);
      }
    }
    // KeyCode is left alone, so a step still shows the key that ended the field before it.
    if (f.kind == FieldKind::Step || f.kind == FieldKind::Bar) {
      if (f.kind == FieldKind::Bar) drawField(level, f, false);
      return complete(*L, n);
    }
    switch (interact(*L, level, f)) {
      case Outcome::Completed:
        return complete(*L, n);
      case Outcome::Alert:
        // current is not moved, so the next AcceptField returns to the same field with its typed
        // text still in the buffer.
        L->lastField = n;
        return Accepted::Alert;
      case Outcome::Back: {
        const int prev = previousVisitable(*L, n);
        if (prev == 0) return complete(*L, n);  // nothing before: the field ends with the key
        // Stepping back onto a Step or Bar completes it at once, so the caller gets it again: with
        // a step at 1 and an entry at 2, Escape in 2 returns field 1 and the following call waits
        // on 2.
        L->current = prev;
        break;
      }
    }
  }
}

int CurrentField() {
  const Level* L = top();
  return L ? L->lastField : 0;
}

int MenuChoice() {
  const Level* L = top();
  return L ? L->lastMenuChoice : 0;
}

int KeyCode() { return rt().keyCode; }

// An explicit selection ends run-through even if n is not a field; in that case the current field
// stays as it was.
void SelectField(int n) {
  if (Level* L = top()) {
    L->runThrough = false;
    if (fieldOf(*L, n)) L->current = n;
  }
}

// Makes the next AcceptField repeat the field just completed, for instance after the caller has
// rejected its value.
void SelectCurrentField() {
  if (Level* L = top()) {
    L->runThrough = false;
    if (L->lastField != 0) L->current = L->lastField;
  }
}

void SelectRemainingFields() {
  if (Level* L = top()) L->runThrough = true;
}

int ListRow(int n) {
  Level* L = top();
  FieldDef* f = L ? fieldOf(*L, n) : nullptr;
  return f ? f->listRow : 0;
}

// Clamps to the rows of the list and redraws the bar at once in the cells, but the screen shows it
// only at the next present.
void SetListRow(int n, int row) {
  Level* L = top();
  if (FieldDef* f = L ? fieldOf(*L, n) : nullptr; f && f->kind == FieldKind::List) {
    f->listRow = std::clamp(row, 1, std::max(f->rows, 1));
    drawList(topLevel(), *f);
  }
}

void SetMenuChoice(int n, int item) {
  Level* L = top();
  if (FieldDef* f = L ? fieldOf(*L, n) : nullptr; f && f->kind == FieldKind::Menu) {
    f->menuItem = item;
    drawMenu(topLevel(), *f);
  }
}

// Presents when due, so a loop that polls for a key without waiting still keeps the display up to
// date.
bool KeyWaiting() {
  maybePresent();
  return rt().backend->keyWaiting();
}

void ReadKey() { rt().keyCode = waitKey(); }

// ---- text output ------------------------------------------------------------------------

namespace {
Attr textAttrOf(int level) {
  return level < 0 ? rt().baseTextAttr : rt().stack[static_cast<std::size_t>(level)].textAttr;
}
}  // namespace

void ShowText(int row, int col, std::string_view cp437) {
  const int level = drawLevel();
  putText(level, row, col, cp437, textAttrOf(level));
  maybePresent();
}

void ClearArea() {
  const int level = drawLevel();
  const Origin o = originOf(level);
  fillRect(level, 1, 1, o.rows, o.cols, ' ', textAttrOf(level));
  maybePresent();
}

void ClearArea(int row, int col, int rows, int cols) {
  const int level = drawLevel();
  fillRect(level, row, col, rows, cols, ' ', textAttrOf(level));
  maybePresent();
}

void ScrollArea(int row, int col, int rows, int cols, int n) {
  const int level = drawLevel();
  const Attr blank = textAttrOf(level);
  if (rows <= 0 || cols <= 0 || n == 0) return;
  auto cellAt = [&](int r, int c) -> Cell {
    const Cell* p = windowCell(level, r, c);
    return p ? *p : Cell{};
  };
  auto setAt = [&](int r, int c, Cell v) {
    if (Cell* p = windowCell(level, r, c)) *p = v;
  };
  // Moving up copies from the top row down, so each source row is read before it is overwritten.
  // With five rows and n = 2, rows 1 to 3 take rows 3 to 5, and 4 and 5 become blank. If n reaches
  // the row count everything is blanked.
  if (n > 0) {
    for (int r = row; r < row + rows; ++r) {
      for (int c = col; c < col + cols; ++c) {
        setAt(r, c, r + n < row + rows ? cellAt(r + n, c) : Cell{' ', blank});
      }
    }
  } else {
    // Moving down has to start at the bottom row for the same reason; the top m rows become blank.
    const int m = -n;
    for (int r = row + rows - 1; r >= row; --r) {
      for (int c = col; c < col + cols; ++c) {
        setAt(r, c, r - m >= row ? cellAt(r - m, c) : Cell{' ', blank});
      }
    }
  }
  maybePresent();
}

namespace {
// Gives 0 when no window is open or n is not a field, a value no 1-based position can have.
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

// Packs the background into the high four bits: foreground 14 on background 1 gives 0x1E. Text
// already on the screen keeps its colours.
void SetTextColors(int foreground, int background) {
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
  // The cells themselves do not change, only how they are shown, so no row would count as dirty
  // without this. The new colours appear at the next present.
  rt().allDirty = true;
}
void SetColorMap() {
  rt().colorMap.reset();
  rt().allDirty = true;
}

// Presents without the refresh limit, so what was drawn before the tone is handed to the backend
// before the sound starts.
void PlayTone(int frequency, int duration) {
  present();
  rt().backend->tone(std::max(frequency, 0), std::max(duration, 0));
}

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
  // Rounds seconds to hundredths, so 0.33 gives 33. The minimum of 1 matters: with a period of 0
  // the procedure would be due again at once and waitKey would never get to read a key.
  idle.period = std::max<std::int64_t>(1, static_cast<std::int64_t>(seconds * 100.0 + 0.5));
  idle.level = topLevel();
  idle.due = tick();  // first run at the first wait
  R.idle = std::move(idle);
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
    // A padding gap in the first third would leave a very short line, so the last blank is used
    // instead. The search includes index width, so a word that ends exactly at the width still
    // fits.
    if (cut == std::string_view::npos || cut < width / 3) cut = text.rfind(' ', width);
    // With no usable blank the text is cut hard at the width; a cut at 0 would take nothing off
    // and the loop would not end.
    if (cut == std::string_view::npos || cut == 0) cut = width;
    lines.emplace_back(trimRight(text.substr(0, cut)));
    text = trimLeft(text.substr(cut));
  }
  return lines;
}

[[noreturn]] void endProgram(int status) {
  Runtime& R = rt();
  // The hooks are taken out of the runtime before they run, so a hook that itself ends the program
  // does not start them again. They run newest first, while the backend is not yet suspended.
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
  // A longer message loses its remaining lines. Four lines give a box of 10 rows, which starts at
  // row 8 of 25.
  if (lines.size() > 4) lines.resize(4);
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
      // endProgram does not return, so the CloseScreen after the loop is not reached on this path
      // and the exit hooks need the message closed first.
      CloseScreen();
      endProgram(1);
    }
    // Declining returns to the caller, so code after a FatalStop has to cope with going on.
    if (k == 'N' || k == 'n' || k == key::Escape) break;
    rt().backend->beep();
  }
  CloseScreen();
}

std::int32_t ClockNow() { return rt().backend->now(); }

std::int64_t FreeMemory() { return rt().backend->freeMemory(); }

// ---- backend seam -----------------------------------------------------------------------

void InstallScreenBackend(std::unique_ptr<ScreenBackend> backend) {
  Runtime& R = rt();
  // Windows left open have to be marked closed before the stack is cleared; otherwise OpenScreen
  // would ignore them later, and their destructors would close windows of the new stack.
  for (Level& L : R.stack) L.win->open = false;
  R.stack.clear();
  // Has to be read before the pointer is moved from on the next line.
  R.noBackend = !backend;
  R.backend = backend ? std::move(backend) : std::make_unique<NullBackend>();
  R.display.fill(Cell{});
  R.lastShown.fill(Cell{});
  R.allDirty = true;
  R.fullNext = true;
  R.lastPresent = {};
  R.drawTarget.reset();
  R.keyCode = 0;
  R.colorMap.reset();
  R.idle.reset();
  R.inIdle = false;
  R.cursorOn = false;
  R.baseTextAttr = 0x07;
  R.exitHooks.clear();
  R.mono = 0;
  // Makes the next tick() take the new backend's clock as its starting point instead of measuring
  // a step from the old one.
  R.clockStarted = false;
}

ScreenBackend& CurrentScreenBackend() { return *rt().backend; }

const CellGrid& DisplayCells() { return rt().display; }

// Applies the colour map to the current cells, including drawing not yet presented, whereas
// DisplayCells gives the attributes unmapped.
CellGrid ShownCells() {
  CellGrid shown = rt().display;
  for (Cell& c : shown) c.attr = mapAttr(c.attr);
  return shown;
}

void ShowNow() {
  present();
  rt().backend->showNow();
}

namespace detail {
// Used by RunCommand: show the screen before the child runs, redraw it fully afterwards.
void presentNow() { present(); }
// Another program may have written over the screen, so lastShown no longer tells what is there; a
// full presentation sends every cell without relying on the comparison.
void repaintAll() {
  rt().fullNext = true;
  present();
}
}  // namespace detail

}  // namespace talvorin
