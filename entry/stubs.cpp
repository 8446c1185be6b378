// Record screens still to come.
#include "entry/screens.hpp"
#include "entry/look.hpp"
namespace talvorin {
void VERSE_TEXTS() {}
void FORM_RECORDS() {}
void FONT_RECORDS() {}
void SETTINGS() {}
void TITLE_RECORDS() {}
}  // namespace talvorin
