#pragma once
// The screen runtime: windows on a 25 x 80 virtual display of CP437 cells, fields visited as
// steps, keys, colours, tones, the idle task, the fatal stop, commands, clock and memory.
// The procedures above it use these free functions only; a Terminal backend presents the
// display and delivers keys (headless for tests, curses for people).
//
// Field scheme of every window: fields are numbered from 1 in the order they were added and
// are visited in that order. Completing a field makes the next visitable field current
// (display fields are skipped); a handler may choose another with SelectField. Escape makes the
// previous visitable field current; a step reached that way (or any other way) completes at
// once, so AcceptField then returns it with KeyCode() == Escape. A field that waits for the
// operator (entry, choice, pause, menu, list) reached by Escape waits again; Escape on the first
// visitable field completes that field with KeyCode() == Escape.
//
// Each open window keeps its own current field, alerted keys and text colours; a window opened
// on top starts with none alerted, and closing it gives the window below its own state back.
// KeyCode() is one for the whole program: after a window closes it still holds the key that
// ended that window's last wait.
//
// Typing in an entry: the first character typed replaces the value shown; Left, Right, Home,
// End, Backspace and Del edit in place; Enter, Tab or Down complete the field and store the
// value; Escape, Shift+Tab or Up back up and drop what was typed; an alerted key keeps what was
// typed on screen (UpdateField takes it). The text cursor is shown only while typing.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal2.hpp"
#include "screen/keys.hpp"
#include "base/text.hpp"

namespace talvorin {

using Attr = std::uint8_t;  // low 4 bits foreground, next 3 background, top bit blink

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

enum class Frame { Single, Double };

using ValueFn = std::function<std::string()>;

// A window description. Built once by a procedure, shown with OpenScreen; it must outlive its
// time on screen. Coordinates are window rows and columns from 1.
class Window {
 public:
  // The whole display in one colour.
  explicit Window(Attr attr);
  // rows x cols with its top-left corner at screen (row, col).
  Window(int rows, int cols, int row, int col, Attr attr);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Decoration, drawn in the order given when the window opens.
  Window& paint(int row, int col, int rows, int cols, Attr attr);   // blanks in attr
  Window& colour(int row, int col, int rows, int cols, Attr attr);  // attribute only, characters kept
  Window& fill(int row, int col, int rows, int cols, unsigned char ch, Attr attr);
  Window& frame(int row, int col, int rows, int cols, Attr attr, Frame style = Frame::Double);
  // Without attr the characters take the colours already painted beneath them.
  Window& text(int row, int col, std::string_view cp437, std::optional<Attr> attr = {});

  // Fields; each returns its number.
  // An invisible step: completes the moment it becomes current, with KeyCode() left as the
  // key that made it current (0 in a freshly opened window).
  int step(int row, int col);
  // A visible step: a bar showing value() that completes the moment it becomes current.
  int bar(int row, int col, int width, Attr attr, ValueFn value);
  // Text entry of var.size characters; any character accepted. Enter or Tab completes it and
  // stores the typed text in var.
  int entry(int row, int col, TextRef var, Attr attr, Attr editAttr);
  // Text entry of var.size characters shown in `width` columns: while typing, the text scrolls
  // sideways so the cursor stays in the field; otherwise its start is shown.
  int entry(int row, int col, int width, TextRef var, Attr attr, Attr editAttr);
  // Entry of a number with two decimals and a leading minus sign, right-aligned in width.
  int entry(int row, int col, int width, Decimal2& var, Attr attr, Attr editAttr);
  // A prompt that waits for a key: any key but Escape completes it with that key.
  int pause(int row, int col, std::string_view prompt, Attr attr);
  // One character out of `choices` (case-insensitive); typing one stores it in var and
  // completes the field, Enter completes it with the value held; other keys beep.
  int choice(int row, int col, TextRef var, std::string_view choices, Attr attr);
  // A vertical menu of items, each a bar `width` wide; Up/Down move the highlight (wrapping at
  // the ends), Home/End go to the first/last item, Enter completes the field with
  // MenuChoice() = the item.
  int menu(int row, int col, int width, std::vector<std::string> items, Attr attr, Attr barAttr);
  // A list area of rows x cols with a highlight bar. Up/Down move the bar inside the area; any
  // other key but Escape, and Up on the first row or Down on the last, completes the field with
  // that key. The caller writes the rows' texts (ShowText); the list colours the area, the bar
  // row in barAttr, each time it waits, so texts written in any colour still show the bar.
  int list(int row, int col, int rows, int cols, Attr attr, Attr barAttr);
  // Shows value() when the fields are displayed; never visited. Without attr the text takes
  // the colours beneath it.
  int display(int row, int col, int width, ValueFn value, std::optional<Attr> attr = {});

