#pragma once
// What the record screens keep for the whole session: the form their fit lines judge against
// (chosen with F4, kept until changed), and the fonts they measure with.

#include <string>

#include "entry/fit_check.hpp"

namespace talvorin::entry {

// The session's fit check; its form is the one last chosen (none at first).
FitCheck& sessionFit();

// Row 2 of the card texts and verses screens: the form of the fit check, or that none is chosen;
// `listMarks` adds what the lists' "!" means.
std::string fitCheckLine(bool listMarks);

// What a font number prints with, for the live line: "Font 3: Times Bold 18 pt.", what font 0
// stands for, or that FONTS holds no such font.
std::string fontSaying(int number);

// The live line of a line's field: what its font prints with (`font`, may be empty) and its fit,
// the font's words shortened when both do not fit on the row.
std::string liveLine(const std::string& font, const std::string& fit);

// Lets the operator choose the form of the fit check from FORMS.DAT. False when none was chosen.
bool chooseFitForm();

// The font numbers the records can name: a card text's font fields hold 0 to 255, and 0 prints
// as font 1.
inline constexpr int kFirstFont = 1;
inline constexpr int kLastFont = 255;

// Lets the operator pick a font from FONTS.DAT (one of the numbers above); its number, or -1 when none was picked.
int pickFont(int current);

}  // namespace talvorin::entry
