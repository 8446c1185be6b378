#include "jobs/form_cards.hpp"

#include "printer/job_stream.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>

#include "jobs/form_types.hpp"
#include "jobs/page_jobs.hpp"
#include "layout/layout.hpp"

namespace talvorin::preview {

namespace {

// A Letter sheet in portrait is two folders of two panels each: the verse on the left panel,
// the card texts on the right one, upper folder above lower folder.
constexpr double kHalfWidth = 1275;
constexpr double kHalfHeight = 1650;
constexpr double kPortraitWidth = 2550;
constexpr double kPortraitHeight = 3300;

// The rectangle the verse border rules of the lower-card form draw (logical 75,0 to 1051,1352).
const Box kVerseBorder{150, 150, 977, 1352};
// The multi-up form in landscape: four cards across, two down. The page job centres each card's
// lines on its column (tenths of an inch); the verse job puts the left edge of its lines on
// its own columns, one tenth further left by its shift.
constexpr int kMultiUpColumns[] = {9, 34, 59, 84};
constexpr int kMultiUpVerseColumns[] = {0, 25, 50, 75};
// The multi-up form in landscape: four cards across, two down.
constexpr double kSmallWidth = 750;
constexpr double kSmallHeight = 1250;
// Two rows of 1250 take 2500 of the 2550 dots of a landscape sheet's height; 25 above centres
// them.
constexpr double kSmallTop = 25;

// Parts of a glyph above and below the baseline, as fractions of the em.
constexpr double kAscent = 0.75;
// With the ascent this adds up to one em, so an ink box is as tall as its font's em.
constexpr double kDescent = 0.25;

// The paper x at which the generators centre a line placed at `across` (tenths of an inch) on
// a form of the type, with no alignment shift: the layout's own placement of an empty line.
double anchorX(char formType, std::int32_t acrossHundredths) {
  const LayoutResult r = placeText({}, Decimal2::fromHundredths(acrossHundredths), Decimal2(), "", 'C', formType,
                                   Decimal2(), Decimal2());
  const PaperGeometry g = paperGeometry(PaperSize::Letter);
  const bool landscape = formKindOf(formType).page == PageForm::MultiUp;
  return r.x + (landscape ? g.landscapeOffset : g.portraitOffset);
}

// A card of at most `width` centred on `centre`, narrowed evenly so that both sides stay where
// the printer can put text: inside the printable area and the logical page of a sheet in the
// orientation. A centred line has the same room on each side of its anchor.
Box centredCard(double centre, double width, bool landscape, double top, double bottom) {
  const PaperGeometry g = paperGeometry(PaperSize::Letter);
  const double paperWidth = landscape ? g.height : g.width;
  const double offset = landscape ? g.landscapeOffset : g.portraitOffset;
  const double low = std::max(kUnprintableMargin, offset);
  const double high = std::min(paperWidth - kUnprintableMargin, paperWidth - offset);
  const double half = std::max(0.0, std::min({width / 2, centre - low, high - centre}));
  return {centre - half, top, 2 * half, bottom - top};
}

// The left edge of the text of a portrait sheet: the logical page starts inside the printable area.
double portraitLeft() {
  return std::max(kUnprintableMargin, static_cast<double>(paperGeometry(PaperSize::Letter).portraitOffset));
}

// The card halves of a portrait sheet, held inside the printable area from top to bottom.
constexpr double kUpperTop = kUnprintableMargin;
constexpr double kLowerBottom = kPortraitHeight - kUnprintableMargin;

}  // namespace

std::vector<Overlay::Outline> formCards(char formType, bool pageSheet, bool verseSheet, double multiUpShift) {
  std::vector<Overlay::Outline> cards;
  // The card texts are centred 6 inches across (type A moves them 1/3 inch right); the verse
  // panels are the left halves, from the printable area's left edge.
  const double cardCentre = anchorX(formType, 6000);
  const Box upperCard = centredCard(cardCentre, kHalfWidth, false, kUpperTop, kHalfHeight);
  const Box lowerCard = centredCard(cardCentre, kHalfWidth, false, kHalfHeight, kLowerBottom);
  const double left = portraitLeft();
  const Box upperVerse{left, kUpperTop, kHalfWidth - left, kHalfHeight - kUpperTop};
  const Box lowerVerse{left, kHalfHeight, kHalfWidth - left, kLowerBottom - kHalfHeight};
  switch (formKindOf(formType).page) {
    case PageForm::TwoCards:
      cards = {{"upper card", upperCard}, {"lower card", lowerCard},
               {"upper verse", upperVerse}, {"lower verse", lowerVerse}};
      break;
    case PageForm::UpperCard:
      cards = {{"upper card", upperCard}, {"upper verse", upperVerse}};
      break;
    case PageForm::LowerCard:
      cards = {{"lower card", lowerCard}, {"lower verse", lowerVerse}, {"verse border", kVerseBorder}};
      break;
    case PageForm::NameOnly:
      // The name band: one panel wide, centred on the name's anchor (5.15 inches across).
      if (pageSheet) {
        cards.push_back({"name band", centredCard(anchorX(formType, 5150), kHalfWidth, false, 1175, 1350)});
      }
      if (verseSheet || !pageSheet) {
        cards.push_back({"upper verse", upperVerse});
        cards.push_back({"lower verse", lowerVerse});
      }
      break;
    case PageForm::MultiUp: {
      // The eight small cards, one column of the layout (2.5 inches) wide. The stock is laid
      // against the layout by the form's right shift (no card fits the paper centred on the
      // unshifted first column), so each card is centred on its column's anchor as the job
      // places it, and held inside what the printer can ink.
      const PaperGeometry g = paperGeometry(PaperSize::Letter);
      const double paperHeight = g.width;
      for (int row = 0; row < 2; ++row) {
        const double top = std::max(kUnprintableMargin, kSmallTop + row * kSmallHeight);
        const double bottom = std::min(paperHeight - kUnprintableMargin, kSmallTop + (row + 1) * kSmallHeight);
        for (int col = 0; col < 4; ++col) {
          char name[32];
          std::snprintf(name, sizeof name, "%s card %d", row == 0 ? "upper" : "lower", col + 1);
          const double centre = anchorX(formType, kMultiUpColumns[col] * 100) + multiUpShift;
          cards.push_back({name, centredCard(centre, kSmallWidth, true, top, bottom)});
        }
      }
      break;
    }
  }
  return cards;
}

std::vector<Box> stockCards(char formType, double multiUpShift) {
  const double cardCentre = anchorX(formType, 6000);
  const Box upperCard{cardCentre - kHalfWidth / 2, 0, kHalfWidth, kHalfHeight};
  const Box lowerCard{cardCentre - kHalfWidth / 2, kHalfHeight, kHalfWidth, kHalfHeight};
  switch (formKindOf(formType).page) {
    case PageForm::TwoCards: return {upperCard, lowerCard};
    case PageForm::UpperCard: return {upperCard};
    case PageForm::LowerCard: return {lowerCard};
    case PageForm::NameOnly: return {{anchorX(formType, 5150) - kHalfWidth / 2, 1175, kHalfWidth, 175}};
    case PageForm::MultiUp: {
      std::vector<Box> cards;
      for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 4; ++col) {
          const double centre = anchorX(formType, kMultiUpColumns[col] * 100) + multiUpShift;
          cards.push_back({centre - kSmallWidth / 2, kSmallTop + row * kSmallHeight, kSmallWidth, kSmallHeight});
        }
      }
      return cards;
    }
  }
  return {};
}

