#include "entry/fit_check.hpp"

#include <algorithm>
#include <cstdio>

#include "base/file_error.hpp"
#include "jobs/form_types.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/layout.hpp"
#include "printer/pcl_faces.hpp"
#include "printer/pcl_interpreter.hpp"
#include "jobs/form_cards.hpp"
#include "shell/globals.hpp"

namespace talvorin::entry {
namespace {

// The calls of one block build, kept by the capturing placer.
struct Captured {
  Decimal2 across, down;
  std::uint8_t font;
  std::string text;
  char justify;
};
std::vector<Captured>* capture = nullptr;

std::string capturingPlacer(Decimal2 across, Decimal2 down, std::uint8_t font, std::string_view text,
                            char justify) {
  if (capture != nullptr) capture->push_back({across, down, font, std::string(text), justify});
  return {};
}

std::string marker(char kind, int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "~%c%02d~", kind, i);
  return buf;
}

// The block builders read these globals; a capture run leaves them as it found them.
struct GlobalsKept {
  Text<2> verseFont = GLO.VerseFont;
  ~GlobalsKept() { GLO.VerseFont = verseFont; }
};

std::vector<Captured> cardCallsOf(char type, const ObiRecord& obi) {
  std::vector<Captured> calls;
  std::string block;
  capture = &calls;
  buildPageBlock(formKindOf(type).page, obi, &capturingPlacer, block);
  capture = nullptr;
  return calls;
}

std::vector<Captured> verseCallsOf(char type, const McdRecord& mcd) {
  GlobalsKept kept;
  std::string font = std::to_string(mcd.Font);
  if (font.size() < 2) font.insert(0, 2 - font.size(), ' ');
  GLO.VerseFont = font;
  std::vector<Captured> calls;
  std::string block;
  capture = &calls;
  buildVerseBlock(formKindOf(type).verse, mcd, &capturingPlacer, block);
  capture = nullptr;
  return calls;
}

bool landscapeForm(char type) { return type == 'C' || fallsToEightUp(type); }

}  // namespace

void FitCheck::setForm(std::string name, char type, Decimal2 rightShift, Decimal2 downShift) {
  name_ = std::move(name);
  type_ = type;
  right_ = rightShift;
  down_ = downShift;
  if (fonts_.empty()) loadFonts();
  mapCalls();
}

void FitCheck::loadFonts() {
  fonts_.clear();
  FONTS.ClearRecord(ClearMode::Lowest);
  FONTS.PositionByKey();
  for (;;) {
    FONTS.NextRecord();
    if (LastErrorCode() != FileError::None || FONTS.RecordNumber() == 0) break;
    Font f;
    for (std::size_t i = 1; i <= 25; ++i) f.select += static_cast<char>(FON.Select[i]);
    f.select = std::string(trimRight(f.select));
    f.widths = FON.Width;
    f.name = FON.Text03.str();
    f.estimate = widthsAreEstimate(f.select);
    fonts_.emplace(FON.Number, std::move(f));
  }
}

std::string FitCheck::fontName(int number) const {
  const auto it = fonts_.find(number);
  return it == fonts_.end() ? std::string() : it->second.name;
}

