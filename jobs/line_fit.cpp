// Each placed line of a block: which record line it prints (its name, found by building the
// block with marker texts) and how it fits (found by interpreting the block as the printer
// would and placing its ink on the cards of the form).

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "jobs/form_cards.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/run_fit.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/layout.hpp"
#include "printer/job_stream.hpp"
#include "shell/globals.hpp"

namespace talvorin::preview {

namespace {

// The texts a block is built with, in the order the placer is called.
std::vector<std::string>* placedOrder = nullptr;
std::string orderPlacer(Decimal2, Decimal2, std::uint8_t, std::string_view text, char) {
  if (placedOrder) placedOrder->emplace_back(trimRight(text));
  return {};
}

}  // namespace

std::int32_t LineFit::over() const { return std::max({overLeft, overRight, overTop, overBottom}); }

std::string LineFit::verdict() const {
  if (lostBytes > 0) return "cut by its slot";
  if (over() > 0) return "runs over";
  if (!into.empty()) return "runs into " + into;
  return "fits";
}

std::string cardLineName(int line) {
  static const char* const kHead[] = {"Line 1", "Name", "Line 3", "Line 4", "Line 5", "Line 6", "Line 7"};
  if (line >= 0 && line < 7) return kHead[line];
  return "Body " + std::to_string(line - 6);
}

std::string verseLineName(int line) { return "Line " + std::to_string(line); }

namespace {

// The record line each placed text of a form type's block prints, in placing order: every line
// is built with a marker text of its own, and the order the generator places the markers in
// names the placed texts. The order does not depend on the texts, so it is worked out once per
// form type.
const std::vector<std::string>& placedLineNames(char formType, bool verse) {
  static std::mutex guard;
  static std::map<std::pair<char, bool>, std::vector<std::string>> known;
  const std::lock_guard<std::mutex> lock(guard);
  const auto key = std::make_pair(formType, verse);
  const auto found = known.find(key);
  if (found != known.end()) return found->second;
  std::vector<std::pair<std::string, std::string>> markers;
  std::vector<std::string> order;
  placedOrder = &order;
  std::string block;
  const Text<2> verseFont = GLO.VerseFont;
  if (verse) {
    McdRecord mcd;
    for (std::size_t k = 1; k <= 17; ++k) {
      mcd.Line[k] = "#" + std::to_string(k) + "#";
      markers.push_back({"#" + std::to_string(k) + "#", verseLineName(static_cast<int>(k))});
    }
    buildVerseBlock(verseFormFor(formType), mcd, &orderPlacer, block);
  } else {
    ObiRecord obi;
    obi.Line1 = "#L1";
    obi.Name = "#N";
    obi.Line3 = "#L3";
    obi.Line4Part1 = "#L4a";
    obi.Line4Part2 = "#L4b";
    obi.Line5 = "#L5";
    obi.Line6Part1 = "#L6a";
    obi.Line6Part2 = "#L6b";
    obi.Line7 = "#L7";
    markers = {{"#L1", cardLineName(0)}, {"#N", cardLineName(1)}, {"#L3", cardLineName(2)},
               {"#L4a #L4b", cardLineName(3)}, {"#L5", cardLineName(4)}, {"#L6a #L6b", cardLineName(5)},
               {"#L7", cardLineName(6)}};
    for (std::size_t k = 1; k <= 21; ++k) {
      obi.Body[k] = "#B" + std::to_string(k) + "#";
      markers.push_back({"#B" + std::to_string(k) + "#", cardLineName(6 + static_cast<int>(k))});
    }
    buildPageBlock(pageFormFor(formType), obi, &orderPlacer, block);
  }
  GLO.VerseFont = verseFont;
  placedOrder = nullptr;
  std::vector<std::string> names;
  for (const std::string& t : order) {
    std::string name = "a line";
    for (const auto& [marker, label] : markers) {
      if (t == marker) name = label;
    }
    names.push_back(name);
  }
  return known.emplace(key, std::move(names)).first->second;
}

}  // namespace

std::vector<std::string> blockLabels(char formType, bool verse) {
  // A line placed twice stands on the upper and the lower copy, one placed eight times on the
  // four small cards of each row.
  const std::vector<std::string>& names = placedLineNames(formType, verse);
  std::vector<std::string> labels;
  std::map<std::string, int> seen, total;
  for (const std::string& t : names) ++total[t];
  for (const std::string& t : names) {
    std::string name = t;
    const int n = seen[t]++;
    if (total[t] == 2) name = (n == 0 ? "upper " : "lower ") + name;
    if (total[t] == 8) name = (n < 4 ? "upper card " : "lower card ") + std::to_string(n % 4 + 1) + " " + name;
    labels.push_back(name);
  }
  return labels;
}

// The placed texts that start at or before `offset`: placed texts begin with an orientation
// command.
std::size_t placedTextsUpTo(std::string_view job, std::size_t offset) {
  std::size_t placed = 0;
  for (std::size_t at = job.find("\x1b&l"); at != std::string_view::npos && at <= offset; at = job.find("\x1b&l", at + 1)) {
    if (at + 4 >= job.size() || job[at + 4] != 'O') continue;
    if (job[at + 3] != '0' && job[at + 3] != '1') continue;
    // The set-up slot's orientation is followed by the raster resolution, the printer set-up's
    // by the perforation skip: they start no placed text.
    if (job.compare(at + 5, 3, "\x1b*t") == 0 || job.compare(at + 5, 5, "\x1b&l0L") == 0) continue;
    ++placed;
  }
  return placed;
}

// Whether a page job is made of name-only blocks: one placed text per set-up slot.
bool nameOnlyBlocks(std::string_view job) {
  const std::size_t blocks = setupSlots(job);
  return blocks > 0 && placedTextsUpTo(job, job.size()) == blocks * blockLabels('D', false).size();
}

namespace {

// The record and line of the last of `placed` placed texts: "record 2, upper Body 21".
std::string nameOfPlaced(std::size_t placed, const std::vector<std::string>& labels) {
  if (labels.empty() || placed == 0) return {};
  const std::size_t index = placed - 1;
  return "record " + std::to_string(index / labels.size() + 1) + ", " + labels[index % labels.size()];
}

}  // namespace

std::string placedTextName(std::string_view job, std::size_t offset, const std::vector<std::string>& labels) {
  if (labels.empty()) return {};
  return nameOfPlaced(placedTextsUpTo(job, offset), labels);
}

RecordLineNames::RecordLineNames(char formType, std::string person, std::string verse)
    : pageLabels_(blockLabels(formType, false)),
      verseLabels_(blockLabels(formType, true)),
      person_(std::move(person)),
      verse_(std::move(verse)) {}

std::string RecordLineNames::at(const std::vector<JobPart>& parts, std::size_t page, std::size_t verse,
                                std::size_t part, std::size_t offset) const {
  if (part >= parts.size() || (part != page && part != verse)) return std::string();
  const bool isVerse = part == verse && verse != page;
  const std::vector<std::string>& labels = isVerse ? verseLabels_ : pageLabels_;
  return ofPlaced(isVerse, labels.empty() ? 0 : placedTextsUpTo(parts[part].bytes, offset));
}

std::string RecordLineNames::ofPlaced(bool verse, std::size_t placed) const {
  std::string which = nameOfPlaced(placed, verse ? verseLabels_ : pageLabels_);
  const std::string& of = verse ? verse_ : person_;
  if (!which.empty() && !of.empty()) which = (verse ? "verse " : "") + of + " " + which;
  return which.empty() ? which : which + ", ";
}

namespace {

// One call of the placer while a block is measured: the layout's result and the text it placed.
struct MeasuredCall {
  std::string text;
  char justify = 'C';
  LayoutResult placed;
};

struct Measuring {
  const FitForm* form = nullptr;
  const FitFonts* fonts = nullptr;
  std::vector<MeasuredCall> calls;
};
Measuring* measuring = nullptr;

// LAYOUT's placement with the fonts and form of the measure instead of FONTS.DAT and the shared
// variables: the same select command, widths and alignment give the same bytes.
std::string measuringPlacer(Decimal2 across, Decimal2 down, std::uint8_t font, std::string_view text, char justify) {
  const std::uint8_t number = font == 0 ? 1 : font;
  FontMetrics metrics;
  const auto it = measuring->fonts->tables.find(number);
  if (it != measuring->fonts->tables.end()) metrics = {it->second.select, &it->second.widths};
  LayoutResult r = placeText(metrics, across, down, text, justify, measuring->form->type,
                             measuring->form->rightShift, measuring->form->downShift);
  r.font = number;
  measuring->calls.push_back({std::string(trimRight(text)), justify, r});
  return measuring->calls.back().placed.placed;
}

// The ink of one placed text: the union of its runs, the side of each that reaches furthest.
struct Ink {
  bool any = false;
  std::string into;  // the first place to keep clear its ink runs into
  double left = 0, right = 0;
  InkPlace first;
  std::string card;
  InkPlace::Side sides[4];
};

// The block the builder makes, with every call of the placer it made on the way noted in `m`.
std::string buildMeasured(Measuring& m, const std::function<void(std::string&)>& build) {
  std::string block;
  struct Scope {
    Scope(Measuring* now) { measuring = now; }
    ~Scope() { measuring = nullptr; }
  } scope(&m);
  build(block);
  return block;
}

// Where each placed text starts in the block (npos: not found), and how much of it its slot kept.
struct CallPlaces {
  std::vector<std::size_t> starts, kept;
};

CallPlaces placesInBlock(const std::vector<MeasuredCall>& calls, const std::string& block) {
  CallPlaces places;
  std::size_t from = 0;
  for (const MeasuredCall& c : calls) {
    const std::string& placed = c.placed.placed;
    const std::size_t head = placed.find("Y", placed.find("\x1b*p"));
    const std::string prefix = placed.substr(0, head == std::string::npos ? placed.size() : head + 1);
    const std::size_t at = block.find(prefix, from);
    places.starts.push_back(at);
    std::size_t n = 0;
    if (at != std::string::npos) {
      while (n < placed.size() && at + n < block.size() && block[at + n] == placed[n]) ++n;
      from = at + prefix.size();
    }
    places.kept.push_back(n);
  }
  return places;
}

// Adds one run of a placed text's ink: the first place to keep clear that it runs into, the
// width, and per side the run that reaches furthest past it.
void addInk(Ink& ink, const InkPlace& at, const FitForm& form) {
  for (const KeepClear& k : form.keepClear) {
    const Box& b = k.box;
    const bool meets = at.ink.x < b.right() && b.x < at.ink.right() && at.ink.y < b.bottom() && b.y < at.ink.bottom();
    if (meets && ink.into.empty()) ink.into = k.name;
  }
  const InkPlace::Side sides[4] = {at.left, at.right, at.top, at.bottom};
  if (!ink.any) {
    ink.any = true;
    ink.left = at.ink.x;
    ink.right = at.ink.right();
    ink.first = at;
    ink.card = at.card ? at.card->name : std::string();
    for (int k = 0; k < 4; ++k) ink.sides[k] = sides[k];
    return;
  }
  ink.left = std::min(ink.left, at.ink.x);
  ink.right = std::max(ink.right, at.ink.right());
  for (int k = 0; k < 4; ++k) {
    if (sides[k].over > ink.sides[k].over) ink.sides[k] = sides[k];
  }
}

// The ink of each placed text: the inked runs of the block's part that lie in the bytes its
// slot kept, placed on the cards of each sheet.
std::vector<Ink> inksOfCalls(const DisplayList& list, std::size_t part, const CallPlaces& places,
                             const std::vector<Overlay>& overlays, const FitForm& form) {
  const std::size_t calls = places.starts.size();
  std::vector<Ink> inks(calls);
  for (std::size_t si = 0; si < list.sheets.size(); ++si) {
    const Sheet& sheet = list.sheets[si];
    for (const GlyphRun& r : sheet.runs) {
      if (!r.hasInk() || r.part != part) continue;
      std::size_t call = calls;
      for (std::size_t i = 0; i < calls; ++i) {
        if (places.starts[i] != std::string::npos && r.offset >= places.starts[i] &&
            r.offset < places.starts[i] + places.kept[i]) {
          call = i;
        }
      }
      if (call == calls) continue;
      addInk(inks[call], placeInk(sheet, r, &overlays[si]), form);
    }
  }
  return inks;
}

// A blank line has no ink: its room is judged at its anchor, which is past no edge.
Ink anchorInk(const MeasuredCall& c, const FitForm& form, bool verse, double shift, const Sheet& firstSheet) {
  GlyphRun point;
  point.font = parseSelection(c.placed.placed);
  const double anchor = c.justify == 'C' ? c.placed.x + c.placed.width / 2.0
                        : c.justify == 'R' ? c.placed.x + c.placed.width
                                           : c.placed.x;
  point.x = point.inkStart = point.inkEnd = anchor;
  point.y = c.placed.y;
  Overlay o;
  o.cards = formCards(form.type, !verse, verse, shift);
  o.printable = printableArea(firstSheet);
  const InkPlace at = placeInk(firstSheet, point, &o);
  Ink ink{};
  ink.first = at;
  ink.card = at.card ? at.card->name : std::string();
  ink.left = ink.right = at.ink.x;
  ink.sides[0] = at.left;
  ink.sides[1] = at.right;
  ink.sides[2] = at.top;
  ink.sides[3] = at.bottom;
  for (auto& side : ink.sides) side.over = std::min(side.over, 0.0);
  return ink;
}

// What one placed line is told: the bytes its slot cut, its width and room by its justification,
// and the dots it passes each edge by.
LineFit judgeLine(const MeasuredCall& c, std::size_t start, std::size_t kept, const Ink& ink, std::string name,
                  const FitFonts& fonts, const Sheet& firstSheet) {
  LineFit f;
  f.line = std::move(name);
  f.text = c.text;
  f.printed = true;
  f.fontFound = c.placed.fontFound;
  {
    const auto font = fonts.tables.find(c.placed.font);
    f.estimate = font != fonts.tables.end() && font->second.estimate;
  }
  f.placedBytes = c.placed.placed.size();
  f.lostBytes = start == std::string::npos ? f.placedBytes : f.placedBytes - kept;
  // The placed text ends with the line's text, so what the slot cuts off its end is the end
  // of the line (all of it when the cut reaches into the command or the blanks before it).
  f.textChars = trimRight(std::string_view(f.text)).size();
  f.lostChars = std::min(f.lostBytes, f.textChars);
  f.card = ink.card;
  f.into = ink.into;
  if (ink.any) {
    const double pageLeft = firstSheet.originX(), pageRight = pageLeft + firstSheet.logicalWidth();
    f.pageCut = ink.left < pageLeft || ink.right > pageRight;
  }
  f.width = static_cast<std::int32_t>(std::lround(ink.right - ink.left));
  const double leftEdge = ink.first.left.edge, rightEdge = ink.first.right.edge;
  double room = 0;
  switch (c.justify) {
    case 'C': {
      const double centre = (ink.left + ink.right) / 2;
      room = 2 * std::min(centre - leftEdge, rightEdge - centre);
      break;
    }
    case 'R': room = ink.right - leftEdge; break;
    default: room = rightEdge - ink.left; break;
  }
  f.room = std::max<std::int32_t>(0, static_cast<std::int32_t>(std::lround(room)));
  std::int32_t* overs[4] = {&f.overLeft, &f.overRight, &f.overTop, &f.overBottom};
  static const char* const kEdges[4] = {"left", "right", "top", "bottom"};
  std::int32_t worst = 0;
  for (int k = 0; k < 4; ++k) {
    const double over = ink.sides[k].over;
    // A part of a dot past the edge is past it: the printer has no half dots.
    *overs[k] = over > 0 ? std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(over))) : 0;
    if (*overs[k] == 0) continue;
    FitProblem p;
    p.edge = kEdges[k];
    p.edgeOf = ink.sides[k].of;
    p.over = over;
    if (!f.edges.empty()) f.edges += " and the ";
    f.edges += describe(p);
    if (*overs[k] > worst) {
      worst = *overs[k];
      f.edgeOf = ink.sides[k].of;
    }
  }
  return f;
}

