/*
 * Defines GLO and registers the reset that restores its member defaults.
 */
#include "shell/globals.hpp"

#include "base/program_state.hpp"

namespace talvorin {

Globals GLO;

void resetGlobals() { GLO = Globals{}; }

namespace {
const ProgramStateReset kReset(20, &resetGlobals);
}  // namespace

}  // namespace talvorin
