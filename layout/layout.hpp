#pragma once
// LAYOUT: one text line as a self-contained PCL string placed in printer dots (1/300 inch).
// The arithmetic is split from the file and screen effects so that a fit check or a test can
// measure with exactly the numbers LAYOUT prints.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/array1.hpp"
#include "base/decimal2.hpp"

namespace talvorin {

// A placed text never exceeds this many characters; longer results are cut.
inline constexpr std::size_t kPlacedTextMax = 180;
// The text parameter holds at most this many characters.
inline constexpr std::size_t kLayoutTextMax = 180;

// The FON.Width slot (1..92) that measures a character code. A letter of code page 437 with a
// diacritic uses its base letter's slot (an accented i that of '/', its width in every face), and the other signs of 128..254 the slot of the ASCII
// character nearest them in width (docs/fields.md); controls, 127, box drawing and shading
// (176..223) and 255 use the blank's slot 69.
int widthSlot(unsigned char code);

// How many bytes of a placed text a field of `width` bytes keeps: the width, except that a cut
// inside the closing ESC "(3@" keeps the text in front of it (the caller blanks the rest), so
// no unterminated command reaches the printer.
std::size_t keptPlacedLength(std::string_view placed, std::size_t width);
// Cuts a placed text to `width` bytes as keptPlacedLength says, blank-filling what a cut
// command leaves free.
void cutPlacedText(std::string& placed, std::size_t width);

struct FonRecord;

// The length of a font record's selection command: trailing blanks end it, and so do the zero
// bytes a shorter value written by another program leaves, which must never reach the printer.
std::size_t selectCommandLength(const FonRecord& font);
// The selection command itself, the bytes 1..selectCommandLength.
std::string selectCommandOf(const FonRecord& font);

// The font values one placement needs.
struct FontMetrics {
  // The selection command (FON.Select without trailing blanks); empty when the font is missing.
  std::string_view select;
  // The 92 advance widths; nullptr when the font is missing (every width counts 0).
  const Array1<std::int16_t, 92>* widths = nullptr;
};

// The pieces of one placement.
struct LayoutResult {
  std::uint8_t font = 1;      // font number looked up (0 is taken as 1)
  bool fontFound = false;
  std::int32_t width = 0;     // measured width in dots; 0 for 'L', which is never measured
  std::int32_t measured = 0;  // characters measured (the count LAYOUT adds to GLO.CharCount)
  std::int32_t x = 0;         // dot position as computed, may be negative
  std::int32_t y = 0;
  // The placed text: orientation, selection, ESC "*p" x "x" y "Y", text, ESC "(3@", cut at
  // kPlacedTextMax by cutPlacedText. A negative coordinate is written as 0: the printer would take a signed
  // value as a move relative to wherever the previous line left the cursor.
  std::string placed;
};

// The dot arithmetic and the assembly, without any lookup, global or screen: across and down
// are the caller's positions before the alignment shifts.
LayoutResult placeText(const FontMetrics& font, Decimal2 across, Decimal2 down,
                       std::string_view text, char justify, char formType,
                       Decimal2 rightShift, Decimal2 downShift);

// The FONTS.DAT lookup (FON buffer left holding the record read), GLO.FormType and the
// alignment shifts, then placeText. No screen work, no tone, GLO.CharCount untouched.
LayoutResult layoutDetail(Decimal2 across, Decimal2 down, std::uint8_t font,
                          std::string_view text, char justify);

// layoutDetail plus the effects of a generator's call: GLO.CharCount and the progress line on
// row 5 per measured character, the short tone for every line not left-aligned, and the
// placed text on row 6 of the open window. Returns the placed text.
std::string LAYOUT(Decimal2 across, Decimal2 down, std::uint8_t font, std::string_view text,
                   char justify);

// GLO.VerseFont as a font number: the text without blanks as a whole number, modulo 256; 0
// (which LAYOUT takes as font 1) when it is not a number.
std::uint8_t verseFontNumber(std::string_view verseFont);

}  // namespace talvorin
