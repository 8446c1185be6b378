// The program executable: takes over the terminal, runs TALVORIN from the installation in the
// current directory and gives the terminal back.

#include "app/program_arguments.hpp"
#include "app/program_start.hpp"
#include "setup/print_menu.hpp"
#include "setup/screen_help.hpp"

namespace {

constexpr talvorin::ProgramText kText{
    "talvorin",
    "talvorin: prints prayer cards, folders and verse sheets on a PCL 5 laser printer.",
    "Start it in an installation directory (one that holds VELDRANE/ and VELDRANE/DATA/, made by\n"
    "veldata init or veldata demo). The terminal must be at least 80 x 25 and use UTF-8.\n"
    "\n"
    "On the set-up screen pick a form, a verse and a person from lists, type the number of\n"
    "pages and choose \"Start Printing Now\". Keys:\n"
    "  Enter                  take the highlighted entry, complete the field\n"
    "  Esc                    back up one step; from the form list, leave the program\n"
    "  Up, Down               move the highlight bar\n"
    "  PgUp, PgDn             previous or next page of a list\n"
    "  Ctrl+PgUp, Ctrl+PgDn   first or last page of a list\n"
    "  letters                jump to the first entry that starts with them\n"
    "  Ctrl+Enter (Ctrl+J)    complete all remaining steps of the window\n"
    "  Ctrl+Esc (F12)         close the window at once; during generation, abandon the run\n"
    "  F5                     reprint the last run without generating it again\n"
    "\n"
    "The printer ports are mapped in VELDRANE/PRINTERS.CFG; the data files are in\n"
    "VELDRANE/DATA/ (or on a database server named by VELDRANE/DATABASE.CFG).\n"};

// The set-up screen, with F1 showing its keys.
void printProgram() {
  talvorin::installPrintProgramHelp();
  talvorin::PRINT_MENU();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvorin;
  if (const auto status = handleProgramArguments(kText, argc, argv)) return *status;
  // The main screen start-up hands over to.
  return runScreenProgram("talvorin", &printProgram);
}
