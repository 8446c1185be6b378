#pragma once
// The live fit check of the record screens: how wide a card or verse line prints on a chosen
// form and by how much it runs past its card. The lines are measured by the run's own measure
// (preview::measureCard and measureVerse: the generators' block builders, the layout's
// placement, the slots that hold it and the printer's reading of the block), so the screen's
// verdict is the one the set-up screen, the data tool's fit check and the preview give.

#include <string>

#include "base/decimal2.hpp"
#include "entry/shift_units.hpp"
#include "jobs/run_fit.hpp"
#include "shell/records.hpp"

namespace talvorin::entry {

using LineFit = preview::LineFit;

class FitCheck {
 public:
  // Card lines in print order: Line 1, Name, Line 3, Line 4, Line 5, Line 6, Line 7, Body 1..21.
  static constexpr int kCardLines = preview::kCardLines;

  // The form judged against; no form (type blank) judges nothing.
  void setForm(std::string name, char type, Decimal2 rightShift, Decimal2 downShift);
  bool hasForm() const { return form_.type != ' '; }
  const std::string& formName() const { return name_; }
  char formType() const { return form_.type; }
  // Reads the fonts of FONTS.DAT again (their widths measure every line), the unit of the
  // settings and the form's photo box (the Forms screen or another workstation may have moved
  // it since the form was chosen).
  void loadFonts();
  MeasureUnit unit() const { return unit_; }
  // The font's name (Text03) or "" when there is no such font.
  std::string fontName(int number) const;
  bool hasFont(int number) const { return fonts_.tables.count(number) != 0; }

  LineFit cardLine(const ObiRecord& obi, int line) const;
  LineFit verseLine(const McdRecord& mcd, int line) const;  // line 1..17
  // Some line of the record runs over (or is cut) on the form.
  bool cardRunsOver(const ObiRecord& obi) const;
  bool verseRunsOver(const McdRecord& mcd) const;

  // "Body 4, upper card: 100.7 of 107.9 mm (1190/1275 dots): fits" / "Body 4, upper card: RUNS
  // OVER 1.9 mm right (23 dots)"; for the fit line, with " (estimated widths)" when the font's
  // face is only estimated.
  static std::string describe(const LineFit& fit, MeasureUnit unit);

 private:
  void readPhotoBox();

  std::string name_;
  preview::FitForm form_;
  preview::FitFonts fonts_;
  MeasureUnit unit_ = MeasureUnit::Inches;
};

}  // namespace talvorin::entry