Box printableArea(const Sheet& sheet) {
  return {kUnprintableMargin, kUnprintableMargin, sheet.paperWidth() - 2 * kUnprintableMargin,
          sheet.paperHeight() - 2 * kUnprintableMargin};
}

void SheetSurvey::add(const Sheet& s) {
  if (sheets_++ == 0) firstLandscape_ = s.orientation == Orientation::Landscape;
  bool page = false, other = false;
  for (const GlyphRun& r : s.runs) {
    if (!r.hasInk()) continue;
    if (r.part == pagePart_) {
      page = true;
      (s.originY() + r.y < kHalfHeight ? upper_ : lower_) = true;
    } else {
      other = true;
    }
  }
  anyPage_ = anyPage_ || page;
  if (page && !other) pageAlone_ = true;
  // Each placed text votes for the shift its position shows: a page text by its anchor (its
  // left edge plus half its measured width, as the layout centres it) against the nearest
  // column, a verse line by its left edge against the nearest verse column, one tenth further
  // right. The shift most texts agree on wins; the other placed texts scatter.
  if (s.orientation != Orientation::Landscape) return;
  auto vote = [&](double at, const int* columns, double extra) {
    double best = 0;
    for (int k = 0; k < 4; ++k) {
      const double d = at - (columns[k] * 30 - 60);
      if (k == 0 || std::abs(d) < std::abs(best)) best = d;
    }
    ++votes_[std::lround(best + extra)];
  };
  for (const GlyphRun& r : s.runs) {
    if (!r.hasInk()) continue;
    if (r.part == pagePart_) vote(r.x + std::floor((r.tableEndX - r.x) / 2 + 1e-6), kMultiUpColumns, 0);
    if (r.part == versePart_) vote(r.x, kMultiUpVerseColumns, 30);
  }
}

