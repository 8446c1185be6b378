// The main menu of the records program: the print program's set-up screen and the record
// screens, in the set-up screen's look, with its clock and printer status on rows 1 and 2.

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
  for (;;) {
    RegisterIdle(SHO_TIME, 0.33);
    SelectField(menu);
    if (AcceptField() == Accepted::Alert) return;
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
    SetMenuChoice(menu, MenuChoice());
  }
}

}  // namespace talvorin
