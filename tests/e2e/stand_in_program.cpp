// The program with the stand-in main screen (the data files and their record counts; Esc
// leaves), whatever the program's own main screen is: the start-up tests read the result of
// start-up from it.

#include "app/program_start.hpp"
#include "support/stand_in.hpp"

int main() { return talvorin::runScreenProgram("stand_in_program", &talvorin::STAND_IN); }
