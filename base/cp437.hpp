#pragma once
// Code page 437 <-> Unicode. Texts are CP437 bytes inside the program; these conversions are
// used only at the terminal, in the data store and in the data tool.

#include <optional>
#include <string>
#include <string_view>

namespace talvorin::cp437 {

// The Unicode character of a byte as stored data: 0x00..0x7F are themselves, 0x80..0xFF the
// CP437 letters, symbols and box-drawing characters.
char32_t toUnicode(unsigned char byte);

// The glyph a byte shows on screen: as toUnicode, except that the control bytes 0x01..0x1F and
// 0x7F show their CP437 symbols and 0x00 shows a blank, so no byte can act as a control.
char32_t glyph(unsigned char byte);

// The CP437 byte of a Unicode character (stored-data mapping, and also the on-screen symbols of
// the control bytes); nullopt when CP437 has none.
std::optional<unsigned char> fromUnicode(char32_t c);

// Appends c as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// CP437 bytes to UTF-8 (stored-data mapping).
std::string toUtf8(std::string_view cp437);

// CP437 bytes to UTF-8 for a terminal: every byte as its glyph, so that no byte of a record or
// of the screen acts as a control; line ends stay line ends. For messages made of screen and
// record texts, converted once, where they leave the program.
std::string toTerminal(std::string_view cp437);

// UTF-8 to CP437 bytes; nullopt when the input is not UTF-8 or holds a character CP437 lacks.
std::optional<std::string> fromUtf8(std::string_view utf8);

// UTF-8 to CP437, with '?' for anything that cannot be represented (for data read from stores
// another program may have written).
std::string fromUtf8Lossy(std::string_view utf8);

}  // namespace talvorin::cp437