char SheetSurvey::formType(bool nameOnly) const {
  if (firstLandscape_) return 'C';
  if (!anyPage_) return 'A';
  if (nameOnly && pageAlone_ && upper_ && !lower_ && sheets_ > 1) return 'D';
  if (upper_ && lower_) return 'A';
  return lower_ ? 'F' : 'B';
}

double SheetSurvey::multiUpShift() const {
  long shift = 0;
  std::size_t most = 0;
  for (const auto& [dots, n] : votes_) {
    if (n > most) {
      most = n;
      shift = dots;
    }
  }
  return static_cast<double>(shift);
}

char inferFormType(const DisplayList& list, std::size_t pagePart, bool nameOnly) {
  SheetSurvey survey(pagePart, pagePart);
  for (const Sheet& s : list.sheets) survey.add(s);
  return survey.formType(nameOnly);
}

double multiUpShift(const DisplayList& list, std::size_t pagePart, std::size_t versePart) {
  SheetSurvey survey(pagePart, versePart);
  for (const Sheet& s : list.sheets) survey.add(s);
  return survey.multiUpShift();
}

Overlay formOverlay(const Sheet& s, char formType, std::size_t pagePart, std::size_t versePart, double shift) {
  bool page = false, verse = false;
  for (const GlyphRun& r : s.runs) {
    if (!r.hasInk()) continue;
    page = page || r.part == pagePart;
    verse = verse || r.part == versePart;
  }
  Overlay o;
  o.cards = formCards(formType, page, verse, shift);
  o.printable = printableArea(s);
  return o;
}

std::vector<Overlay> formOverlays(const DisplayList& list, char formType, std::size_t pagePart,
                                  std::size_t versePart, std::optional<double> shift) {
  if (!shift && formKindOf(formType).page == PageForm::MultiUp) shift = multiUpShift(list, pagePart, versePart);
  std::vector<Overlay> overlays;
  for (const Sheet& s : list.sheets) overlays.push_back(formOverlay(s, formType, pagePart, versePart, shift.value_or(0)));
  return overlays;
}

