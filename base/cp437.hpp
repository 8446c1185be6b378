#pragma once
// Code page 437 <-> Unicode. Texts are CP437 bytes inside the program; these conversions are
// used only at the terminal, in the data store and in the data tool.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Whether `n` bytes at `text` are well-formed UTF-8: no overlong form, nothing beyond U+10FFFF
// and no half of a surrogate pair.
bool wellFormedUtf8(const char* text, std::size_t n);

// UTF-8 to CP437 bytes; nullopt when the input is not UTF-8 or holds a character CP437 lacks.
std::optional<std::string> fromUtf8(std::string_view utf8);

// The printable form of a typographic character that the card fonts cannot print as such (the
// curly quotes, dashes, ellipsis, non-breaking and other spaces, ligatures of a word processor):
// the ASCII or code page 437 text that takes its place, possibly empty (a zero-width space);
// nullopt for a character that has none or needs none.
std::optional<std::string_view> printableForm(char32_t c);

// A character in words for a message: "the euro sign", "the right single quotation mark"; a
// control "a form feed (code 12)"; any other "a character (U+1F600)".
std::string characterName(char32_t c);

// A UTF-8 text with every typographic character replaced by its printable form; the characters
// replaced are appended to `replaced` (each once) when it is given. Malformed UTF-8 is left as it
// is, for the conversion to refuse.
std::string withPrintableForms(std::string_view utf8, std::vector<char32_t>* replaced = nullptr);

// The first control byte (0x00..0x1F, 0x7F) of a CP437 text and its position; nullopt when none.
struct ControlByte {
  std::size_t position;  // from 0
  unsigned char byte;
};
std::optional<ControlByte> firstControlByte(std::string_view cp437);

// UTF-8 to CP437, with '?' for anything that cannot be represented (for data read from stores
// another program may have written).
std::string fromUtf8Lossy(std::string_view utf8);

}  // namespace talvorin::cp437
