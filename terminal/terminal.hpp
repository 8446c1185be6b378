#pragma once
// The curses backend of the screen runtime: shows the 25 x 80 display on the terminal the
// program runs in and reads its keys through KeyDecoder.
//
// It owns the terminal from creation to destruction: raw input, no echo, CR kept apart from
// LF, the keypad in application mode, extended key reporting (xterm modifyOtherKeys level 1)
// where the terminal is not the Linux console. The terminal is given back as it was found on
// destruction, around a child command, at std::exit, on SIGINT/SIGTERM/SIGHUP and on a crash
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), after which the signal takes its usual course.

#include <memory>
#include <string>

#include "screen/screen_backend.hpp"

namespace talvorin {

// Why the curses backend could not start, for a message to the operator; empty on success.
struct TerminalStart {
  std::unique_ptr<ScreenBackend> backend;
  std::string error;
};

// Takes over the controlling terminal on standard input and output. Fails (with a text that
// says what to do) when they are not a terminal or curses cannot drive it.
TerminalStart startCursesBackend();

// Gives the terminal back if a curses backend holds it; safe to call more than once.
void restoreTerminal();

}  // namespace talvorin