InkPlace placeInk(const Sheet& s, const GlyphRun& r, const Overlay* o) {
  InkPlace at;
  const double em = r.font.emDots();
  at.ink = {s.originX() + r.inkStart, s.originY() + r.y - kAscent * em, r.inkEnd - r.inkStart, em * (kAscent + kDescent)};
  const double cx = at.ink.x + at.ink.width / 2;
  const double baseline = s.originY() + r.y;
  if (o) {
    for (const Overlay::Outline& c : o->cards) {
      if (c.box.contains(cx, baseline)) {
        at.card = &c;
        break;
      }
    }
  }
  const Box printable = o && o->printable.width > 0 ? o->printable : printableArea(s);
  // The printer clips text at its logical page, which may lie inside the printable area.
  const Box page{static_cast<double>(s.originX()), 0, static_cast<double>(s.logicalWidth()),
                 static_cast<double>(s.paperHeight())};
  struct Bound {
    const Box* box;
    std::string of;
  };
  std::vector<Bound> bounds;
  if (at.card) bounds.push_back({&at.card->box, at.card->name});
  bounds.push_back({&printable, "the printable area"});
  bounds.push_back({&page, "the page"});
  // Each side is bounded by the nearest of the card, the printable area and the page (the card
  // first where they meet).
  auto side = [&](auto edge, bool low, double inkEdge) {
    InkPlace::Side out;
    double best = 0;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      const double e = edge(*bounds[i].box);
      if (i == 0 || (low ? e > best : e < best)) {
        best = e;
        out.of = bounds[i].of;
      }
    }
    out.edge = best;
    out.over = low ? best - inkEdge : inkEdge - best;
    return out;
  };
  at.left = side([](const Box& b) { return b.x; }, true, at.ink.x);
  at.right = side([](const Box& b) { return b.right(); }, false, at.ink.right());
  at.top = side([](const Box& b) { return b.y; }, true, at.ink.y);
  at.bottom = side([](const Box& b) { return b.bottom(); }, false, at.ink.bottom());
  return at;
}

std::vector<FitProblem> checkFit(const Sheet& s, std::size_t si, const Overlay* o) {
  std::vector<FitProblem> problems;
  for (std::size_t ri = 0; ri < s.runs.size(); ++ri) {
    const GlyphRun& r = s.runs[ri];
    if (!r.hasInk()) continue;
    const InkPlace at = placeInk(s, r, o);
    auto add = [&](const char* edge, const InkPlace::Side& side) {
      if (side.over <= 0) return;
      FitProblem p;
      p.sheet = si;
      p.run = ri;
      p.card = at.card && side.of == at.card->name ? at.card->name : std::string();
      p.edgeOf = side.of;
      p.edge = edge;
      p.over = side.over;
      p.ink = at.ink;
      problems.push_back(std::move(p));
    };
    add("left", at.left);
    add("right", at.right);
    add("top", at.top);
    add("bottom", at.bottom);
  }
  return problems;
}

std::vector<FitProblem> checkFit(const DisplayList& list, const std::vector<Overlay>& overlays) {
  std::vector<FitProblem> problems;
  for (std::size_t si = 0; si < list.sheets.size(); ++si) {
    std::vector<FitProblem> sheet = checkFit(list.sheets[si], si, si < overlays.size() ? &overlays[si] : nullptr);
    problems.insert(problems.end(), std::make_move_iterator(sheet.begin()), std::make_move_iterator(sheet.end()));
  }
  return problems;
}

std::string describe(const FitProblem& p) {
  const std::string of = !p.edgeOf.empty() ? p.edgeOf : p.card.empty() ? "the printable area" : p.card;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s edge of %s by %g dots (%.2f in)", p.edge.c_str(), of.c_str(),
                std::round(p.over * 10) / 10, p.over / kDotsPerInch);
  return buf;
}

std::vector<JobPart> runParts(std::string_view copies, std::string_view page, std::string_view verse,
                              std::string& setup) {
  // The set-up is derived from the page job and must be filled before the list that includes it.
  setup = printerSetup(page);
  // This order must match kSetupPart to kResetPart, which callers use as indexes.
  return {{"printer set-up", setup}, {kJobFiles[0], copies}, {kJobFiles[1], page}, {kJobFiles[2], verse},
          {"printer reset", kPrinterReset}};
}

std::size_t nextSetupSlot(std::string_view job, std::size_t from) {
  constexpr std::string_view kResolution = "\x1b*t300R";
  constexpr std::size_t kOrientation = 5;  // ESC & l <0-3> O
  for (std::size_t at = job.find(kResolution, from + kOrientation); at != std::string_view::npos;
       at = job.find(kResolution, at + 1)) {
    const std::string_view orientation = job.substr(at - kOrientation, kOrientation);
    if (orientation.starts_with("\x1b&l") && orientation[3] >= '0' && orientation[3] <= '3' && orientation[4] == 'O') {
      return at - kOrientation;
    }
  }
  return std::string_view::npos;
}

