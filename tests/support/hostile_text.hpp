#pragma once
// Texts a card text may be given that must not reach a print job as they are: one table, run
// through every way a text enters the records (the data tool's JSON and CSV imports, add and
// update, and the records program's typing and pasting). Each is either refused with a message
// naming the field, or stored in its printable form.

#include <ostream>
#include <string>
#include <vector>

namespace talvorin::testing {

struct HostileText {
  const char* name;
  std::string given;   // the bytes given (UTF-8, or not)
  std::string stored;  // what the field then holds, as UTF-8; empty: the text is refused
  std::string says;    // part of the refusal, after the field's name
  bool typeable;       // can arrive from a terminal (no NUL, valid UTF-8)
};

inline void PrintTo(const HostileText& c, std::ostream* os) { *os << c.name; }

inline const std::vector<HostileText>& hostileTexts() {
  static const std::vector<HostileText> cases = {
      {"PrinterCommand", "In Memory of\x1B&l99X\x1B" "E", "", "escape (ESC)", true},
      {"TerminalSequence", "In \x1B[2J Memory", "", "escape (ESC)", true},
      {"FormFeed", "next\fpage", "", "form feed", true},
      {"Bell", "Home\a", "", "bell", true},
      {"Backspace", "ab\bc", "", "backspace", true},
      {"C1Control", "In \xC2\x9B" "2J", "", "code 155", true},
      {"Nul", std::string("a\0b", 3), "", "NUL byte", false},
      {"InvalidUtf8", "bad \xFF\xFE text", "", "UTF-8", false},
      {"Overlong", std::string(51, 'x'), "", "at most 50", true},
      {"OverlongOnceMadePrintable", [] { std::string s; for (int i = 0; i < 17; ++i) s += "\u2026"; return s; }(), "", "at most 50", true},
      {"Typographic", "O\u2019Neill \u201CJack\u201D \u2013 1950\u20262027", "O'Neill \"Jack\" - 1950...2027", "", true},
      {"NonBreakingSpace", "St.\u00A0Brigid", "St. Brigid", "", true},
      {"AccentsOfTheCardFonts", "Zo\u00EB M\u00FCller", "Zo\u00EB M\u00FCller", "", true},
      {"OutsideTheCardFonts", "price 5 \u20AC", "", "euro sign", true},
      {"Emoji", "with love \U0001F339", "", "cannot be printed", true},
  };
  return cases;
}

}  // namespace talvorin::testing
