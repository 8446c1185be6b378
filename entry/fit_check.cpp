#include "entry/fit_check.hpp"

#include <algorithm>

namespace talvorin::entry {

void FitCheck::setForm(std::string name, char type, Decimal2 rightShift, Decimal2 downShift) {
  name_ = std::move(name);
  form_ = {type, rightShift, downShift, photoBoxesToKeepClear(type, name_, rightShift, downShift)};
  if (fonts_.tables.empty()) loadFonts();
}

void FitCheck::loadFonts() { fonts_ = preview::fitFontsOfFile(); }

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

std::string verdict(const LineFit& fit) {
  if (!fit.printed) return fit.line + ": not printed on this form";
  if (!fit.fontFound) return fit.line + ": its font has no FONTS record, so it is not measured";
  const std::string where = fit.card.empty() ? std::string("no card") : fit.card;
  // The line's width, the room its card leaves it at its place, and by how much each end runs
  // past the card's edge; the page cuts what reaches past its edge.
  std::string out = fit.line + ", " + where + ": " + std::to_string(fit.width) + " dots, room " +
                    std::to_string(fit.room) + ": ";
  if (fit.lostBytes > 0) {
    return out + "CUT BY ITS SLOT, " + std::to_string(fit.lostBytes) + " of " + std::to_string(fit.placedBytes) +
           " bytes lost";
  }
  if (fit.over() <= 0) return out + (fit.into.empty() ? "fits" : "RUNS INTO " + upper(fit.into));
  out += "RUNS OVER ";
  const std::string cut = fit.pageCut ? ", page cuts" : "";
  if (fit.overLeft > 0 && fit.overLeft == fit.overRight) return out + std::to_string(fit.overLeft) + " each side" + cut;
  if (fit.overLeft > 0 && fit.overRight > 0) {
    return out + std::to_string(fit.overLeft) + " left, " + std::to_string(fit.overRight) + " right" + cut;
  }
  if (fit.overLeft > 0 || fit.overRight > 0) {
    const std::int32_t n = std::max(fit.overLeft, fit.overRight);
    return out + std::to_string(n) + (n == 1 ? " dot " : " dots ") + (fit.overLeft > 0 ? "left" : "right") + cut;
  }
  return out + std::to_string(fit.over()) + (fit.over() == 1 ? " dot " : " dots ") + (fit.overTop > 0 ? "top" : "bottom");
}

}  // namespace

std::string FitCheck::describe(const LineFit& fit) {
  std::string out = verdict(fit);
  if (fit.printed && fit.fontFound && fit.estimate) out += " (estimated widths)";
  return out;
}

}  // namespace talvorin::entry