// Which calls print which line: a record whose every line holds its own marker is built once
// for the form, and each call is given to the line(s) whose marker it carries.
void FitCheck::mapCalls() {
  cardCalls_.assign(kCardLines, {});
  verseCalls_.assign(18, {});
  if (!hasForm()) return;
  ObiRecord obi;
  obi.Line1 = marker('L', 0);
  obi.Name = marker('L', 1);
  obi.Line3 = marker('L', 2);
  obi.Line4Part1 = marker('L', 3);
  obi.Line4Part2 = marker('P', 3);
  obi.Line5 = marker('L', 4);
  obi.Line6Part1 = marker('L', 5);
  obi.Line6Part2 = marker('P', 5);
  obi.Line7 = marker('L', 6);
  for (std::size_t k = 1; k <= 21; ++k) obi.Body[k] = marker('L', 6 + static_cast<int>(k));
  const std::vector<Captured> calls = cardCallsOf(type_, obi);
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    for (int line = 0; line < kCardLines; ++line) {
      const std::string& t = calls[static_cast<std::size_t>(i)].text;
      if (t.find(marker('L', line)) != std::string::npos || t.find(marker('P', line)) != std::string::npos) {
        cardCalls_[static_cast<std::size_t>(line)].push_back(i);
      }
    }
  }
  McdRecord mcd;
  for (std::size_t k = 1; k <= 17; ++k) mcd.Line[k] = marker('V', static_cast<int>(k));
  const std::vector<Captured> vcalls = verseCallsOf(type_, mcd);
  for (int i = 0; i < static_cast<int>(vcalls.size()); ++i) {
    for (int line = 1; line <= 17; ++line) {
      if (vcalls[static_cast<std::size_t>(i)].text.find(marker('V', line)) != std::string::npos) {
        verseCalls_[static_cast<std::size_t>(line)].push_back(i);
      }
    }
  }
}

LineFit FitCheck::judge(const std::vector<Call>& calls, const std::vector<int>& which) const {
  LineFit worst;
  const preview::PaperGeometry paper = preview::paperGeometry(preview::PaperSize::Letter);
  const bool landscape = landscapeForm(type_);
  const int offset = landscape ? paper.landscapeOffset : paper.portraitOffset;
  const std::vector<preview::Overlay::Outline> cards = preview::formCards(type_, true, false);
  bool first = true;
  bool estimate = false;
  for (const int i : which) {
    if (i < 0 || i >= static_cast<int>(calls.size())) continue;
    const Call& c = calls[static_cast<std::size_t>(i)];
    if (trimRight(c.text).empty()) {
      if (first) { worst.printed = true; worst.fontFound = true; }
      continue;
    }
    FontMetrics metrics;
    const auto it = fonts_.find(c.font == 0 ? 1 : c.font);
    if (it != fonts_.end()) metrics = {it->second.select, &it->second.widths};
    if (it != fonts_.end() && it->second.estimate) estimate = true;
    LayoutResult r = placeText(metrics, c.across, c.down, c.text, c.justify, type_, right_, down_);
    if (c.justify == 'L' && metrics.widths != nullptr) {
      // The layout engine never measures a left-aligned line; its extent is measured here with
      // the same slots and widths.
      for (const char ch : trimRight(std::string_view(c.text).substr(0, std::min(c.text.size(), kLayoutTextMax)))) {
        r.width += (*metrics.widths)[static_cast<std::size_t>(widthSlot(static_cast<unsigned char>(ch)))];
      }
    }
    LineFit fit;
    fit.printed = true;
    fit.fontFound = r.fontFound;
    fit.width = r.width;
    const double left = r.x + offset;
    const double centre = left + r.width / 2.0;
    const double paperWidth = landscape ? paper.height : paper.width;
    preview::Box box{preview::kUnprintableMargin, 0, paperWidth - 2 * preview::kUnprintableMargin, 1e9};
    for (const auto& card : cards) {
      if (centre >= card.box.x && centre < card.box.right() && r.y >= card.box.y && r.y < card.box.bottom()) {
        box = card.box;
        fit.card = card.name;
        break;
      }
    }
    box.x = std::max(box.x, preview::kUnprintableMargin);
    box.width = std::min(box.right(), paperWidth - preview::kUnprintableMargin) - box.x;
    // The room the line has at its anchor: a centred line spreads to both sides of its centre,
    // so the nearer edge bounds it twice.
    switch (c.justify) {
      case 'C': fit.room = static_cast<std::int32_t>(2 * std::min(centre - box.x, box.right() - centre)); break;
      case 'R': fit.room = static_cast<std::int32_t>(left + r.width - box.x); break;
      default: fit.room = static_cast<std::int32_t>(box.right() - left); break;
    }
    fit.room = std::max(fit.room, 0);
    const double overLeft = box.x - left;
    const double overRight = left + r.width - box.right();
    fit.overLeft = static_cast<std::int32_t>(std::max(0.0, overLeft) + 0.5);
    fit.overRight = static_cast<std::int32_t>(std::max(0.0, overRight) + 0.5);
    fit.over = std::max(fit.overLeft, fit.overRight);
    if (first || fit.over > worst.over || (fit.over == worst.over && fit.width > worst.width)) worst = fit;
    first = false;
  }
  worst.estimate = estimate;
  return worst;
}

