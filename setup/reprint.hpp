#pragma once
// The reprint window (F5 on the set-up screen) and the copies job file.

namespace talvorin {

// "PRINT RUN REPRINT": on "Y" sends the job files already on disk again (PRNTCOPY without
// generation). GLO.Action = 0 when it ends through its last field.
void REPRINT();

// Writes \VELDRANE\DATA\COPIES.TXT, the printer's number-of-copies command for GLO.Quantity.
// The file is replaced whole; if it cannot be written it is removed (so no print run sends a
// stale one) and the program stops with the reason.
void COPIES();

}  // namespace talvorin
