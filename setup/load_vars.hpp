#pragma once
// The "PRINTER ALIGNMENT" window: edits GLO.RightShift and GLO.DownShift for the print runs
// that follow, without changing the form record. Sets GLO.Action to 0 when it ends through
// "[ENTER] Continue"; leaves it as it was when left with Esc or Ctrl+Esc.

#include <string>

#include "base/decimal2.hpp"

namespace talvorin {

void LOAD_VARS();

// "Temporary Alignment +0.20 / -0.10" while GLO.RightShift and GLO.DownShift differ from the
// shifts stored with the form; empty when they are the form's own.
std::string temporaryAlignmentText(Decimal2 formRight, Decimal2 formDown);

}  // namespace talvorin
