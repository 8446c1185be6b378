#pragma once
// One reset of all the program's global state. The state lives in several layers (the file
// runtime's error, the screen runtime, the shared variables, the record buffers and files, the
// hand-off's procedure table); each registers, beside the state it holds, how to take it back
// to how the program starts, and resetProgramState() runs them all. For tests and for work that
// starts over inside one process.

namespace talvorin {

// Registers a reset at static initialisation. Resets run from the highest layer down (higher
// `layer` first), so that files are closed before the error state below them is cleared.
class ProgramStateReset {
 public:
  ProgramStateReset(int layer, void (*reset)());
};

// Every registered reset, from the highest layer down: afterwards no data file is open, every
// record buffer and shared variable holds its initial value, the screen runtime is on the
// do-nothing backend with no window, idle task or colour map, the hand-off runs the real
// procedures, and the last file operation reports no error. The drive root is left as it is.
void resetProgramState();

}  // namespace talvorin