std::vector<LineFit> measureBlock(const FitForm& form, const FitFonts& fonts, bool verse,
                                  const std::function<void(std::string&)>& build) {
  Measuring m;
  m.form = &form;
  m.fonts = &fonts;
  const std::string block = buildMeasured(m, build);
  const std::vector<MeasuredCall>& calls = m.calls;
  const CallPlaces places = placesInBlock(calls, block);
  // Read as the kit sends it: behind the printer set-up.
  const std::string setup = printerSetup(block);
  const JobPart parts[] = {{"printer set-up", setup},
                           {"job", verse ? std::string_view() : std::string_view(block)},
                           {"job", verse ? std::string_view(block) : std::string_view()}};
  const std::size_t part = verse ? 2 : 1;
  const DisplayList list = interpretPcl(parts, fonts.printer);
  // The multi-up cards stand where the form's alignment lays them; the verse placed here is a
  // tenth of an inch left of it.
  const bool verseLeft = verse && verseFormFor(form.type) == VerseForm::MultiUp;
  const double shift = (form.rightShift.hundredths() + (verseLeft ? 100 : 0)) * 30 / 100.0;
  const std::vector<Overlay> overlays = formOverlays(list, form.type, 1, 2, shift);
  const std::vector<Ink> inks = inksOfCalls(list, part, places, overlays, form);
  const std::vector<std::string>& names = placedLineNames(form.type, verse);
  const Sheet& firstSheet = list.sheets.front();
  std::vector<LineFit> out;
  out.reserve(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Ink ink = inks[i].any ? inks[i] : anchorInk(calls[i], form, verse, shift, firstSheet);
    out.push_back(judgeLine(calls[i], places.starts[i], places.kept[i], ink, i < names.size() ? names[i] : "a line",
                            fonts, firstSheet));
  }
  return out;
}

