#include "base/cp437.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace talvorin::cp437 {
namespace {

// Entry i belongs to byte 0x80 + i. The values must stay distinct, or reverse() would keep only
// the last byte that has a repeated one.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Built on the first call and never deleted, so it can still be used while other statics are
// destroyed at exit.
const std::unordered_map<char32_t, unsigned char>& reverse() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<char32_t, unsigned char>();
    // Starts at 1 because entry 0 is the ordinary blank, whose byte is 0x20 and not 0x00.
    for (unsigned i = 1; i < 32; ++i) (*m)[kControlGlyphs[i]] = static_cast<unsigned char>(i);
    (*m)[0x2302] = 0x7F;
    for (unsigned i = 0; i < 128; ++i) (*m)[kHigh[i]] = static_cast<unsigned char>(0x80 + i);
    return m;
  }();
  return *map;
}


// The printable forms of typographic characters, and the names of characters as messages give
// them. A character with a form is replaced where text enters the program; one with only a
// name is refused by that name.
struct CharacterEntry {
  char32_t c;
  const char* form;  // nullptr: no printable form
  const char* name;
};

constexpr CharacterEntry kCharacters[] = {
    {0x00A0, " ", "the non-breaking space"},
    {0x00AD, "", "the soft hyphen"},
    {0x00B4, "'", "the acute accent"},
    {0x02BC, "'", "the modifier apostrophe"},
    {0x02C6, "^", "the circumflex accent"},
    {0x02DC, "~", "the small tilde"},
    {0x2002, " ", "the en space"},
    {0x2003, " ", "the em space"},
    {0x2004, " ", "the three-per-em space"},
    {0x2005, " ", "the four-per-em space"},
    {0x2006, " ", "the six-per-em space"},
    {0x2007, " ", "the figure space"},
    {0x2008, " ", "the punctuation space"},
    {0x2009, " ", "the thin space"},
    {0x200A, " ", "the hair space"},
    {0x200B, "", "the zero-width space"},
    {0x200C, "", "the zero-width non-joiner"},
    {0x200D, "", "the zero-width joiner"},
    {0x200E, "", "the left-to-right mark"},
    {0x200F, "", "the right-to-left mark"},
    {0x2010, "-", "the hyphen"},
    {0x2011, "-", "the non-breaking hyphen"},
    {0x2012, "-", "the figure dash"},
    {0x2013, "-", "the en dash"},
    {0x2014, "-", "the em dash"},
    {0x2015, "-", "the horizontal bar"},
    {0x2018, "'", "the left single quotation mark"},
    {0x2019, "'", "the right single quotation mark"},
    {0x201A, "'", "the low single quotation mark"},
    {0x201B, "'", "the reversed single quotation mark"},
    {0x201C, "\"", "the left double quotation mark"},
    {0x201D, "\"", "the right double quotation mark"},
    {0x201E, "\"", "the low double quotation mark"},
    {0x201F, "\"", "the reversed double quotation mark"},
    {0x2020, nullptr, "the dagger"},
    {0x2021, nullptr, "the double dagger"},
    {0x2022, "\xFA", "the bullet"},
    {0x2026, "...", "the ellipsis"},
    {0x202F, " ", "the narrow non-breaking space"},
    {0x2030, nullptr, "the per mille sign"},
    {0x2032, "'", "the prime"},
    {0x2033, "\"", "the double prime"},
    {0x2039, "<", "the single left-pointing angle quotation mark"},
    {0x203A, ">", "the single right-pointing angle quotation mark"},
    {0x2044, "/", "the fraction slash"},
    {0x205F, " ", "the medium mathematical space"},
    {0x2060, "", "the word joiner"},
    {0x20AC, nullptr, "the euro sign"},
    {0x2116, nullptr, "the numero sign"},
    {0x2122, nullptr, "the trade mark sign"},
    {0x2212, "-", "the minus sign"},
    {0x271D, nullptr, "the Latin cross"},
    {0x00A9, nullptr, "the copyright sign"},
    {0x00AE, nullptr, "the registered sign"},
    {0x00A7, nullptr, "the section sign"},
    {0x00B6, nullptr, "the pilcrow sign"},
    {0x00B8, nullptr, "the cedilla"},
    {0x00A8, nullptr, "the diaeresis"},
    {0x00AF, nullptr, "the macron"},
    {0x00B3, nullptr, "the superscript three"},
    {0x00B9, nullptr, "the superscript one"},
    {0x00BE, nullptr, "the fraction three quarters"},
    {0x00D7, nullptr, "the multiplication sign"},
    {0x00F8, nullptr, "the letter o with stroke"},
    {0x00D8, nullptr, "the letter O with stroke"},
    {0x0152, nullptr, "the ligature OE"},
    {0x0153, nullptr, "the ligature oe"},
    {0x0160, nullptr, "the letter S with caron"},
    {0x0161, nullptr, "the letter s with caron"},
    {0x017D, nullptr, "the letter Z with caron"},
    {0x017E, nullptr, "the letter z with caron"},
    {0x0178, nullptr, "the letter Y with diaeresis"},
    {0xFB00, "ff", "the ligature ff"},
    {0xFB01, "fi", "the ligature fi"},
    {0xFB02, "fl", "the ligature fl"},
    {0xFB03, "ffi", "the ligature ffi"},
    {0xFB04, "ffl", "the ligature ffl"},
    {0xFEFF, "", "the byte order mark"},
    {0xFFFD, nullptr, "the replacement character"},
};

