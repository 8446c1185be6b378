#pragma once
// The "PRINTER ALIGNMENT" window: edits GLO.RightShift and GLO.DownShift for the print runs
// that follow, without changing the form record. Sets GLO.Action to 0 when it ends through
// "[ENTER] Continue"; leaves it as it was when left with Esc or Ctrl+Esc.

namespace talvorin {

void LOAD_VARS();

}  // namespace talvorin
