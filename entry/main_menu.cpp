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

void MAIN_MENU() {
  using namespace entry;
  Window w(kScreenAttr);
  fullScreen(w, "MAIN MENU", "[ESC]Exit  [ENTER]Select  [UP][DOWN]Move");
  w.frame(6, 27, 12, 26, kLabelAttr, Frame::Single);
  w.text(6, 32, "\xB4 Records Program \xC3", kLabelAttr);
  w.colour(6, 33, 1, 17, kTitleAttr);
  w.text(20, 15, "Print Cards runs the print run set-up screen; its", kMessageAttr);
  w.text(21, 15, "\"Return to Main Menu\" comes back here.", kMessageAttr);
  const int start = w.step(1, 1);
  const std::vector<std::string> items = {"Print Cards", "Card Texts", "Verses", "Forms",
                                          "Fonts",       "Settings",   "Titles", "Exit"};
  const int menu = w.menu(8, 30, 20, items, kScreenAttr, kBarAttr);
  ScopedScreen shown(w);
  HideCursor();
  AlertKey(key::CtrlEsc);
  // The bar is moved here rather than by the menu, which wraps round: Up from Print Cards
  // would land on Exit, one Enter from quitting. The bar stops at either end instead.
  const int last = static_cast<int>(items.size());
  for (const int k : {key::Up, key::Down, key::Home, key::PgUp, key::End, key::PgDn}) AlertKey(k);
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
      SetMenuChoice(menu, at);
      continue;
    }
    if (CurrentField() == start) return;
    if (CurrentField() != menu) continue;
    if (KeyCode() == key::Escape) return;
    switch (MenuChoice()) {
      case 1: PRINT_MENU(); break;
      case 2: CARD_TEXTS(); break;
      case 3: VERSE_TEXTS(); break;
      case 4: FORM_RECORDS(); break;
      case 5: FONT_RECORDS(); break;
      case 6: SETTINGS(); break;
      case 7: TITLE_RECORDS(); break;
      default: return;
    }
    at = MenuChoice();
    SetMenuChoice(menu, at);
  }
}

}  // namespace talvorin
