#pragma once
// F1 help of the records program: a window listing the keys of the screen on top (a list, an
// edit screen, the main menu, the Printers screen, a question), and the print program's help
// on its screens (Print Cards).

namespace talvorin::entry {

// F1 opens the help (the records program's start-up calls it).
void installRecordsProgramHelp();

}  // namespace talvorin::entry
