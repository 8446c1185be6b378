#pragma once
// The live fit check of the record screens: how wide a card or verse line prints on a chosen
// form and by how much it runs past its card. The lines are placed by the generators' own block
// builders and the layout engine's placement (the same code a print run uses), so the screen's
// verdict is the printer's.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/array1.hpp"
#include "base/decimal2.hpp"
#include "shell/records.hpp"

namespace talvorin::entry {

struct LineFit {
  bool printed = false;    // the form prints this line at all
  bool fontFound = false;  // its font has a FONTS record
  std::int32_t width = 0;  // measured width in dots
  std::int32_t room = 0;   // width of the card it stands on, in dots
  std::int32_t over = 0;   // dots past the card's edge (0: it fits)
  std::int32_t overLeft = 0, overRight = 0;  // dots past the card's left and right edge
  std::string card;        // "upper card", "lower verse", ...
  // A font of the line selects a printer face whose widths no font file here has: the verdict
  // rests on estimated widths.
  bool estimate = false;
};

class FitCheck {
 public:
  // Card lines in print order: Line 1, Name, Line 3, Line 4, Line 5, Line 6, Line 7, Body 1..21.
  static constexpr int kCardLines = 28;

  // The form judged against; no form (type blank) judges nothing.
  void setForm(std::string name, char type, Decimal2 rightShift, Decimal2 downShift);
  bool hasForm() const { return type_ != ' '; }
  const std::string& formName() const { return name_; }
  char formType() const { return type_; }
  // Reads the fonts of FONTS.DAT again (their widths measure every line).
  void loadFonts();
  // The font's name (Text03) or "" when there is no such font.
  std::string fontName(int number) const;
  bool hasFont(int number) const { return fonts_.count(number) != 0; }

  LineFit cardLine(const ObiRecord& obi, int line) const;
  LineFit verseLine(const McdRecord& mcd, int line) const;  // line 1..17
  // Some line of the record runs over on the form.
  bool cardRunsOver(const ObiRecord& obi) const;
  bool verseRunsOver(const McdRecord& mcd) const;

  // "Upper card: 1190 of 1275 dots, fits" / "... runs over by 23 dots"; for the fit line, with
  // " (estimated widths)" when the font's face is only estimated.
  static std::string describe(const LineFit& fit);

 private:
  struct Call {
    Decimal2 across, down;
    std::uint8_t font;
    std::string text;
    char justify;
  };
  struct Font {
    std::string select;
    Array1<std::int16_t, 92> widths;
    std::string name;
    bool estimate = false;  // its face's widths are only estimated
  };
  void mapCalls();
  LineFit judge(const std::vector<Call>& calls, const std::vector<int>& which) const;

  std::string name_;
  char type_ = ' ';
  Decimal2 right_, down_;
  std::map<int, Font> fonts_;
  // For each card line (verse line), the indexes of the block builder's calls that print it.
  std::vector<std::vector<int>> cardCalls_, verseCalls_;
};

}  // namespace talvorin::entry
