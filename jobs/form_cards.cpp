/*
 * Lays out the cards of each form type in paper dots and measures the ink of an interpreted print
 * run against them. A form letter, given or inferred from the sheets, yields one overlay per
 * sheet, and the fit check pairs overlays with sheets by index. The paper report is a separate
 * path: it compares the sheet count with the intended one and places each finding by part, byte
 * and line. No state is kept between calls, so the results depend on the arguments alone.
 */
#include "jobs/form_cards.hpp"

#include "printer/job_stream.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "jobs/form_types.hpp"

namespace talvorin::preview {

namespace {

// A Letter sheet in portrait is two folders of two panels each: the verse on the left panel,
// the card texts on the right one, upper folder above lower folder.
constexpr double kHalfWidth = 1275;
// At 300 dots to the inch a Letter sheet is 2550 by 3300, so each quarter is 1275 by 1650.
constexpr double kHalfHeight = 1650;

const Box kUpperCard{kHalfWidth, 0, kHalfWidth, kHalfHeight};
const Box kLowerCard{kHalfWidth, kHalfHeight, kHalfWidth, kHalfHeight};
const Box kUpperVerse{0, 0, kHalfWidth, kHalfHeight};
const Box kLowerVerse{0, kHalfHeight, kHalfWidth, kHalfHeight};
// The rectangle the verse border rules of the lower-card form draw (logical 75,0 to 1051,1352).
const Box kVerseBorder{150, 150, 977, 1352};
// The name band of the name-only form: one panel wide, centred on the name's anchor.
const Box kNameBand{1560 - kHalfWidth / 2, 1175, kHalfWidth, 175};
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

}  // namespace

// The order of the outlines matters: checkFit assigns a run to the first one that contains it.
std::vector<Overlay::Outline> formCards(char formType, bool pageSheet, bool verseSheet) {
  std::vector<Overlay::Outline> cards;
  // A letter without a table entry takes the kind of "C" and so gets the eight small cards.
  switch (formKindOf(formType).page) {
    case PageForm::TwoCards:
      cards = {{"upper card", kUpperCard}, {"lower card", kLowerCard},
               {"upper verse", kUpperVerse}, {"lower verse", kLowerVerse}};
      break;
    case PageForm::UpperCard:
      cards = {{"upper card", kUpperCard}, {"upper verse", kUpperVerse}};
      break;
    case PageForm::LowerCard:
      cards = {{"lower card", kLowerCard}, {"lower verse", kLowerVerse}, {"verse border", kVerseBorder}};
      break;
    case PageForm::NameOnly:
      // The band goes first because it overlaps the upper verse between x 922.5 and 1275; there a
      // run counts as the name.
      if (pageSheet) cards.push_back({"name band", kNameBand});
      // A sheet with neither job's text still gets the verse outlines, so its card list is not
      // empty.
      if (verseSheet || !pageSheet) {
        cards.push_back({"upper verse", kUpperVerse});
        cards.push_back({"lower verse", kLowerVerse});
      }
      break;
    case PageForm::MultiUp:
      for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 4; ++col) {
          char name[32];
          std::snprintf(name, sizeof name, "%s card %d", row == 0 ? "upper" : "lower", col + 1);
          // Row 1, column 2 gives "lower card 3" at x 1500, y 1275.
          cards.push_back({name, {col * kSmallWidth, kSmallTop + row * kSmallHeight, kSmallWidth, kSmallHeight}});
        }
      }
      break;
  }
  return cards;
}

Box printableArea(const Sheet& sheet) {
  return {kUnprintableMargin, kUnprintableMargin, sheet.paperWidth() - 2 * kUnprintableMargin,
          sheet.paperHeight() - 2 * kUnprintableMargin};
}

