#include "entry/fit_check.hpp"

#include <algorithm>
#include <cstdio>

#include "base/file_error.hpp"
#include "records/record_file.hpp"

namespace talvorin::entry {

void FitCheck::setForm(std::string name, char type, Decimal2 rightShift, Decimal2 downShift) {
  name_ = std::move(name);
  form_ = {type, rightShift, downShift, photoBoxesToKeepClear(type, name_, rightShift, downShift)};
  if (fonts_.tables.empty()) loadFonts();
}

void FitCheck::readPhotoBox() {
  if (hasForm()) form_.keepClear = photoBoxesToKeepClear(form_.type, name_, form_.rightShift, form_.downShift);
}

void FitCheck::loadFonts() {
  fonts_ = preview::fitFontsOfFile();
  unit_ = measureUnitOfSettings();
  readPhotoBox();
}

std::string FitCheck::fontName(int number) const {
  const auto it = fonts_.tables.find(number);
  return it == fonts_.tables.end() ? std::string() : it->second.name;
}

LineFit FitCheck::cardLine(const ObiRecord& obi, int line) const {
  if (!hasForm() || line < 0 || line >= kCardLines) return {};
  return preview::worstOf(preview::measureCard(form_, obi, fonts_), preview::cardLineName(line));
}

LineFit FitCheck::verseLine(const McdRecord& mcd, int line) const {
  if (!hasForm() || line < 1 || line > 17) return {};
  return preview::worstOf(preview::measureVerse(form_, mcd, fonts_), preview::verseLineName(line));
}

bool FitCheck::cardRunsOver(const ObiRecord& obi) const {
  if (!hasForm()) return false;
  const std::vector<LineFit> placed = preview::measureCard(form_, obi, fonts_);
  return std::any_of(placed.begin(), placed.end(), [](const LineFit& f) { return !f.fits(); });
}

bool FitCheck::verseRunsOver(const McdRecord& mcd) const {
  if (!hasForm()) return false;
  const std::vector<LineFit> placed = preview::measureVerse(form_, mcd, fonts_);
  return std::any_of(placed.begin(), placed.end(), [](const LineFit& f) { return !f.fits(); });
}

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// A length of printer dots (300 to the inch) in the unit: "0.80 in", "20.3 mm".
std::string length(std::int32_t dots, MeasureUnit unit) {
  char text[32];
  if (unit == MeasureUnit::Millimetres) {
    std::snprintf(text, sizeof text, "%.1f mm", dots * 25.4 / 300.0);
  } else {
    std::snprintf(text, sizeof text, "%.2f in", dots / 300.0);
  }
  return text;
}

std::string dotsOf(std::int32_t n) { return std::to_string(n) + (n == 1 ? " dot" : " dots"); }

std::string verdict(const LineFit& fit, MeasureUnit unit) {
  if (!fit.printed) return fit.line + ": not printed on this form";
  if (!fit.fontFound) return fit.line + ": its font has no FONTS record, so it is not measured";
  const std::string out = fit.line + ", " + (fit.card.empty() ? std::string("no card") : fit.card) + ": ";
  if (fit.lostBytes > 0) {
    return out + "CUT BY ITS SLOT, the last " + std::to_string(fit.lostChars) + " of " + std::to_string(fit.textChars) +
           " characters lost";
  }
  // A line that fits: its width of the room its card leaves it at its place.
  if (fit.over() <= 0 && !fit.into.empty()) return out + "RUNS INTO " + upper(fit.into);
  if (fit.over() <= 0) {
    const std::string width = length(fit.width, unit);
    return out + width.substr(0, width.find(' ')) + " of " + length(fit.room, unit) + " (" +
           std::to_string(fit.width) + "/" + std::to_string(fit.room) + " dots): fits";
  }
  // One that does not: by how much each end runs past the card's edge; the page cuts what
  // reaches past its edge.
  const std::string cut = fit.pageCut ? ", page cuts" : "";
  std::string over = "RUNS OVER ";
  if (fit.overLeft > 0 && fit.overLeft == fit.overRight) {
    over += length(fit.overLeft, unit) + " each side (" + dotsOf(fit.overLeft) + ")";
  } else if (fit.overLeft > 0 && fit.overRight > 0) {
    over += length(fit.overLeft, unit) + " left, " + length(fit.overRight, unit) + " right (" +
            std::to_string(fit.overLeft) + ", " + dotsOf(fit.overRight) + ")";
  } else if (fit.overLeft > 0 || fit.overRight > 0) {
    const std::int32_t n = std::max(fit.overLeft, fit.overRight);
    over += length(n, unit) + (fit.overLeft > 0 ? " left (" : " right (") + dotsOf(n) + ")";
  } else {
    over += length(fit.over(), unit) + (fit.overTop > 0 ? " top (" : " bottom (") + dotsOf(fit.over()) + ")";
  }
  return out + over + cut;
}

}  // namespace

std::string FitCheck::describe(const LineFit& fit, MeasureUnit unit) {
  std::string out = verdict(fit, unit);
  if (fit.printed && fit.fontFound && fit.estimate) out += " (estimated widths)";
  return out;
}

}  // namespace talvorin::entry
