#pragma once
// The verse job generators: each writes \VELDRANE\DATA\PCLVERSE.TXT with one verse block per
// VERSES record of the code in the record buffer. Chosen by GLO.FormType: "A" and "D"
// PRINT_VERSE, "B" PRINT_VERS_A, "F" PRINT_VERS_F, any other letter VERSE_B. A run the
// operator abandons with Ctrl+Esc sets GLO.RunAbandoned (the hand-off clears it before a run).
//
// Entry points without the printer hand-off: as for the page jobs (page_jobs.hpp), with
// GLO.VerseFont, GLO.VerseCode, GLO.Quantity and the VERSES buffer set; runVerseJob writes to
// a sink of the caller's. VERSE_B places its texts one tenth of an inch left of
// GLO.RightShift and leaves GLO.RightShift as it found it.

#include <string>

#include "jobs/job_writer.hpp"
#include "shell/records.hpp"

namespace talvorin {

void PRINT_VERSE();
void PRINT_VERS_A();
void PRINT_VERS_F();
void VERSE_B();

enum class VerseForm { TwoCopies, UpperCopy, LowerCopy, MultiUp };

// The verse block of one VERSES record, built with `place` for every text (LAYOUT in a run).
// Reads GLO.Quantity, GLO.VerseFont and SYS.VerseBorder.
void buildVerseBlock(VerseForm form, const McdRecord& mcd, Placer place, std::string& block);

// The verse block kind the generator for a GLO.FormType letter writes.
VerseForm verseFormFor(char formType);
// The run of a verse generator writing its job file to `sink`. False when abandoned.
bool runVerseJob(VerseForm form, JobSink& sink);

}  // namespace talvorin
