#pragma once
// The program's global state as at start for the life of a test fixture: reset when the
// fixture is made and again when it goes, so that no test sees what another left behind (open
// data files, a record in a buffer, a shared variable, a screen backend or window, stand-in
// generators in the hand-off, a file error). Declare it before the members that install a
// screen backend or open files.

#include "base/program_state.hpp"

namespace talvorin::testing {

class FreshProgramState {
 public:
  FreshProgramState() { resetProgramState(); }
  ~FreshProgramState() { resetProgramState(); }
  FreshProgramState(const FreshProgramState&) = delete;
  FreshProgramState& operator=(const FreshProgramState&) = delete;
};

}  // namespace talvorin::testing
