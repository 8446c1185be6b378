// The window stack: opening and closing windows, and accepting, selecting and updating the
// fields of the top one.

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

// Runs the window stack and the fields of its top window. OpenScreen saves the cells it will
// cover, pushes a level, draws the window and picks the first visitable field; CloseScreen takes
// the top level off again. AcceptField works from the level's current field: it completes it at
// once, waits in interact or steps back, and KeyCode and CurrentField then tell what happened. The
// selecting procedures just change how the next AcceptField proceeds, and do nothing when no
// window is open.
void OpenScreen(Window& window) {
  Runtime& R = rt();
  Window::Impl& w = window.impl();
  if (w.open) return;  // already shown; opening twice would lose what it covers
  Level L;
  L.win = &w;
  // The corners are 0-based with exclusive ends, clamped so that just the visible part is saved.
  // On a 25-row screen, row 20 with 10 rows gives r0 19 and r1 25, a height of 6.
  const int r0 = std::clamp(w.row - 1, 0, kScreenRows);
  const int c0 = std::clamp(w.col - 1, 0, kScreenCols);
  const int r1 = std::clamp(w.row - 1 + w.rows, 0, kScreenRows);
  const int c1 = std::clamp(w.col - 1 + w.cols, 0, kScreenCols);
  L.top = r0;
  L.left = c0;
  L.height = std::max(r1 - r0, 0);
  L.width = std::max(c1 - c0, 0);
  L.under.reserve(static_cast<std::size_t>(L.height * L.width));
  // Must come before any drawing, because the display still holds what closing has to put back.
  for (int r = r0; r < r1; ++r) {
    for (int c = c0; c < c1; ++c) L.under.push_back(R.display[static_cast<std::size_t>(r * kScreenCols + c)]);
  }
  L.textAttr = w.attr;
  R.stack.push_back(std::move(L));
  w.open = true;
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
  // L was moved into the stack, so the level is reached there from now on. A later push or pop can
  // invalidate this reference.
  Level& top = R.stack.back();
  resetLevelFields(top, level);
  // Becomes 0 when the window has no visitable field; AcceptField then just waits for a key.
  top.current = nextVisitable(top, 1);
  present();
}

void CloseScreen() {
  closeTop();
  present();
}

void HideCursor() { rt().cursorOn = false; }

// The window drawn on: the top one, or the one an idle procedure works on.
namespace {
Level* drawnLevel() {
  Runtime& R = rt();
  const int level = drawLevel();
  // The index is checked against the stack, so a level that is not there gives null and the
  // display procedures do nothing.
  return level >= 0 && level < static_cast<int>(R.stack.size()) ? &R.stack[static_cast<std::size_t>(level)] : nullptr;
}
}  // namespace

void DisplayFields() {
  if (Level* L = drawnLevel()) {
    for (FieldDef& f : L->win->fields) drawField(drawLevel(), f, true);
    present();
  }
}

void DisplayField(int n) {
  if (Level* L = drawnLevel()) {
    if (FieldDef* f = fieldOf(*L, n)) drawField(drawLevel(), *f, true);
    present();
  }
}

// Works on the top window, whereas DisplayFields follows the drawing target. Fields of each kind
// are passed on, so storeField has to accept those without a variable.
void UpdateFields() {
  if (Level* L = top()) {
    for (FieldDef& f : L->win->fields) storeField(f);
  }
}

// Stores the field that is accepted next, which need not be the one CurrentField reports.
void UpdateField() {
  if (Level* L = top()) {
    if (FieldDef* f = fieldOf(*L, L->current)) storeField(*f);
  }
}

void AlertKey(int k) {
  if (Level* L = top()) {
    if (!alerted(*L, k)) L->alerts.push_back(k);
  }
}

void ClearAlerts() {
  if (Level* L = top()) L->alerts.clear();
}

Accepted AcceptField() {
  Runtime& R = rt();
  Level* L = top();
  // With nothing to fill in, a single key ends the call, and the result tells whether it was an
  // alerted one.
  if (L == nullptr || nextVisitable(*L, 1) == 0) {
    R.keyCode = waitKey();
    if (L) L->lastField = 0;
    return L && alerted(*L, R.keyCode) ? Accepted::Alert : Accepted::Field;
  }
  const int level = topLevel();
  // SelectField may have chosen a display field. The search goes on from there and wraps to the
  // first visitable field, which exists because of the test above. If field 1 is an entry and
  // field 2, the last, a display, a current of 2 becomes 1.
  if (L->current == 0 || !visitable(*fieldOf(*L, L->current))) {
    L->current = nextVisitable(*L, L->current);
    if (L->current == 0) L->current = nextVisitable(*L, 1);
  }
  for (;;) {
    const int n = L->current;
    FieldDef& f = *fieldOf(*L, n);
    // Run-through stores, redraws and completes one field per call without a key. A menu or list
    // needs an answer, so it ends the mode and is waited on as usual.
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
    if (f.kind == FieldKind::Step || f.kind == FieldKind::Bar) {
      if (f.kind == FieldKind::Bar) drawField(level, f, false);
      return complete(*L, n);
    }
    switch (interact(*L, level, f)) {
      case Outcome::Completed:
        return complete(*L, n);
      case Outcome::Alert:
        // An alert does not complete the field: nothing is stored here and current is not
        // advanced, so the caller decides where to go on.
        L->lastField = n;
        return Accepted::Alert;
      case Outcome::Back: {
        const int prev = previousVisitable(*L, n);
        if (prev == 0) return complete(*L, n);  // nothing before: the field ends with the key
        // If the earlier field is a step or bar, the next turn completes it and returns, so
        // callers must expect field numbers to go down as well as up.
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

void SelectField(int n) {
  if (Level* L = top()) {
    L->runThrough = false;
    // A number without a field leaves current alone, though run-through has ended by then.
    if (fieldOf(*L, n)) L->current = n;
  }
}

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

void SetListRow(int n, int row) {
  Level* L = top();
  if (FieldDef* f = L ? fieldOf(*L, n) : nullptr; f && f->kind == FieldKind::List) {
    // The inner max keeps the upper limit at 1 or more, since std::clamp is undefined when its
    // limits cross.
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

bool KeyWaiting() {
  present();
  return !rt().pendingKeys.empty() || rt().backend->keyWaiting();
}

void FlushKeys() {
  Runtime& R = rt();
  R.pendingKeys.clear();
  ScreenBackend& backend = *R.backend;
  while (backend.keyWaiting()) {
    const int k = backend.readKey(0);
    if (k == key::PasteBegin || k == key::PasteEnd) R.pasting = k == key::PasteBegin;
  }
}

bool KeyFromPaste() { return rt().keyPasted; }

std::vector<char32_t> TakeReplacedCharacters() { return std::exchange(rt().replaced, {}); }

void ReadKey() { rt().keyCode = waitKey(); }

}  // namespace talvorin
