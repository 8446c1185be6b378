#pragma once
// The page job generators: each writes \VELDRANE\DATA\PCLPRINT.TXT with one page block per
// OBITDATA record of the name in the record buffer. Chosen by GLO.FormType: "A" PRINT_FILE,
// "B" PRINT_FILE_A, "F" PRINT_FILE_F, "D" PRINT_FILE_E, any other letter FILE_B. A run the
// operator abandons with Ctrl+Esc sets GLO.RunAbandoned (the hand-off clears it before a run).
//
// Entry points without the printer hand-off (preview, scripted print runs): install a screen
// backend (the headless one will do), open the data files, set GLO.FormType, GLO.Quantity,
// GLO.Name and the OBITDATA buffer as the set-up screen leaves them, then call the generator,
// or runPageJob with a sink of your own (StringJobSink keeps the whole file in memory).
// buildPageBlock alone needs no file and no screen when `place` needs none: pass placeText
// wrapped in a function of your own, or LAYOUT/layoutDetail's placed text.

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
// Reads GLO.Quantity and SYS.PageRule. `pictures` (raster commands, see picture_boxes.hpp) go
// right after the page set-up, so they land on the block's sheet in its orientation; without
// them the block is the template's alone.
void buildPageBlock(PageForm form, const ObiRecord& obi, Placer place, std::string& block,
                    std::string_view pictures = {});

// The page block kind the generator for a GLO.FormType letter writes.
PageForm pageFormFor(char formType);
// The run of a page generator (settings note, generation window, keyboard check, record
// selection) writing its job file to `sink`. False when the run was abandoned.
bool runPageJob(PageForm form, JobSink& sink);

}  // namespace talvorin
