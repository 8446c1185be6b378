#pragma once
// The record screens of the records program, one per data file, and its main menu. Each
// procedure shows its file's list and edit screens until the operator leaves with Esc.

namespace talvorin {

// The main menu: Print Cards, Card Texts, Verses, Forms, Fonts, Settings, Titles, Printers, Exit.
void MAIN_MENU();

void CARD_TEXTS();
void VERSE_TEXTS();
void FORM_RECORDS();
void FONT_RECORDS();
void SETTINGS();
void TITLE_RECORDS();
// What each printer port prints to, set up on screen, and a test sheet.
void PRINTERS();

}  // namespace talvorin