// Looks at inked runs only, as blank ones would make an empty half seem used. The first sheet
// alone settles landscape, and a run without page ink falls back to "A".
char inferFormType(const DisplayList& list, std::size_t pagePart, bool nameOnly) {
  if (!list.sheets.empty() && list.sheets.front().orientation == Orientation::Landscape) return 'C';
  bool upper = false, lower = false, pageAlone = false, anyPage = false;
  for (const Sheet& s : list.sheets) {
    bool page = false, other = false;
    for (const GlyphRun& r : s.runs) {
      if (!r.hasInk()) continue;
      if (r.part == pagePart) {
        page = true;
        (s.originY() + r.y < kHalfHeight ? upper : lower) = true;
      } else {
        other = true;
      }
    }
    anyPage = anyPage || page;
    // Any other part's ink on the sheet, copies included, rules this out.
    if (page && !other) pageAlone = true;
  }
  if (!anyPage) return 'A';
  // The name-only form needs a second sheet for its verse; a single sheet with upper text alone is
  // taken as "B".
  if (nameOnly && pageAlone && upper && !lower && list.sheets.size() > 1) return 'D';
  if (upper && lower) return 'A';
  // Just one half is in use by this point.
  return lower ? 'F' : 'B';
}

// Adds an overlay even for a blank sheet, because checkFit relies on overlay i belonging to sheet
// i.
std::vector<Overlay> formOverlays(const DisplayList& list, char formType, std::size_t pagePart,
                                  std::size_t versePart) {
  std::vector<Overlay> overlays;
  for (const Sheet& s : list.sheets) {
    bool page = false, verse = false;
    for (const GlyphRun& r : s.runs) {
      if (!r.hasInk()) continue;
      page = page || r.part == pagePart;
      verse = verse || r.part == versePart;
    }
    Overlay o;
    o.cards = formCards(formType, page, verse);
    o.printable = printableArea(s);
    overlays.push_back(std::move(o));
  }
  return overlays;
}

// One run can yield up to four problems, one for each edge it passes.
std::vector<FitProblem> checkFit(const DisplayList& list, const std::vector<Overlay>& overlays) {
  std::vector<FitProblem> problems;
  for (std::size_t si = 0; si < list.sheets.size(); ++si) {
    const Sheet& s = list.sheets[si];
    // A sheet beyond the end of the overlays is checked against its printable area alone.
    const Overlay* o = si < overlays.size() ? &overlays[si] : nullptr;
    const Box printable = o && o->printable.width > 0 ? o->printable : printableArea(s);
    for (std::size_t ri = 0; ri < s.runs.size(); ++ri) {
      const GlyphRun& r = s.runs[ri];
      if (!r.hasInk()) continue;
      const double em = r.font.emDots();
      // With an em of 50 and a baseline at 1000 the box runs from 962.5 to 1012.5.
      const Box ink{s.originX() + r.inkStart, s.originY() + r.y - kAscent * em,
                    r.inkEnd - r.inkStart, em * (kAscent + kDescent)};
      // The card is found by the middle of the run on its baseline, so a long line spilling into a
      // neighbour is still charged to the card it belongs to.
      const double cx = ink.x + ink.width / 2;
      const double baseline = s.originY() + r.y;
      const Overlay::Outline* card = nullptr;
      if (o) {
        for (const Overlay::Outline& c : o->cards) {
          // Boxes exclude their right and bottom sides, so a centre at exactly x 1275 belongs to
          // the right panel and not to both.
          if (c.box.contains(cx, baseline)) {
            card = &c;
            break;
          }
        }
      }
      // The narrower of the card and the printable area bounds each side.
      const Box& b = card ? card->box : printable;
      const double left = std::max(b.x, printable.x);
      const double right = std::min(b.right(), printable.right());
      const double top = std::max(b.y, printable.y);
      const double bottom = std::min(b.bottom(), printable.bottom());
      // For the left and top edges the larger coordinate is the tighter bound, for the others the
      // smaller; a tie goes to the card. On a Letter sheet the upper card ends at 2550 but the
      // printable area at 2500, so its right edge is reported as the printable area's.
      auto edgeName = [&](double cardEdge, double printEdge, bool low) {
        const bool byCard = card && (low ? cardEdge >= printEdge : cardEdge <= printEdge);
        return byCard ? std::string() : std::string(" of the printable area");
      };
      // The suffix serves as a flag here: empty means the card set the bound and its name is kept,
      // otherwise the card stays blank and describe names the printable area.
      auto add = [&](const char* edge, double over, std::string suffix) {
        if (over <= 0) return;
        FitProblem p;
        p.sheet = si;
        p.run = ri;
        p.card = suffix.empty() && card ? card->name : std::string();
        p.edge = edge;
        p.over = over;
        p.ink = ink;
        problems.push_back(std::move(p));
      };
      add("left", left - ink.x, edgeName(b.x, printable.x, true));
      add("right", ink.right() - right, edgeName(b.right(), printable.right(), false));
      add("top", top - ink.y, edgeName(b.y, printable.y, true));
      add("bottom", ink.bottom() - bottom, edgeName(b.bottom(), printable.bottom(), false));
    }
  }
  return problems;
}

