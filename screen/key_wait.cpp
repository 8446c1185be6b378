// Waiting for keys, with the idle procedure run whenever it is due.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/cp437.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "screen/screen_internal.hpp"

namespace talvorin {

namespace detail {

bool idleApplies() {
  const Runtime& R = rt();
  return R.idle && !R.inIdle && topLevel() >= R.idle->level;
}

// Runs proc drawing on window `level`, as the idle procedure draws.
void runOn(int level, const std::function<void()>& proc) {
  Runtime& R = rt();
  struct Restore {
    std::optional<int> target;
    ~Restore() {
      rt().drawTarget = target;
      rt().inIdle = false;
    }
  } restore{R.drawTarget};
  R.inIdle = true;
  R.drawTarget = level;
  proc();
}

void runIdle() {
  Runtime& R = rt();
  const std::function<void()> proc = R.idle->proc;  // the procedure may register another
  runOn(R.idle->level, proc);
  // Then the idle work of the window on top, which is the one waiting.
  const int top = topLevel();
  if (top < 0) return;
  const std::function<void()> own = R.stack[static_cast<std::size_t>(top)].win->idleHook;
  if (own) runOn(top, own);
}

bool afterShownApplies() {
  const Runtime& R = rt();
  return R.afterShown && !R.inIdle && topLevel() >= R.afterShown->level;
}

namespace {

void noteReplaced(char32_t c) {
  std::vector<char32_t>& replaced = rt().replaced;
  if (std::find(replaced.begin(), replaced.end(), c) == replaced.end()) replaced.push_back(c);
}

}  // namespace

// F1 at any wait: the program's help, over whatever is on screen; the key it was closed with,
// the key code and the cursor are as they were, so the screen beneath goes on as if F1 had
// never been pressed.
void showHelp() {
  Runtime& R = rt();
  struct Restore {
    Runtime& R;
    int keyCode, cursorRow, cursorCol;
    bool cursorOn;
    ~Restore() {
      R.inHelp = false;
      R.keyCode = keyCode;
      R.cursorOn = cursorOn;
      R.cursorRow = cursorRow;
      R.cursorCol = cursorCol;
    }
  } restore{R, R.keyCode, R.cursorRow, R.cursorCol, R.cursorOn};
  R.inHelp = true;
  const std::function<void()> help = R.help;
  help();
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
        if (R.idle) R.idle->due = tick() + R.idle->period;
        continue;
      }
      timeout = static_cast<int>(R.idle->due - t);
    }
    present();
    if (afterShownApplies()) {
      R.backend->showNow();
      const Idle once = std::move(*R.afterShown);
      R.afterShown.reset();
      runOn(once.level, once.proc);
      continue;
    }
    if (R.betweenKeys && !R.inIdle && topLevel() >= R.betweenKeysLevel && R.pendingKeys.empty() &&
        !R.backend->keyWaiting()) {
      R.backend->showNow();
      const std::function<bool()> slice = R.betweenKeys;  // the slice may register other work
      const std::uint64_t made = R.betweenKeysMade;
      bool more = false;
      runOn(R.betweenKeysLevel, [&] { more = slice(); });
      if (!more && made == R.betweenKeysMade) R.betweenKeys = nullptr;
      continue;
    }
    if (!R.pendingKeys.empty()) {
      const int k = R.pendingKeys.front();
      R.pendingKeys.pop_front();
      R.keyPasted = R.pendingPasted;
      // The character replaced is told once its whole printable form has been delivered.
      if (R.pendingKeys.empty()) noteReplaced(R.pendingChar);
      return k;
    }
    int k = R.backend->readKey(timeout);
    if (k == key::F1 && R.help && !R.inHelp && !R.inIdle) {
      showHelp();
      continue;
    }
    if (k == key::PasteBegin || k == key::PasteEnd) {
      R.pasting = k == key::PasteBegin;
      continue;
    }
    if (k == key::None) continue;
    R.keyPasted = R.pasting;
    // A line end inside pasted text moves to the next field; it does not save everything.
    if (R.pasting && k == key::CtrlEnter) k = key::Enter;
    if (key::isNotInCodePage(k)) {
      const char32_t c = key::codePointOf(k);
      if (const std::optional<std::string_view> form = cp437::printableForm(c)) {
        for (const char ch : *form) R.pendingKeys.push_back(static_cast<unsigned char>(ch));
        R.pendingPasted = R.keyPasted;
        R.pendingChar = c;
        if (R.pendingKeys.empty()) noteReplaced(c);
        continue;
      }
    }
    return k;
  }
}

}  // namespace detail

}  // namespace talvorin
