#pragma once
// "PRINT RUN SET-UP": the program's central screen. The operator picks a form, a verse and a
// person, types the number of pages and chooses an action (start printing, temporary
// alignment, leave); F5 reprints the last run. The choices are left in the shared variables
// and in the current records of FORMS, VERSES and OBITDATA for the printer hand-off.
// Returns when the operator leaves the screen.

namespace talvorin {

void PRINT_MENU();

}  // namespace talvorin
