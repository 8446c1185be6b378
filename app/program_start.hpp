// The start of a screen program, the same for the print program, the records program and the
// programs the end-to-end tests drive: the installation is the current directory, the terminal
// is taken over for the main screen and given back at the end.
#pragma once

#include <string_view>

#include "shell/talvorin.hpp"

namespace talvorin {

// Runs `mainScreen` under TALVORIN with the current directory as the drive root, on the curses
// backend; the data files are closed and the terminal given back when it returns, and on a
// fatal stop by the exit hook. When the program cannot start, a message beginning with `name`
// goes to standard error. Returns the exit status.
int runScreenProgram(std::string_view name, MainScreen mainScreen);

}  // namespace talvorin