std::size_t setupSlots(std::string_view job) {
  std::size_t slots = 0;
  for (std::size_t at = nextSetupSlot(job); at != std::string_view::npos; at = nextSetupSlot(job, at + 1)) ++slots;
  return slots;
}

std::size_t intendedSheetsOfSlots(char formType, std::size_t slots) {
  if (formType != 'D') return 1;
  return std::max<std::size_t>(slots, 1) + 1;
}

std::size_t intendedSheets(char formType, std::string_view pageJob, bool wholeStream) {
  std::size_t blocks = setupSlots(pageJob);
  // A whole stream holds the verse job's set-up slot too.
  if (wholeStream && blocks > 1) --blocks;
  return intendedSheetsOfSlots(formType, blocks);
}

std::string whereInPart(std::string_view partName, std::size_t offset, std::size_t line) {
  const std::string name = partName.empty() ? std::string("byte ") : std::string(partName) + " byte ";
  return name + std::to_string(offset) + " (line " + std::to_string(line) + ")";
}

std::string whereInStream(const std::vector<JobPart>& parts, std::size_t part, std::size_t offset) {
  if (part >= parts.size()) return "byte " + std::to_string(offset);
  const std::string_view bytes = parts[part].bytes;
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, bytes.size())), '\n'));
  return whereInPart(parts[part].name, offset, line);
}

namespace {

std::string hexByte(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

}  // namespace

std::vector<std::string> paperProblems(const DisplayList& list, const std::vector<JobPart>& parts,
                                       std::size_t intended,
                                       const std::function<std::string(std::size_t, std::size_t)>& name) {
  return paperProblems(list, intended, name,
                       [&parts](std::size_t part, std::size_t offset) { return whereInStream(parts, part, offset); });
}

std::vector<std::string> paperProblems(const DisplayList& list, std::size_t intended,
                                       const std::function<std::string(std::size_t, std::size_t)>& name,
                                       const std::function<std::string(std::size_t, std::size_t)>& where) {
  std::vector<std::string> lines;
  if (list.sheetCount > intended) {
    lines.push_back("the run prints on " + std::to_string(list.sheetCount) + " sheets per copy where its form intends " +
                    std::to_string(intended) + "; where each sheet ends:");
    // The last sheet's end is the end of the run; the ejects before it are the reasons.
    const std::size_t shown = std::min(list.sheets.size(), list.sheetCount - 1);
    for (std::size_t i = 0; i < shown && i < kProblemsNamed; ++i) {
      const Sheet& s = list.sheets[i];
      lines.push_back("sheet " + std::to_string(i + 1) + " ends at " + where(s.endPart, s.endOffset) + ": " +
                      describe(s.end));
    }
    if (shown > kProblemsNamed) lines.push_back("... and " + std::to_string(shown - kProblemsNamed) + " more sheet ends");
  }
  std::size_t n = 0;
  for (const Clip& c : list.clips) {
    if (++n > kProblemsNamed) {
      lines.push_back("... and " + std::to_string(list.clips.size() - kProblemsNamed) + " more clipped at the page's edge");
      break;
    }
    const std::string what = c.text.empty() ? std::string("a rule") : "\"" + c.text + "\"";
    lines.push_back("sheet " + std::to_string(c.sheet + 1) + ", " + name(c.part, c.offset) + where(c.part, c.offset) +
                    ": " + what + (c.whole ? " lies wholly outside the page and does not print"
                                           : " reaches past the edge of the page and is cut there"));
  }
  n = 0;
  for (const Unprintable& u : list.unprintable) {
    if (++n > kProblemsNamed) {
      lines.push_back("... and " + std::to_string(list.unprintable.size() - kProblemsNamed) + " more characters that do not print");
      break;
    }
    lines.push_back(name(u.part, u.offset) + where(u.part, u.offset) + ": the character " +
                    std::string(1, static_cast<char>(u.byte)) + " (byte " + hexByte(u.byte) + ") has no glyph in " +
                    symbolSetName(u.font) + ": the printer prints nothing there");
  }
  return lines;
}

}  // namespace talvorin::preview
