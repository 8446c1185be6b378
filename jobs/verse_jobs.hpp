#pragma once
// The verse job generators: each writes \VELDRANE\DATA\PCLVERSE.TXT with one verse block per
// VERSES record of the code in the record buffer. Chosen by GLO.FormType: "A" and "D"
// PRINT_VERSE, "B" PRINT_VERS_A, "F" PRINT_VERS_F, any other letter VERSE_B. A run the
// operator abandons with Ctrl+Esc sets GLO.RunAbandoned.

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

}  // namespace talvorin
