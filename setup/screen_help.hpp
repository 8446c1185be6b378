#pragma once
// F1 help of the print program: a window listing the keys of the screen on top, found by what
// the display shows (the window's title), so that no screen changes unless F1 is pressed.

#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

// The display's text: whether `text` (CP437) stands anywhere on it.
bool displayShows(std::string_view text);

// Shows the help of the print program's screen on top (a picker, the set-up screen, the
// reprint or alignment window); false when none of them is on screen.
bool showPrintProgramHelp();

// The keys every window takes, for a screen without help of its own.
void showGeneralHelp();

// F1 opens the print program's help (the print program's start-up calls it).
void installPrintProgramHelp();

}  // namespace talvorin
