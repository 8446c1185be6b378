#include "setup/screen_help.hpp"

#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"

namespace talvorin {

namespace {

using Lines = std::vector<std::string>;

const Lines kPickerKeys = {
    "Up, Down               move the highlight bar",
    "PgUp, PgDn             the previous or next page of the list",
    "Ctrl+PgUp, Ctrl+PgDn   the first or last page",
    "letters                go to the first entry that starts with them",
    "                       (in any case, accents left out); Backspace",
    "                       takes one back",
    "Enter                  take the highlighted entry",
    "Esc                    back up one step; from the form list, leave",
    "Ctrl+Esc (F12)         close the window at once",
};

const Lines kSetupKeys = {
    "Pages: type the number of pages (1 to 99), then Enter.",
    "Select Action: Up and Down move the bar, Enter takes it:",
    "  Start Printing Now    make the run and send it to the printer",
    "  Temporary Alignment   shift this form's print for now",
    "  Return to Main Menu   leave the set-up screen",
    "",
    "Esc                    back up one step",
    "Ctrl+Enter (Ctrl+J)    complete all remaining steps",
    "Ctrl+Esc (F12)         close the window at once; while a run is being",
    "                       made or sent, abandon it",
    "F5                     reprint the last run without making it again",
};

const Lines kReprintKeys = {
    "Y or N, then Enter     send the last run again, or not",
    "Esc                    back up one step; from the first, close",
    "Ctrl+Enter (Ctrl+J)    complete all remaining steps",
    "Ctrl+Esc (F12)         close the window at once",
};

const Lines kAlignmentKeys = {
    "Type the shift right in tenths of an inch (10 = 1 inch) and the shift",
    "down in sixths of an inch (6 = 1 inch), for example 2.5 or -1.0.",
    "Enter, Tab             take the shift and go on",
    "Esc                    back up one step; from the first, close",
    "Ctrl+Enter (Ctrl+J)    complete all remaining steps",
    "Ctrl+Esc (F12)         close the window at once",
};

const Lines kGeneralKeys = {
    "Enter, Tab             take the field and go on",
    "Esc                    back up one step, or leave the window",
    "Up, Down               move the bar, or to the field before or after",
    "Ctrl+Enter (Ctrl+J)    complete all remaining steps",
    "Ctrl+Esc (F12)         close the window at once",
};

}  // namespace

bool displayShows(std::string_view text) {
  const CellGrid& cells = DisplayCells();
  std::string all;
  all.reserve(cells.size());
  for (const Cell& c : cells) all.push_back(static_cast<char>(c.ch));
  for (int r = 0; r < kScreenRows; ++r) {
    const std::string_view row = std::string_view(all).substr(static_cast<std::size_t>(r * kScreenCols), kScreenCols);
    if (row.find(text) != std::string_view::npos) return true;
  }
  return false;
}

bool showPrintProgramHelp() {
  struct Screen {
    std::string_view shows;
    std::string_view title;
    const Lines* keys;
  };
  // The windows on top first: a picker or a pop-up covers the set-up screen beneath it.
  static const Screen kScreens[] = {
      {"PRINT ON WHICH FORM?", "HELP: THE FORM LIST", &kPickerKeys},
      {"USE WHICH VERSE?", "HELP: THE VERSE LIST", &kPickerKeys},
      {"PRINT WHICH NAME?", "HELP: THE NAME LIST", &kPickerKeys},
      {"PRINT RUN REPRINT", "HELP: REPRINT", &kReprintKeys},
      {"PRINTER ALIGNMENT", "HELP: TEMPORARY ALIGNMENT", &kAlignmentKeys},
      {"PRINT RUN SET-UP", "HELP: PRINT RUN SET-UP", &kSetupKeys},
  };
  for (const Screen& screen : kScreens) {
    if (displayShows(screen.shows)) {
      ShowHelpWindow(screen.title, *screen.keys);
      return true;
    }
  }
  return false;
}

void showGeneralHelp() { ShowHelpWindow("HELP", kGeneralKeys); }

void installPrintProgramHelp() {
  SetHelpHandler([] {
    if (!showPrintProgramHelp()) showGeneralHelp();
  });
}

}  // namespace talvorin