const CharacterEntry* entryOf(char32_t c) {
  for (const CharacterEntry& e : kCharacters) {
    if (e.c == c) return &e;
  }
  return nullptr;
}

constexpr const char* kControlNames[32] = {
    "a NUL byte", "a start-of-heading control", "a start-of-text control", "an end-of-text control",
    "an end-of-transmission control", "an enquiry control", "an acknowledge control", "a bell (BEL)",
    "a backspace", "a tab", "a line feed", "a vertical tab", "a form feed", "a carriage return",
    "a shift-out control", "a shift-in control", "a data-link-escape control", "a device control",
    "a device control", "a device control", "a device control", "a negative-acknowledge control",
    "a synchronous-idle control", "an end-of-block control", "a cancel control", "an end-of-medium control",
    "a substitute control", "an escape (ESC)", "a file separator", "a group separator",
    "a record separator", "a unit separator"};

// Decodes one UTF-8 character at s[i]; advances i. Returns nullopt on malformed input.
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t c = 0;
  // The lead byte gives the length and the top bits of the character: C3 A9 starts with 3 and
  // takes in 0x29, which makes (3 << 6) | 0x29 = 0xE9.
  if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; }
  else return std::nullopt;
  // Refuses a character cut off by the end of the text before its missing bytes are read.
  if (i + static_cast<std::size_t>(len) > s.size()) return std::nullopt;
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  // Moves only on success; fromUtf8Lossy relies on i still standing at the bad byte after a
  // failure.
  i += static_cast<std::size_t>(len);
  return c;
}

}  // namespace

char32_t toUnicode(unsigned char byte) { return byte < 0x80 ? byte : kHigh[byte - 0x80]; }

char32_t glyph(unsigned char byte) {
  if (byte < 0x20) return kControlGlyphs[byte];
  if (byte == 0x7F) return 0x2302;
  return toUnicode(byte);
}

std::optional<unsigned char> fromUnicode(char32_t c) {
  // Answered before the map is asked, so 0x01 stays 0x01; the map also leads its symbol 0x263A
  // back to that byte.
  if (c < 0x80) return static_cast<unsigned char>(c);
  const auto& m = reverse();
  auto it = m.find(c);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three-byte form, which the box-drawing characters take: 0x2502 becomes E2 94 82.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string toUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) appendUtf8(out, toUnicode(static_cast<unsigned char>(ch)));
  return out;
}

