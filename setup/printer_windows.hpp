#pragma once
// The printer's readiness, the status line (printer, memory, clock), the printer problem
// window and the printer reset.

#include <cstdint>
#include <string>

namespace talvorin {

// 0 when the printer of SYS.PrinterPort (the settings as last read) is ready; otherwise the
// status byte minus 90 hex, modulo 256. A port outside 1..9 is never ready.
std::uint8_t PRINTER_OFF();
// Why the printer was not ready at the last PRINTER_OFF, for the operator (empty when ready).
const std::string& PrinterProblem();

// The status line: printer status at row 1, column 62; free memory at row 2, column 2; the
// time of day at row 2, column 69. Run as the idle task of the set-up screen.
void SHO_TIME();

// "PROBLEM DETECTED WITH PRINTER": returns when the operator closes it; GLO.Action = 0 when
// closed through its last field ([ENTER] Continue).
void PRINT_OFF();

// Checks the printer and runs \VELDRANE\CLEARPRT.BAT with the port of the settings.
void PRTCLEAR();

// The texts of SHO_TIME for a clock reading (hundredths since midnight, plus 1) and a free
// memory figure in bytes.
std::string shoTimeText(std::int32_t clock);
std::string memoryText(std::int64_t bytes);

}  // namespace talvorin