LineFit FitCheck::cardLine(const ObiRecord& obi, int line) const {
  if (!hasForm() || line < 0 || line >= kCardLines) return {};
  const std::vector<Captured> captured = cardCallsOf(type_, obi);
  std::vector<Call> calls;
  calls.reserve(captured.size());
  for (const Captured& c : captured) calls.push_back({c.across, c.down, c.font, c.text, c.justify});
  return judge(calls, cardCalls_[static_cast<std::size_t>(line)]);
}

LineFit FitCheck::verseLine(const McdRecord& mcd, int line) const {
  if (!hasForm() || line < 1 || line > 17) return {};
  const std::vector<Captured> captured = verseCallsOf(type_, mcd);
  std::vector<Call> calls;
  calls.reserve(captured.size());
  for (const Captured& c : captured) calls.push_back({c.across, c.down, c.font, c.text, c.justify});
  return judge(calls, verseCalls_[static_cast<std::size_t>(line)]);
}

bool FitCheck::cardRunsOver(const ObiRecord& obi) const {
  if (!hasForm()) return false;
  const std::vector<Captured> captured = cardCallsOf(type_, obi);
  std::vector<Call> calls;
  for (const Captured& c : captured) calls.push_back({c.across, c.down, c.font, c.text, c.justify});
  for (const auto& which : cardCalls_) {
    if (judge(calls, which).over > 0) return true;
  }
  return false;
}

bool FitCheck::verseRunsOver(const McdRecord& mcd) const {
  if (!hasForm()) return false;
  const std::vector<Captured> captured = verseCallsOf(type_, mcd);
  std::vector<Call> calls;
  for (const Captured& c : captured) calls.push_back({c.across, c.down, c.font, c.text, c.justify});
  for (const auto& which : verseCalls_) {
    if (judge(calls, which).over > 0) return true;
  }
  return false;
}

namespace {

std::string verdict(const LineFit& fit) {
  if (!fit.printed) return "not printed on this form";
  if (!fit.fontFound) return "its font has no FONTS record: measured as 0 dots";
  std::string where = fit.card.empty() ? std::string("printable area") : fit.card;
  if (!where.empty()) where[0] = static_cast<char>(where[0] >= 'a' && where[0] <= 'z' ? where[0] - 32 : where[0]);
  // The line's width, the room its card leaves it at its place, and by how much each end runs
  // past the card's edge.
  std::string out = where + ": line " + std::to_string(fit.width) + " dots, room " + std::to_string(fit.room) + ": ";
  if (fit.over <= 0) return out + "fits";
  out += "RUNS OVER ";
  if (fit.overLeft > 0 && fit.overLeft == fit.overRight) return out + std::to_string(fit.over) + " dots each side";
  if (fit.overLeft > 0 && fit.overRight > 0) {
    return out + std::to_string(fit.overLeft) + " left, " + std::to_string(fit.overRight) + " right";
  }
  return out + std::to_string(fit.over) + " dots " + (fit.overLeft > 0 ? "left" : "right");
}

}  // namespace

std::string FitCheck::describe(const LineFit& fit) {
  std::string out = verdict(fit);
  if (fit.printed && fit.fontFound && fit.estimate) out += " (estimated widths)";
  return out;
}

}  // namespace talvorin::entry