std::string toTerminal(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    // Only the newline passes through. A carriage return or an escape is drawn as its symbol, so
    // 0x1B comes out as the arrow 0x2190.
    if (ch == '\n') {
      out += ch;
    } else {
      appendUtf8(out, glyph(static_cast<unsigned char>(ch)));
    }
  }
  return out;
}

std::optional<std::string> fromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto c = decode(utf8, i);
    if (!c) return std::nullopt;
    if (*c < 0x80) {
      out += static_cast<char>(*c);
      continue;
    }
    auto b = fromUnicode(*c);
    if (!b) return std::nullopt;
    out += static_cast<char>(*b);
  }
  return out;
}

std::optional<std::string_view> printableForm(char32_t c) {
  if (c < 0xA0) return std::nullopt;
  const CharacterEntry* e = entryOf(c);
  if (e == nullptr || e->form == nullptr) return std::nullopt;
  return std::string_view(e->form);
}

std::string characterName(char32_t c) {
  char code[24];
  if (c < 0x20 || c == 0x7F) {
    std::snprintf(code, sizeof code, " (code %u)", static_cast<unsigned>(c));
    return std::string(c == 0x7F ? "a delete control" : kControlNames[c]) + code;
  }
  if (const CharacterEntry* e = entryOf(c)) return e->name;
  if (c >= 0x80 && c <= 0x9F) {
    std::snprintf(code, sizeof code, " (code %u)", static_cast<unsigned>(c));
    return std::string("a control character") + code;
  }
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return std::string("a character (") + code + ")";
}

std::string withPrintableForms(std::string_view utf8, std::vector<char32_t>* replaced) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
      out += utf8[i++];
      continue;
    }
    const std::optional<char32_t> c = decode(utf8, i);
    if (!c) {
      out += utf8[i++];
      continue;
    }
    const std::optional<std::string_view> form = printableForm(*c);
    if (!form) {
      out.append(utf8.substr(start, i - start));
      continue;
    }
    // A form in code page 437 above ASCII (the bullet's middle dot) is written as its UTF-8.
    for (char ch : *form) appendUtf8(out, toUnicode(static_cast<unsigned char>(ch)));
    if (replaced != nullptr && std::find(replaced->begin(), replaced->end(), *c) == replaced->end()) {
      replaced->push_back(*c);
    }
  }
  return out;
}

std::optional<ControlByte> firstControlByte(std::string_view cp437) {
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const auto b = static_cast<unsigned char>(cp437[i]);
    if (b < 0x20 || b == 0x7F) return ControlByte{i, b};
  }
  return std::nullopt;
}

std::string fromUtf8Lossy(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto c = decode(utf8, i);
    if (!c) {
      // Steps over one byte and tries again from the next, so a three-byte character cut after two
      // bytes gives two question marks.
      ++i;
      out += '?';
      continue;
    }
    auto b = *c < 0x80 ? std::optional<unsigned char>(static_cast<unsigned char>(*c)) : fromUnicode(*c);
    out += b ? static_cast<char>(*b) : '?';
  }
  return out;
}

// Whether a decoded text is well-formed UTF-8: no overlong form, nothing beyond U+10FFFF and no
// half of a surrogate pair. Runs of ASCII are passed over eight bytes at a time.
bool wellFormedUtf8(const char* text, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    std::size_t more = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c == 0xE0) {
      more = 2, low = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      more = 2;
    } else if (c == 0xED) {
      more = 2, high = 0x9F;
    } else if (c == 0xF0) {
      more = 3, low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      more = 3;
    } else if (c == 0xF4) {
      more = 3, high = 0x8F;
    } else {
      return false;
    }
    if (i + more >= n) return false;  // the text ends inside the character
    for (std::size_t k = 1; k <= more; ++k) {
      const unsigned b = p[i + k];
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
    }
    i += more + 1;
  }
  return true;
}


}  // namespace talvorin::cp437
