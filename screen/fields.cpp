// The fields of open windows: drawing them, typing in entries, and waiting on one field until
// it completes.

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

Level* top() { return rt().stack.empty() ? nullptr : &rt().stack.back(); }

// Field numbers start at 1. The 0 that the visitable searches return for none gives nullptr here.
FieldDef* fieldOf(Level& L, int n) {
  if (n < 1 || n > static_cast<int>(L.win->fields.size())) return nullptr;
  return &L.win->fields[static_cast<std::size_t>(n - 1)];
}

// The search includes from itself, so callers moving on pass the current number plus one; 0 means
// no such field.
int nextVisitable(const Level& L, int from) {
  const auto& F = L.win->fields;
  for (int n = std::max(from, 1); n <= static_cast<int>(F.size()); ++n) {
    if (visitable(F[static_cast<std::size_t>(n - 1)])) return n;
  }
  return 0;
}

// Here before is excluded, and a value past the end is cut back so that the search starts at the
// last field.
int previousVisitable(const Level& L, int before) {
  const auto& F = L.win->fields;
  for (int n = std::min(before - 1, static_cast<int>(F.size())); n >= 1; --n) {
    if (visitable(F[static_cast<std::size_t>(n - 1)])) return n;
  }
  return 0;
}

// Gives exactly width characters: "abc" becomes "ab" for 2 and is padded with two blanks for 5. A
// negative width counts as 0, since the cast would otherwise turn it into a huge size.
std::string fit(std::string_view s, int width) {
  std::string out(s.substr(0, static_cast<std::size_t>(std::max(width, 0))));
  out.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return out;
}

// With no attribute of its own the field yields nullopt, and putText then leaves the colours
// already in the cells.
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

// Only attributes are set here; the characters in the rows stay as they are. The inner max keeps
// the upper bound at 1 or more, because std::clamp needs low not above high.
void drawList(int level, FieldDef& f) {
  f.listRow = std::clamp(f.listRow, 1, std::max(f.rows, 1));
  for (int r = 0; r < f.rows; ++r) {
    fillRect(level, f.row + r, f.col, 1, f.cols, std::nullopt,
             r + 1 == f.listRow ? f.barAttr : f.attr);
  }
}