// A verse block is placed with its record's font, which the block builders read from the shared
// variables (left as they were found), and the multi-up verses one tenth of an inch left of the
// form's alignment, as the run places them.
struct VersePlacing {
  VersePlacing(const FitForm& of, const McdRecord& mcd) : form(of) {
    std::string font = std::to_string(mcd.Font);
    if (font.size() < 2) font.insert(0, 2 - font.size(), ' ');
    GLO.VerseFont = font;
    if (verseFormFor(of.type) == VerseForm::MultiUp) form.rightShift = of.rightShift - Decimal2::fromInt(1);
    // The name-only form prints its verse on a sheet of its own, where no photo box stands.
    if (pageFormFor(of.type) == PageForm::NameOnly) form.keepClear.clear();
  }
  ~VersePlacing() { GLO.VerseFont = verseFont; }
  VersePlacing(const VersePlacing&) = delete;
  VersePlacing& operator=(const VersePlacing&) = delete;

  Text<2> verseFont = GLO.VerseFont;
  FitForm form;
};

}  // namespace

std::vector<LineFit> measureCard(const FitForm& form, const ObiRecord& obi, const FitFonts& fonts) {
  return measureBlock(form, fonts, false,
                      [&](std::string& block) { buildPageBlock(pageFormFor(form.type), obi, &measuringPlacer, block); });
}

std::vector<LineFit> measureVerse(const FitForm& form, const McdRecord& mcd, const FitFonts& fonts) {
  const VersePlacing placing(form, mcd);
  return measureBlock(placing.form, fonts, true,
                      [&](std::string& block) { buildVerseBlock(verseFormFor(form.type), mcd, &measuringPlacer, block); });
}

std::string placedPageBlock(const FitForm& form, const FitFonts& fonts, const ObiRecord& obi) {
  Measuring m;
  m.form = &form;
  m.fonts = &fonts;
  return buildMeasured(
      m, [&](std::string& block) { buildPageBlock(pageFormFor(form.type), obi, &measuringPlacer, block); });
}

std::string placedVerseBlock(const FitForm& form, const FitFonts& fonts, const McdRecord& mcd) {
  const VersePlacing placing(form, mcd);
  Measuring m;
  m.form = &placing.form;
  m.fonts = &fonts;
  return buildMeasured(
      m, [&](std::string& block) { buildVerseBlock(verseFormFor(form.type), mcd, &measuringPlacer, block); });
}

}  // namespace talvorin::preview