  // Called while the operator types in an entry field of this window: once when typing starts
  // (key 0) and after every key the entry takes in, with the field number, the key and the
  // text as typed so far. It may draw on the window (ShowText), e.g. to judge the text live.
  using EntryKeyHook = std::function<void(int field, int key, std::string_view typed)>;
  Window& onEntryKey(EntryKeyHook hook);
  // Entry field n is edited where it stands: the cursor comes to the end of its text and the
  // first character typed is added there instead of replacing the value shown.
  Window& editAtEnd(int field);

  // Called after each run of the idle procedure (RegisterIdle) while this window is the one on
  // top, waiting for a key; it draws on the window as the idle procedure does. A list uses it
  // to show what other programs wrote meanwhile.
  Window& onIdle(std::function<void()> proc);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Window stack. Closing restores what the window covered.
void OpenScreen(Window& window);
void CloseScreen();
// Opens a window for the life of the object.
class ScopedScreen {
 public:
  explicit ScopedScreen(Window& window) { OpenScreen(window); }
  ~ScopedScreen() { CloseScreen(); }
  ScopedScreen(const ScopedScreen&) = delete;
  ScopedScreen& operator=(const ScopedScreen&) = delete;
};
void HideCursor();
// Show everything drawn so far at once. Drawing is otherwise shown at the next key wait or
// at most every 1/30 s during long work; a message put up just before long work that waits
// for no key calls this so that the operator sees it.
void ShowNow();

// Show the variables' values in all fields, or in field n.
void DisplayFields();
void DisplayField(int n);
// Copy typed contents into the variables: all fields, or the current field only.
void UpdateFields();
void UpdateField();

// An alerted key ends AcceptField wherever the cursor is.
void AlertKey(int key);
void ClearAlerts();

enum class Accepted { Field, Alert };
// Wait until the current field is completed (Accepted::Field, CurrentField() tells which) or an
// alerted key is pressed (Accepted::Alert). Runs the idle procedure while waiting.
Accepted AcceptField();
// Number of the field just completed (or current when an alerted key ended the wait).
int CurrentField();
// Item 1..n chosen in the menu field just completed.
int MenuChoice();
// The key that ended the last wait (0 none).
int KeyCode();
// Make field n current. Ends a run started by SelectRemainingFields, so a handler that
// refuses a value keeps the operator on the field.
void SelectField(int n);
// Keep the current field current for the next AcceptField (also ends such a run).
void SelectCurrentField();
// Complete every field from the current one in turn: each following AcceptField returns the
// next field completed with KeyCode() == 0, until the last field, or a menu or list field,
// which waits for the operator.
void SelectRemainingFields();

// Bar row (1..rows) of list field n; set it before showing a page.
int ListRow(int n);
void SetListRow(int n, int row);
// Highlighted item of menu field n.
void SetMenuChoice(int n, int item);

bool KeyWaiting();
// Drop every key typed so far and not yet taken, without a wait. Called after a pause that
// showed a message, so that keys typed while the operator could not act on the screen beneath
// do not act on it afterwards.
void FlushKeys();
// Whether the key last taken came from a paste (the terminal's bracketed paste) rather than
// from a key typed by hand.
bool KeyFromPaste();
// Typographic characters typed or pasted since the last call that arrived as their printable
// forms (a curly quote as ', the ellipsis as ...), each once, in the order first seen.
std::vector<char32_t> TakeReplacedCharacters();
// Take the next key into KeyCode() without a field (waits for one).
void ReadKey();

// Text output in the current text colours, window-relative.
void ShowText(int row, int col, std::string_view cp437);
// Clear the whole window, or an area of it, in the current text colours.
void ClearArea();
void ClearArea(int row, int col, int rows, int cols);
// Scroll an area by n rows (positive = up), clearing the rows that come free.
void ScrollArea(int row, int col, int rows, int cols, int n);

int FieldRow(int n);
int FieldCol(int n);
int FieldRows(int n);
int FieldCols(int n);

// Colours for ShowText and ClearArea; no arguments = the window's own colour.
void SetTextColors(int foreground, int background);
void SetTextColors();
// Translation of the colours the screen shows: entry i < 16 maps foreground colour i, entry
// 16 + b maps background colour b; no argument = no translation.
void SetColorMap(const std::array<std::uint8_t, 32>& map);
void SetColorMap();

// A tone of frequency for duration hundredths of a second; frequency 0 is a silent pause.
void PlayTone(int frequency, int duration);
// The standard beep.
void PlayTone();
// Whether tones of a frequency sound (on by default). Off, such a tone is neither sounded nor
// waited for and never rings the terminal's bell; pauses and the standard beep are unchanged.
void SetTonesAudible(bool audible);
bool TonesAudible();

// Call proc every `seconds` while the window on top when it was registered, or any window
// opened later, waits for a key; the first call comes with the first wait. While it runs,
// ShowText, ClearArea and DisplayField(s) work on that window, in its text colours (cells covered by later
// windows are kept for when those close). Closing that window ends the idle task; a new
// registration replaces the old one; an empty proc removes it.
void RegisterIdle(std::function<void()> proc, double seconds);
// Call proc once, at the next wait for a key, after the screen as drawn so far has been put on
// the terminal and before any key is taken: work whose result may appear a moment after the
// screen it belongs to (a warning beside a choice) then holds up neither that screen nor any
// key. It draws as an idle procedure does, on the window on top when it was registered (also
// its display fields); closing that window drops it unrun; a new registration replaces it.
void AfterShown(std::function<void()> proc);
// Call `slice` at waits for a key while no key is waiting, once the screen as drawn so far is on
// the terminal, again and again until it returns false (nothing left to do): long work whose
// result appears beside a screen (a warning worked out over thousands of records) then never
// holds a key back by more than one slice, and goes on at the next wait after the key. It draws
// as an idle procedure does, on the window on top when it was registered (or the one the idle
// or after-shown work registering it draws on); closing that window drops it; a new
// registration replaces it; an empty one removes it.
void WorkBetweenKeys(std::function<bool()> slice);

// F1 at any wait for a key calls `handler` instead of reaching the screen: a program's help
// opens a window listing the keys of the screen on top (ShowHelpWindow) and closes it; the
// screen beneath then waits on as if F1 had not been pressed. None: F1 is an ordinary key.
void SetHelpHandler(std::function<void()> handler);
// A window over the screen with `title` and `lines` (CP437, at most 70 columns, at most 19
// lines), shown until any key; that key is taken by it.
void ShowHelpWindow(std::string_view title, const std::vector<std::string>& lines);

// Show the message and ask whether to end the program. Ending closes the files, restores the
// terminal and exits; if the operator declines, FatalStop returns.
void FatalStop(std::string_view message);
// Run `hook` when FatalStop ends the program, latest registered first (the shell closes its
// files here).
void AddExitHook(std::function<void()> hook);

// Run a command line and wait for it: split at blanks, the program path a DOS path; a batch
// file that is not executable runs as "sh FILE ARGS". The screen is suspended meanwhile.
// Returns the exit status (-1 when it could not be started).
int RunCommand(std::string_view commandLine);

// What a command run by RunCommandWatched reports, and what the screen does meanwhile.
struct CommandWatch {
  // DOS path of the file that gets the command's output and error messages (rewritten for
  // each command); empty: they are dropped.
  std::string logFile;
  // Bytes the command wrote on its status channel: the file descriptor named by the variable
  // TALVORIN_STATUS_FD in its environment. The screen is shown again after each call.
  std::function<void(std::string_view)> onStatus;
  // A key typed while the command runs (nothing else sees it); true asks the command to stop
  // (SIGTERM to it and its children, SIGKILL if it is still there 10 seconds later).
  std::function<bool(int key)> onKey;
};
// Run a command line as RunCommand does, but without giving it the terminal: the screen stays
// as it is, the command reads nothing from the terminal and writes nothing on it. Returns the
// exit status (-1 when it could not be started).
int RunCommandWatched(std::string_view commandLine, const CommandWatch& watch);

// Local time in hundredths of a second since midnight, plus 1.
std::int32_t ClockNow();
// Memory available to the process in bytes.
std::int64_t FreeMemory();

}  // namespace talvorin
