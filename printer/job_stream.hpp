#pragma once
// The bytes a print run sends the printer, in order: a printer set-up, the copies file, the page
// job, the verse job and a printer reset. The set-up puts the printer into the state the jobs
// are written for: the orientation of the page job's first text (so that no orientation change,
// which would reset the line spacing, comes inside the job), perforation skip off and a line
// spacing of 0 (so the line feeds between the job's text lines move nothing and never eject a
// page). The reset at the end leaves the printer at its defaults for the next job of any
// program. The sender the kit's LOADPCL.BAT runs (talvorin-send) builds its job with these.

#include <string>
#include <string_view>

namespace talvorin {

// The orientation digit of the first ESC "&l" d "O" in the page job with d one of 0 to 3 (the
// way the kit finds it); '0' (portrait) when there is none.
char firstOrientation(std::string_view pageJob);

// ESC "&l" d "O", ESC "&l0L", ESC "&l0C" for the page job's first orientation d.
std::string printerSetup(std::string_view pageJob);

// The printer reset sent after a run and by CLEARPRT.BAT.
inline constexpr std::string_view kPrinterReset = "\x1b" "E";

// Set-up, copies, page job, verse job, reset: exactly what a run sends.
std::string runStream(std::string_view copies, std::string_view pageJob, std::string_view verseJob);

}  // namespace talvorin