void drawMenu(int level, FieldDef& f) {
  const int n = static_cast<int>(f.items.size());
  // An empty menu keeps item 1, as clamping between 1 and 0 would be undefined.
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
      putText(level, f.row, f.col, fit(f.value ? f.value() : std::string(), f.cols), fieldAttr(f));
      break;
    case FieldKind::Entry:
    case FieldKind::Choice:
    case FieldKind::Number:
      // Without the reload the buffer is drawn as it stands, which keeps text that was typed but
      // not yet stored.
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
      // Text that does not parse leaves both the variable and the buffer untouched. A parsed value
      // is written back to the buffer in its formatted form.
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

// Records the finished field and moves to the next visitable one. With fields 1 to 3 and 2 not
// visitable, completing 1 makes 3 current; completing 3 stays on 3 and ends runThrough.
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

// Checks single characters only, so something like 1-2 can be typed; editEntry parses the whole
// text before it lets the field complete.
bool numberKey(int k) { return (k >= '0' && k <= '9') || k == '-' || k == '.' || k == ' '; }

// Typing in a text or number entry. The first character typed replaces the value shown;
// editing keys change it in place.
class EntryEditor {
 public:
  EntryEditor(Level& L, int level, FieldDef& f)
      : L_(L), level_(level), f_(f), R_(rt()), width_(static_cast<std::size_t>(std::max(f.cols, f.capacity))),
        buf_(trimRight(f.kind == FieldKind::Number ? trimLeft(f.buffer) : f.buffer)), pos_(buf_.size()),
        fresh_(!f.editAtEnd) {}

  Outcome run() {
    notify(0);
    for (;;) {
      show();
      const int k = waitKey();
      R_.keyCode = k;
      if (alerted(L_, k)) {
        leave(true);
        return Outcome::Alert;
      }
      if (k == key::Escape || k == key::ShiftTab || k == key::Up) {
        leave(false);
        return Outcome::Back;
      }
      if (k == key::Enter || k == key::Tab || k == key::Down) {
        if (f_.kind == FieldKind::Number && !Decimal2::parse(buf_)) {
          R_.backend->beep();
          continue;
        }
        leave(true);
        storeField(f_);
        putText(level_, f_.row, f_.col, fit(f_.buffer, f_.cols), f_.attr);
        return Outcome::Completed;
      }
      if (key::isPrintable(k)) {
        typeCharacter(k);
      } else if (key::isNotInCodePage(k)) {
        // A character refused before it reached the text: the value shown is not edited yet.
        notify(k);
      } else {
        edit(k);
      }
    }
  }

 private:
  // The field shows the part of the text around the cursor: a text longer than the field
  // scrolls sideways, a column at a time, as the cursor reaches past either end. Behind the
  // text's last character the cursor stands on it, so a field as wide as its text never scrolls.
  void show() {
    const std::size_t shown = static_cast<std::size_t>(f_.cols);
    const std::size_t at = std::min(pos_, width_ - 1);
    if (at < first_) first_ = at;
    if (at >= first_ + shown) first_ = at - shown + 1;
    first_ = std::min(first_, buf_.size());
    putText(level_, f_.row, f_.col, fit(std::string_view(buf_).substr(first_), f_.cols), f_.editAttr);
    R_.cursorOn = true;
    const Origin o = originOf(level_);
    R_.cursorRow = o.row0 + f_.row;
    R_.cursorCol = o.col0 + f_.col + static_cast<int>(at - first_);
  }

  void leave(bool keepTyping) {
    R_.cursorOn = false;
    if (keepTyping) {
      f_.buffer = f_.kind == FieldKind::Number ? std::string(buf_) : fit(buf_, static_cast<int>(width_));
    } else {
      f_.buffer = valueText(f_);
    }
    putText(level_, f_.row, f_.col, fit(f_.buffer, f_.cols), f_.attr);
  }

  // The window's hook sees the text as typed, after the key that changed it.
  void notify(int k) {
    if (!L_.win->entryHook) return;
    const int n = static_cast<int>(&f_ - L_.win->fields.data()) + 1;
    L_.win->entryHook(n, k, buf_);
  }

  void typeCharacter(int k) {
    if (f_.kind == FieldKind::Number && !numberKey(k)) {
      R_.backend->beep();
      return;
    }
    if (fresh_) {
      buf_.clear();
      pos_ = 0;
    }
    fresh_ = false;
    if (buf_.size() < width_) {
      buf_.insert(pos_, 1, static_cast<char>(k));
      ++pos_;
    } else if (pos_ < width_) {
      buf_[pos_++] = static_cast<char>(k);
    } else {
      // The field is full: the character is refused, not dropped unseen.
      R_.backend->beep();
      notify(key::FieldFull);
      return;
    }
    notify(k);
  }

  // The cursor and erasing keys; any other key only counts as editing.
  void edit(int k) {
    fresh_ = false;
    switch (k) {
      case key::Left: if (pos_ > 0) --pos_; break;
      case key::Right: if (pos_ < buf_.size()) ++pos_; break;
      case key::Home: pos_ = 0; break;
      case key::End: pos_ = buf_.size(); break;
      case key::Backspace:
        if (pos_ > 0) buf_.erase(--pos_, 1);
        break;
      case key::Del:
        if (pos_ < buf_.size()) buf_.erase(pos_, 1);
        break;
      default: break;
    }
    notify(k);
  }

  Level& L_;
  int level_;
  FieldDef& f_;
  Runtime& R_;
  std::size_t width_;
  std::string buf_;
  std::size_t pos_;
  std::size_t first_ = 0;  // the first character the field shows
  bool fresh_ = true;
};

Outcome editEntry(Level& L, int level, FieldDef& f) { return EntryEditor(L, level, f).run(); }

// Entries and numbers go to editEntry. The other kinds wait here for keys until one completes the
// field, steps back or raises an alert; R.keyCode keeps the last key for the caller.
Outcome interact(Level& L, int level, FieldDef& f) {
  Runtime& R = rt();
  if (f.kind == FieldKind::Entry || f.kind == FieldKind::Number) return editEntry(L, level, f);
  R.cursorOn = false;
  for (;;) {
    // Drawn on every turn, so that the bar follows the selection changed by the key before.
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
          // Only codes below 128 are folded; higher ones must match exactly. The choice is cast to
          // unsigned char so that it compares with the key code instead of a negative number.
          const auto up = [](int c) { return c < 128 ? std::toupper(c) : c; };
          auto it = std::find_if(f.choices.begin(), f.choices.end(), [&](char c) {
            return up(static_cast<unsigned char>(c)) == up(k);
          });
          if (it != f.choices.end()) {
            // The character from the choices is stored, not the one typed: y against a choice Y
            // stores Y.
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
        // Without items the wrap below would select 0 on Up, so moves are ignored; Enter still
        // completes.
        if (n == 0) break;
        // The bar wraps round: with three items, Up from 1 goes to 3 and Down from 3 goes to 1.
        if (k == key::Up) f.menuItem = f.menuItem > 1 ? f.menuItem - 1 : n;
        if (k == key::Down) f.menuItem = f.menuItem < n ? f.menuItem + 1 : 1;
        if (k == key::Home || k == key::PgUp) f.menuItem = 1;
        if (k == key::End || k == key::PgDn) f.menuItem = n;
        break;
      }
      case FieldKind::List:
        // The bar moves only inside the visible rows. Up on the first row, Down on the last and
        // other keys complete the field, and R.keyCode tells which key it was.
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

void resetLevelFields(Level& L, int level) {
  for (FieldDef& f : L.win->fields) {
    f.menuItem = 1;
    f.listRow = 1;
    drawField(level, f, true);
  }
}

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
  if (R.idle && R.idle->level > topLevel()) R.idle.reset();
  if (R.afterShown && R.afterShown->level > topLevel()) R.afterShown.reset();
  if (R.betweenKeys && R.betweenKeysLevel > topLevel()) R.betweenKeys = nullptr;
  if (R.drawTarget && *R.drawTarget > topLevel()) R.drawTarget = topLevel();
  R.cursorOn = false;
}

}  // namespace detail

}  // namespace talvorin
