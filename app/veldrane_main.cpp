// The records program: takes over the terminal, opens the installation in the current directory
// as the print program does, runs its main menu and gives the terminal back.

#include "app/program_arguments.hpp"
#include "app/program_start.hpp"
#include "entry/screen_help.hpp"
#include "entry/screens.hpp"

namespace {

constexpr talvorin::ProgramText kText{
    "veldrane",
    "veldrane: enters and keeps the records the print program prints: card texts, verses,\n"
    "forms, fonts, settings and titles.",
    "Start it in an installation directory (one that holds VELDRANE/ and VELDRANE/DATA/, made by\n"
    "veldata init or veldata demo). The terminal must be at least 80 x 25 and use UTF-8. It\n"
    "opens the data files shared, so it can run beside talvorin on this or another workstation.\n"
    "\n"
    "The main menu offers Print Cards (the print program's set-up screen), Card Texts, Verses,\n"
    "Forms, Fonts, Settings, Titles and Exit. On a list:\n"
    "  letters     jump to the first record whose key starts with them\n"
    "  Enter       edit the record under the bar\n"
    "  Ins         a new record\n"
    "  F2          a new record copied from the one under the bar\n"
    "  Del         delete the record under the bar, after a question\n"
    "  F3          search the records holding all the words typed (whole words; a word\n"
    "              ending in * finds every word that starts with it)\n"
    "  F4          the form the fit check judges against\n"
    "  Esc         leave the search, then the list\n"
    "On an edit screen: Tab, Enter or Down to the next field, Up or Shift+Tab to the one before,\n"
    "F2 or Ctrl+Enter (Ctrl+J) saves, Esc leaves and asks when something changed.\n"};

// The main menu, with F1 showing the keys of each screen.
void recordsProgram() {
  talvorin::entry::installRecordsProgramHelp();
  talvorin::MAIN_MENU();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvorin;
  if (const auto status = handleProgramArguments(kText, argc, argv)) return *status;
  // The main menu; its Print Cards runs the print program's set-up screen.
  return runScreenProgram("veldrane", &recordsProgram);
}
