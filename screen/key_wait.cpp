// Waiting for keys, with the idle procedure run whenever it is due.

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
    const int k = R.backend->readKey(timeout);
    if (k == key::F1 && R.help && !R.inHelp && !R.inIdle) {
      showHelp();
      continue;
    }
    if (k != key::None) return k;
  }
}

}  // namespace detail

}  // namespace talvorin
