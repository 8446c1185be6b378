// The main menu of the records program: the print program's set-up screen and the record
// screens, in the set-up screen's look, with its clock and printer status on rows 1 and 2.

#include <algorithm>
#include <string>
#include <vector>

#include "entry/look.hpp"
#include "entry/screens.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "setup/print_menu.hpp"
#include "setup/printer_windows.hpp"

namespace talvorin {

namespace {

// Esc on the main menu asks first, so that one Esc too many does not end the program. The
// question opens on "Leave", so Esc and Enter leave as before.
bool reallyLeave() {
  return entry::askChoice("LEAVE", {"Leave the records program?"}, {"Leave", "Stay in the main menu"}) == 1;
}

// The item after `at` whose name starts with the letter typed (in any case), going round;
// `at` itself when none does.
int nextStartingWith(const std::vector<std::string>& items, int at, int letter) {
  const auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const int n = static_cast<int>(items.size());
  for (int step = 1; step <= n; ++step) {
    const int i = (at - 1 + step) % n;
    if (lower(static_cast<unsigned char>(items[static_cast<std::size_t>(i)][0])) == lower(letter)) return i + 1;
  }
  return at;
}

}  // namespace

void MAIN_MENU() {
  using namespace entry;
  Window w(kScreenAttr);
  fullScreen(w, "MAIN MENU", "[ESC]Exit  [ENTER]Select  [UP][DOWN]Move  [LETTER]Go To");
  w.frame(6, 27, 13, 26, kLabelAttr, Frame::Single);
  w.text(6, 32, "\xB4 Records Program \xC3", kLabelAttr);
  w.colour(6, 33, 1, 17, kTitleAttr);
  w.text(20, 15, "Print Cards runs the print run set-up screen; its", kMessageAttr);
  w.text(21, 15, "\"Return to Main Menu\" comes back here.", kMessageAttr);
  const int start = w.step(1, 1);
  const std::vector<std::string> items = {"Print Cards", "Card Texts", "Verses",   "Forms", "Fonts",
                                          "Settings",    "Titles",     "Printers", "Exit"};
  const int menu = w.menu(8, 30, 20, items, kScreenAttr, kBarAttr);
  ScopedScreen shown(w);
  HideCursor();
  AlertKey(key::CtrlEsc);
  // The bar is moved here rather than by the menu, which wraps round: Up from Print Cards
  // would land on Exit, one Enter from quitting. The bar stops at either end instead.
  const int last = static_cast<int>(items.size());
  for (const int k : {key::Up, key::Down, key::Home, key::PgUp, key::End, key::PgDn}) AlertKey(k);
  // A letter moves the bar to the next item starting with it (P: Print Cards, then Printers).
  for (int c = 'a'; c <= 'z'; ++c) {
    AlertKey(c);
    AlertKey(c - 32);
  }
  int at = 1;
  for (;;) {
    RegisterIdle(SHO_TIME, 0.33);
    SelectField(menu);
    if (AcceptField() == Accepted::Alert) {
      const int k = KeyCode();
      if (k == key::CtrlEsc) return;
      if (k == key::Up) at = std::max(1, at - 1);
      if (k == key::Down) at = std::min(last, at + 1);
      if (k == key::Home || k == key::PgUp) at = 1;
      if (k == key::End || k == key::PgDn) at = last;
      if ((k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z')) at = nextStartingWith(items, at, k);
      SetMenuChoice(menu, at);
      continue;
    }
    if (CurrentField() == start || (CurrentField() == menu && KeyCode() == key::Escape)) {
      if (reallyLeave()) return;
      SetMenuChoice(menu, at);
      continue;
    }
    if (CurrentField() != menu) continue;
    switch (MenuChoice()) {
      case 1: PRINT_MENU(); break;
      case 2: CARD_TEXTS(); break;
      case 3: VERSE_TEXTS(); break;
      case 4: FORM_RECORDS(); break;
      case 5: FONT_RECORDS(); break;
      case 6: SETTINGS(); break;
      case 7: TITLE_RECORDS(); break;
      case 8: PRINTERS(); break;
      default: return;
    }
    at = MenuChoice();
    SetMenuChoice(menu, at);
  }
}

}  // namespace talvorin
