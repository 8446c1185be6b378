// The state the parts of the screen runtime share (the display, the window stack, the fields of
// open windows, the backend) and the helpers they call on each other; not for the procedures
// above the runtime.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"

namespace talvorin {

namespace detail {

constexpr std::int64_t kDay = 8640000;  // hundredths of a second in a day
// A present that finds nothing changed still reaches the backend this often (real time).
constexpr auto kRefreshInterval = std::chrono::milliseconds(33);

enum class DecoKind { Paint, Colour, Fill, FrameBox, Text };

struct Deco {
  DecoKind kind;
  int row, col, rows, cols;
  unsigned char ch;
  Attr attr;
  bool hasAttr;
  Frame style;
  std::string text;
};

enum class FieldKind { Step, Bar, Entry, Number, Pause, Choice, Menu, List, Display };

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
  bool editAtEnd = false;  // an entry edited where it stands, not replaced by the first key
  int capacity = 0;        // an entry: the characters its text holds, when more than cols shows
  // State while the window is open.
  std::string buffer;
  int menuItem = 1;
  int listRow = 1;
};

inline bool visitable(const FieldDef& f) { return f.kind != FieldKind::Display; }

// A null backend for runs without a terminal: nothing shown, every key Escape.
std::unique_ptr<ScreenBackend> makeNullBackend();

}  // namespace detail

struct Window::Impl {
  int rows = kScreenRows, cols = kScreenCols, row = 1, col = 1;
  Attr attr = 0x07;
  std::vector<detail::Deco> decos;
  std::vector<detail::FieldDef> fields;
  Window* owner = nullptr;
  bool open = false;
  EntryKeyHook entryHook;
  std::function<void()> idleHook;
};

namespace detail {

// One open window and its field state.
struct Level {
  Window::Impl* win = nullptr;
  std::vector<Cell> under;  // what the window covers, restored when it closes
  int top = 0, left = 0, height = 0, width = 0;  // clipped screen rectangle, 0-based
  int current = 0;        // field that AcceptField works on next
  int lastField = 0;      // field just completed, or current when an alert ended the wait
  int lastMenuChoice = 0;
  bool runThrough = false;
  std::vector<int> alerts;
  Attr textAttr = 0x07;
  bool covers(int r, int c) const {
    return r >= top && r < top + height && c >= left && c < left + width;
  }
};

struct Idle {
  std::function<void()> proc;
  std::int64_t period = 33;
  int level = -1;  // window index on the stack when registered (-1 = none open)
  std::int64_t due = 0;
};

struct Runtime {
  std::unique_ptr<ScreenBackend> backend = makeNullBackend();
  bool noBackend = true;  // nobody can answer a question on the null backend
  CellGrid display{};
  CellGrid lastShown{};
  // Rows written since the last present(), so a present looks only at what may have changed
  // (a progress count, not the whole display); allDirty: every row (colour map changed).
  std::array<bool, kScreenRows> rowDirty{};
  bool allDirty = true;
  bool lastCursorOn = false;
  int lastCursorRow = 0, lastCursorCol = 0;
  std::vector<std::uint16_t> changed;
  bool fullNext = true;
  std::chrono::steady_clock::time_point lastPresent{};
  std::vector<Level> stack;
  std::optional<int> drawTarget;  // level the idle procedure draws on
  int keyCode = 0;
  std::optional<std::array<std::uint8_t, 32>> colorMap;
  std::optional<Idle> idle;
  std::optional<Idle> afterShown;  // proc and level only
  // WorkBetweenKeys: one slice per call, true while more is left; level as for afterShown.
  std::function<bool()> betweenKeys;
  int betweenKeysLevel = -1;
  std::uint64_t betweenKeysMade = 0;  // counts registrations, so a slice that registers anew is kept
  bool inIdle = false;
  std::function<void()> help;  // SetHelpHandler
  bool inHelp = false;
  bool cursorOn = false;
  int cursorRow = 1, cursorCol = 1;
  Attr baseTextAttr = 0x07;
  std::vector<std::function<void()>> exitHooks;
  std::int64_t mono = 0;  // hundredths since install, from the backend clock
  std::int32_t lastNow = 0;
  bool clockStarted = false;
  // Keys of a typographic character's printable form still to be delivered ("..." for the
  // ellipsis), whether the key they replace came from a paste, and the characters so replaced
  // that no screen has asked about yet.
  std::deque<int> pendingKeys;
  bool pendingPasted = false;
  char32_t pendingChar = 0;
  bool pasting = false;    // between PasteBegin and PasteEnd
  bool keyPasted = false;  // the key last delivered came from a paste
  std::vector<char32_t> replaced;
  bool tonesAudible = true;  // SetTonesAudible
};

// Set once the runtime is destroyed at program exit, so windows that outlive it (statics)
// do not touch it.
extern bool runtimeGone;

// The one runtime, made on first use.
Runtime& rt();
// Hundredths of a second since the backend was installed, from the backend's clock.
std::int64_t tick();
// An attribute through the colour map, when one is set.
Attr mapAttr(Attr a);

// The display: cells of the window at `level` (-1 = the screen itself), 1-based within it.
int topLevel();
int drawLevel();
Cell& cellFor(int level, int r, int c);
struct Origin {
  int row0, col0, rows, cols;  // 0-based screen corner; size in window units
};
Origin originOf(int level);
Cell* windowCell(int level, int row, int col);
void put(int level, int row, int col, unsigned char ch, std::optional<Attr> attr);
void putText(int level, int row, int col, std::string_view s, std::optional<Attr> attr);
void fillRect(int level, int row, int col, int rows, int cols, std::optional<unsigned char> ch,
              std::optional<Attr> attr);
void drawFrame(int level, int row, int col, int rows, int cols, Attr attr, Frame style);

// Hands the cells changed since the last present to the backend. Every drawing operation
// presents, so that drawing before long work that waits for no key reaches the terminal (the
// backend decides how often the terminal itself is refreshed).
void present();
// Waits for a key, running the idle procedure whenever it is due.
int waitKey();

// Fields of open windows.
Level* top();
FieldDef* fieldOf(Level& L, int n);
int nextVisitable(const Level& L, int from);
int previousVisitable(const Level& L, int before);
std::string fit(std::string_view s, int width);
void drawField(int level, FieldDef& f, bool fromVariable);
void drawList(int level, FieldDef& f);
void drawMenu(int level, FieldDef& f);
// Copies the typed contents of an entry or choice field into its variable.
void storeField(FieldDef& f);
bool alerted(const Level& L, int k);
Accepted complete(Level& L, int n);
enum class Outcome { Completed, Alert, Back };
// Waits on one field until it completes, an alerted key arrives, or the operator backs up.
Outcome interact(Level& L, int level, FieldDef& f);
void resetLevelFields(Level& L, int level);
void closeTop();

// Present the display now (before a child command takes the terminal).
void presentNow();
// Present every cell again (after a child command gave the terminal back).
void repaintAll();

}  // namespace detail

}  // namespace talvorin
