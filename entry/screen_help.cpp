#include "entry/screen_help.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.hpp"
#include "setup/screen_help.hpp"

namespace talvorin::entry {

namespace {

using Lines = std::vector<std::string>;

const Lines kMenuKeys = {
    "Up, Down       move the bar (it stops at either end)",
    "letters        the next item that starts with the letter",
    "Enter          open the item under the bar",
    "Esc            leave the records program (it asks first)",
};

const Lines kListKeys = {
    "letters        the first record whose key starts with them (any case,",
    "               accents left out); Backspace takes one back",
    "Up, Down       move the bar;  PgUp, PgDn  the page before or after",
    "Ctrl+PgUp/PgDn the first or last page",
    "Enter          edit the record under the bar",
    "Ins            a new record",
    "F2             a new record copied from the one under the bar",
    "Del            delete the record under the bar (it asks first)",
    "F3             search: the records holding all the words typed, as",
    "               whole words; a word ending in * (lov*) finds every word",
    "               that starts with it (love, loving, lovely)",
    "F4             the form the fit check judges against",
    "F5             print the person under the bar (Card Texts); write the",
    "               verse chart, VELDRANE\\PREVIEW\\VERSES.PDF (Verses)",
    "F7             recently deleted and changed records: see one and",
    "               restore it",
    "Esc            leave the search, then the list",
};

const Lines kEditKeys = {
    "Tab, Enter, Down   the next field;  Up, Shift+Tab  the one before",
    "                   (what was typed in the field is kept)",
    "F2 (Ctrl+Enter, Ctrl+J)   save the record",
    "Esc            leave; asks whether to save, discard or go on when",
    "               something changed",
    "PgDn, PgUp     the card text's second and first page",
    "F3             the font list for the line's font",
    "F4             the form the fit check judges against",
    "F6             the person's photo (Card Texts); fill widths from a",
    "               font file (Fonts); save the temporary alignment (Forms)",
    "F7             a printer face, size and symbol set: its select command",
    "               and widths (Fonts)",
    "F8             empty the field the cursor is in, to type it afresh",
    "F9             go to a line by its label: L5, B12, Nam, 7",
    "Row 22 shows the line's width against its card on the form chosen.",
};

const Lines kPrintersKeys = {
    "Up, Down       move the bar to a port",
    "Enter          choose what the port prints to: a printer device, a",
    "               CUPS queue, a network printer, a spool folder, offline",
    "F5             print a test sheet on the port",
    "Del            take the port out of the printer map",
    "Esc            back to the main menu",
};

const Lines kPickerKeys = {
    "letters        the first one that starts with them",
    "Up, Down       move the bar;  PgUp, PgDn  the page before or after",
    "Enter          take the one under the bar",
    "Esc            back: nothing changes",
};

const Lines kQuestionKeys = {
    "Up, Down       move the bar to an answer",
    "Enter          take the answer under the bar",
    "Esc            back, as if nothing had been asked",
};

const Lines kFillWidthsKeys = {
    "Font file      the path of the font's file: an AFM, TrueType (.ttf) or",
    "               OpenType (.otf) file, for example",
    "               /usr/share/fonts/truetype/liberation/LiberationSerif-",
    "               Regular.ttf (the widths of Times New Roman)",
    "Points         the size the font prints at (12, 10.5)",
    "Enter, Tab     the next field; Enter on Points measures the widths",
    "Up, Shift+Tab  the field before",
    "Esc            back: the widths stay as they were",
};

const Lines kFaceSizeKeys = {
    "Points         the size the face prints at (12, 10.5)",
    "Symbol set     the printer's character set: 10U (PC-8) prints the",
    "               texts' code page",
    "Enter, Tab     the next field; Enter on the last one takes them",
    "Esc            back: nothing changes",
};

const Lines kPhotoWindowKeys = {
    "Up, Down       move the bar;  Enter  do what it is on:",
    "  Choose from VELDRANE/PHOTOS/NEW/   a list of the JPEG and PNG",
    "               files copied into that folder",
    "  Type the file's path   any JPEG or PNG; a relative path starts",
    "               at the installation's folder",
    "  Remove the photo   the person has no photo once saved",
    "Esc            back: the photo stays as it was",
    "A picture is read when chosen: a damaged one is refused, and one",
    "of fewer pixels than its box needs is taken with a warning.",
    "What is chosen is kept when the card texts are saved (F2).",
};

const Lines kFormPicturesKeys = {
    "Photo box      where the person's photo prints on each card: left,",
    "               top, width, height from the card's top left corner,",
    "               in or mm, then fill (cut to the box) or fit (the",
    "               whole picture): 0.25 0.40 2 2.5 in fill",
    "Artwork box    the same for the form's artwork",
    "Artwork file   the artwork's picture: an 8-bit grey PGM file",
    "               A box left blank: the form has none of that kind.",
    "Enter, Tab     the next line; Enter on Artwork file saves the boxes",
    "Up, Shift+Tab  the line before",
    "Esc            back: the boxes stay as they were",
    "F10 on the form's edit screen opens this window.",
};

const Lines kShortAnswerKeys = {
    "Type the answer; Backspace takes a character back",
    "Enter          take it",
    "Esc            back, nothing taken",
};

void showRecordsHelp() {
  struct Screen {
    std::string_view shows;
    std::string_view title;
    const Lines* keys;
  };
  // Questions and pop-ups on top first, then the full screens beneath them.
  static const Screen kPopups[] = {
      {"Leave the records program?", "HELP: A QUESTION", &kQuestionKeys},
      {"NOT SAVED", "HELP: A QUESTION", &kQuestionKeys},
      {"UNSAVED CHANGES", "HELP: A QUESTION", &kQuestionKeys},
      {"FILL WIDTHS FROM A FONT FILE", "HELP: FILL WIDTHS", &kFillWidthsKeys},
      {"SIZE AND SYMBOL SET", "HELP: SIZE AND SYMBOL SET", &kFaceSizeKeys},
      {"PICTURES OF THE FORM", "HELP: PICTURES OF THE FORM", &kFormPicturesKeys},
      {"Choose from VELDRANE/PHOTOS/NEW/", "HELP: THE PHOTO WINDOW", &kPhotoWindowKeys},
      {"GO TO LINE", "HELP: GO TO LINE", &kShortAnswerKeys},
      {"Records holding all these words.", "HELP: SEARCH", &kShortAnswerKeys},
      {"[ENTER] Take it  [ESC] Back", "HELP: AN ANSWER", &kShortAnswerKeys},
  };
  for (const Screen& s : kPopups) {
    if (displayShows(s.shows)) {
      ShowHelpWindow(s.title, *s.keys);
      return;
    }
  }
  if (showPrintProgramHelp()) return;
  if (displayShows(" MAIN MENU")) {
    ShowHelpWindow("HELP: MAIN MENU", kMenuKeys);
    return;
  }
  if (displayShows(" PRINTERS")) {
    ShowHelpWindow("HELP: PRINTERS", kPrintersKeys);
    return;
  }
  // The font and fit-form pickers open over a list or an edit screen: they are on top.
  if (displayShows("Judge the lines") || displayShows("Use this font")) {
    ShowHelpWindow("HELP: A PICK LIST", kPickerKeys);
    return;
  }
  // A list's key line offers [INS]New; an edit screen's [F2]Save.
  const bool list = displayShows("[INS]") || displayShows("INS]New");
  const bool edit = displayShows("F2]Save");
  if (list && !edit) {
    ShowHelpWindow("HELP: A LIST", kListKeys);
  } else if (edit) {
    ShowHelpWindow("HELP: AN EDIT SCREEN", kEditKeys);
  } else {
    showGeneralHelp();
  }
}

}  // namespace

void installRecordsProgramHelp() { SetHelpHandler(showRecordsHelp); }

}  // namespace talvorin::entry
