#pragma once
// The page job generators: each writes \VELDRANE\DATA\PCLPRINT.TXT with one page block per
// OBITDATA record of the name in the record buffer. Chosen by GLO.FormType: "A" PRINT_FILE,
// "B" PRINT_FILE_A, "F" PRINT_FILE_F, "D" PRINT_FILE_E, any other letter FILE_B. A run the
// operator abandons with Ctrl+Esc sets GLO.RunAbandoned.

#include <string>

#include "jobs/job_writer.hpp"
#include "shell/records.hpp"

namespace talvorin {

void PRINT_FILE();
void PRINT_FILE_A();
void PRINT_FILE_F();
void PRINT_FILE_E();
void FILE_B();

enum class PageForm { TwoCards, UpperCard, LowerCard, NameOnly, MultiUp };

// The page block of one OBITDATA record, built with `place` for every text (LAYOUT in a run).
// Reads GLO.Quantity and SYS.PageRule.
void buildPageBlock(PageForm form, const ObiRecord& obi, Placer place, std::string& block);

}  // namespace talvorin