std::string describe(const FitProblem& p) {
  char buf[128];
  // An overrun of 12.34 dots reads "12.3 dots (0.04 in)", while a whole 12 prints without
  // decimals.
  std::snprintf(buf, sizeof buf, "%s edge of %s by %g dots (%.2f in)", p.edge.c_str(),
                p.card.empty() ? "the printable area" : p.card.c_str(), std::round(p.over * 10) / 10,
                p.over / kDotsPerInch);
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

std::size_t intendedSheets(char formType, std::string_view pageJob, bool wholeStream) {
  if (formType != 'D') return 1;
  std::size_t blocks = 0;
  for (std::size_t at = pageJob.find("\x1b*t300R"); at != std::string_view::npos; at = pageJob.find("\x1b*t300R", at + 1)) {
    ++blocks;
  }
  // A whole stream holds the verse job's set-up slot too.
  if (wholeStream && blocks > 1) --blocks;
  // A whole stream with four matches gives three page blocks plus the verse, so 4 sheets. No match
  // at all still counts as one block and gives 2.
  return std::max<std::size_t>(blocks, 1) + 1;
}

std::string whereInStream(const std::vector<JobPart>& parts, std::size_t part, std::size_t offset) {
  if (part >= parts.size()) return "byte " + std::to_string(offset);
  const std::string_view bytes = parts[part].bytes;
  // The line is one more than the newlines before the byte. The offset is capped for the count, so
  // one past the end is safe to pass and still printed as given.
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, bytes.size())), '\n'));
  const std::string name = parts[part].name.empty() ? std::string("byte ") : parts[part].name + " byte ";
  return name + std::to_string(offset) + " (line " + std::to_string(line) + ")";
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
  std::vector<std::string> lines;
  // Fewer sheets than intended go unreported. In this branch the count is at least 1, so
  // subtracting 1 below cannot wrap.
  if (list.sheetCount > intended) {
    lines.push_back("the run prints on " + std::to_string(list.sheetCount) + " sheets per copy where its form intends " +
                    std::to_string(intended) + "; where each sheet ends:");
    // The last sheet's end is the end of the run; the ejects before it are the reasons.
    const std::size_t shown = std::min(list.sheets.size(), list.sheetCount - 1);
    for (std::size_t i = 0; i < shown && i < 20; ++i) {
      const Sheet& s = list.sheets[i];
      lines.push_back("sheet " + std::to_string(i + 1) + " ends at " + whereInStream(parts, s.endPart, s.endOffset) + ": " +
                      describe(s.end));
    }
    // With 25 sheet ends, 20 are listed and this line accounts for the other 5.
    if (shown > 20) lines.push_back("... and " + std::to_string(shown - 20) + " more sheet ends");
  }
  std::size_t n = 0;
  for (const Clip& c : list.clips) {
    if (++n > 20) {
      lines.push_back("... and " + std::to_string(list.clips.size() - 20) + " more clipped at the page's edge");
      break;
    }
    const std::string what = c.text.empty() ? std::string("a rule") : "\"" + c.text + "\"";
    // The text from name is joined directly to the place, so it has to bring its own separator.
    lines.push_back("sheet " + std::to_string(c.sheet + 1) + ", " + name(c.part, c.offset) + whereInStream(parts, c.part, c.offset) +
                    ": " + what + (c.whole ? " lies wholly outside the page and does not print"
                                           : " reaches past the edge of the page and is cut there"));
  }
  // Restarted so that unprintable characters get their own limit of 20.
  n = 0;
  for (const Unprintable& u : list.unprintable) {
    if (++n > 20) {
      lines.push_back("... and " + std::to_string(list.unprintable.size() - 20) + " more characters that do not print");
      break;
    }
    lines.push_back(name(u.part, u.offset) + whereInStream(parts, u.part, u.offset) + ": the character " +
                    std::string(1, static_cast<char>(u.byte)) + " (byte " + hexByte(u.byte) + ") has no glyph in " +
                    symbolSetName(u.font) + ": the printer prints nothing there");
  }
  return lines;
}

}  // namespace talvorin::preview
