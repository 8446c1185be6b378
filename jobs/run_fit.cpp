#include "jobs/run_fit.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "base/file_error.hpp"
#include "base/text.hpp"
#include "jobs/form_cards.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/layout.hpp"
#include "printer/job_stream.hpp"
#include "printer/pcl_faces.hpp"
#include "shell/globals.hpp"

namespace talvorin::preview {

PclFont fontFromRecord(const FonRecord& record) {
  PclFont f;
  f.number = record.Number;
  for (std::size_t i = 1; i <= 25; ++i) f.select.push_back(static_cast<char>(record.Select[i]));
  while (!f.select.empty() && f.select.back() == ' ') f.select.pop_back();
  for (int c = 0; c < 256; ++c) {
    const int slot = widthSlot(static_cast<unsigned char>(c));
    f.advance[static_cast<std::size_t>(c)] = record.Width[static_cast<std::size_t>(slot)];
  }
  return f;
}

std::vector<PclFont> fontsOfFile() {
  std::vector<PclFont> fonts;
  const KeepFileState keep(FONTS);
  FONTS.ClearRecord(ClearMode::Lowest);
  FONTS.PositionByKey();
  // Read until the read that finds no more (or fails): one query for a file of fonts, where
  // asking for the end before each read would add one.
  for (;;) {
    FONTS.NextRecord();
    if (LastErrorCode() != FileError::None) break;
    fonts.push_back(fontFromRecord(FON));
  }
  return fonts;
}

namespace {

// The texts a block is built with, in the order the placer is called.
std::vector<std::string>* placedOrder = nullptr;
std::string orderPlacer(Decimal2, Decimal2, std::uint8_t, std::string_view text, char) {
  if (placedOrder) placedOrder->emplace_back(trimRight(text));
  return {};
}

}  // namespace

FitFonts fitFontsOfFile() {
  FitFonts fonts;
  const KeepFileState keep(FONTS);
  FONTS.ClearRecord(ClearMode::Lowest);
  FONTS.PositionByKey();
  for (;;) {
    FONTS.NextRecord();
    if (LastErrorCode() != FileError::None) break;
    FitFonts::Table t;
    // The select command as the layout sends it: trailing blanks end it, and so do the zero
    // bytes a shorter value written by another program leaves.
    std::size_t n = FON.Select.size();
    while (n > 0 && (FON.Select[n] == ' ' || FON.Select[n] == 0)) --n;
    for (std::size_t i = 1; i <= n; ++i) t.select.push_back(static_cast<char>(FON.Select[i]));
    t.widths = FON.Width;
    t.name = FON.Text03.str();
    t.estimate = widthsAreEstimate(t.select);
    // The first record of a number hides the others, as the layout's lookup by key finds it.
    fonts.tables.emplace(FON.Number, std::move(t));
    fonts.printer.push_back(fontFromRecord(FON));
  }
  return fonts;
}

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
  std::size_t blocks = 0;
  for (std::size_t at = job.find("\x1b*t300R"); at != std::string_view::npos; at = job.find("\x1b*t300R", at + 1)) ++blocks;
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

std::vector<LineFit> measureBlock(const FitForm& form, const FitFonts& fonts, bool verse,
                                  const std::function<void(std::string&)>& build) {
  Measuring m;
  m.form = &form;
  m.fonts = &fonts;
  std::string block;
  {
    struct Scope {
      Scope(Measuring* now) { measuring = now; }
      ~Scope() { measuring = nullptr; }
    } scope(&m);
    build(block);
  }
  const std::vector<MeasuredCall>& calls = m.calls;
  // Where each placed text starts in the block, and how much of it its slot kept.
  std::vector<std::size_t> starts, kept;
  std::size_t from = 0;
  for (const MeasuredCall& c : calls) {
    const std::string& placed = c.placed.placed;
    const std::size_t head = placed.find("Y", placed.find("\x1b*p"));
    const std::string prefix = placed.substr(0, head == std::string::npos ? placed.size() : head + 1);
    const std::size_t at = block.find(prefix, from);
    starts.push_back(at);
    std::size_t n = 0;
    if (at != std::string::npos) {
      while (n < placed.size() && at + n < block.size() && block[at + n] == placed[n]) ++n;
      from = at + prefix.size();
    }
    kept.push_back(n);
  }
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
  std::vector<Ink> inks(calls.size());
  for (std::size_t si = 0; si < list.sheets.size(); ++si) {
    const Sheet& sheet = list.sheets[si];
    for (const GlyphRun& r : sheet.runs) {
      if (!r.hasInk() || r.part != part) continue;
      std::size_t call = calls.size();
      for (std::size_t i = 0; i < calls.size(); ++i) {
        if (starts[i] != std::string::npos && r.offset >= starts[i] && r.offset < starts[i] + kept[i]) call = i;
      }
      if (call == calls.size()) continue;
      const InkPlace at = placeInk(sheet, r, &overlays[si]);
      Ink& ink = inks[call];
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
        continue;
      }
      ink.left = std::min(ink.left, at.ink.x);
      ink.right = std::max(ink.right, at.ink.right());
      for (int k = 0; k < 4; ++k) {
        if (sides[k].over > ink.sides[k].over) ink.sides[k] = sides[k];
      }
    }
  }
  const std::vector<std::string>& names = placedLineNames(form.type, verse);
  const Sheet& firstSheet = list.sheets.front();
  std::vector<LineFit> out;
  out.reserve(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const MeasuredCall& c = calls[i];
    LineFit f;
    f.line = i < names.size() ? names[i] : "a line";
    f.text = c.text;
    f.printed = true;
    f.fontFound = c.placed.fontFound;
    {
      const auto font = fonts.tables.find(c.placed.font);
      f.estimate = font != fonts.tables.end() && font->second.estimate;
    }
    f.placedBytes = c.placed.placed.size();
    f.lostBytes = starts[i] == std::string::npos ? f.placedBytes : f.placedBytes - kept[i];
    // The placed text ends with the line's text, so what the slot cuts off its end is the end
    // of the line (all of it when the cut reaches into the command or the blanks before it).
    f.textChars = trimRight(std::string_view(f.text)).size();
    f.lostChars = std::min(f.lostBytes, f.textChars);
    Ink ink = inks[i];
    if (!ink.any) {
      // A blank line has no ink: its room is judged at its anchor.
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
      ink.first = at;
      ink.card = at.card ? at.card->name : std::string();
      ink.left = ink.right = at.ink.x;
      ink.sides[0] = at.left;
      ink.sides[1] = at.right;
      ink.sides[2] = at.top;
      ink.sides[3] = at.bottom;
      for (auto& s : ink.sides) s.over = std::min(s.over, 0.0);
    }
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
    out.push_back(std::move(f));
  }
  return out;
}

// The block builders read the verse font from the shared variables; a measure sets it from the
// verse record and leaves it as it found it.
struct VerseFontKept {
  Text<2> verseFont = GLO.VerseFont;
  ~VerseFontKept() { GLO.VerseFont = verseFont; }
};

}  // namespace

std::vector<LineFit> measureCard(const FitForm& form, const ObiRecord& obi, const FitFonts& fonts) {
  return measureBlock(form, fonts, false,
                      [&](std::string& block) { buildPageBlock(pageFormFor(form.type), obi, &measuringPlacer, block); });
}

std::vector<LineFit> measureVerse(const FitForm& form, const McdRecord& mcd, const FitFonts& fonts) {
  const VerseFontKept kept;
  std::string font = std::to_string(mcd.Font);
  if (font.size() < 2) font.insert(0, 2 - font.size(), ' ');
  GLO.VerseFont = font;
  // The multi-up verses are placed one tenth of an inch left of the alignment, as the run does.
  FitForm placed = form;
  if (verseFormFor(form.type) == VerseForm::MultiUp) placed.rightShift = form.rightShift - Decimal2::fromInt(1);
  return measureBlock(placed, fonts, true,
                      [&](std::string& block) { buildVerseBlock(verseFormFor(form.type), mcd, &measuringPlacer, block); });
}

LineFit worstOf(const std::vector<LineFit>& placed, const std::string& line) {
  LineFit worst;
  bool first = true;
  for (const LineFit& f : placed) {
    if (f.line != line) continue;
    const bool worse = first || (!f.fits() && worst.fits()) ||
                       (f.fits() == worst.fits() && (f.over() > worst.over() ||
                                                     (f.over() == worst.over() && f.width > worst.width)));
    if (worse) worst = f;
    first = false;
  }
  if (first) worst.line = line;
  return worst;
}

std::string FitReport::firstOver() const {
  if (over.empty()) return {};
  const RunLine& r = over.front();
  return r.fit.line + (r.record == 0 ? " of the verse" : " of record " + std::to_string(r.record));
}

namespace {

// The lines of one block's placed texts that do not fit, for the fit check's report.
// Without `everyLine` only the first that does not fit is kept, and the others only counted.
void reportBlock(const std::vector<LineFit>& placed, std::size_t record, const std::string& what,
                 FitReport& report, bool everyLine) {
  std::map<std::string, bool> counted;
  for (const LineFit& f : placed) {
    if (f.fits()) continue;
    if (!counted[f.line]) {
      counted[f.line] = true;
      ++report.pastCard;
    }
    if (!everyLine && !report.over.empty()) continue;
    report.over.push_back({record, f});
    const std::string name = what + ", " + f.line + " \"" + f.text + "\"";
    if (f.lostBytes > 0) {
      report.lines.push_back(name + ": its slot cuts the placed text, the last " + std::to_string(f.lostChars) +
                             " of its " + std::to_string(f.textChars) + " characters (" + std::to_string(f.lostBytes) +
                             " of " + std::to_string(f.placedBytes) +
                             " bytes) are lost (shorten the line or pick a font with a shorter select command)");
    }
    if (f.over() > 0) report.lines.push_back(name + ": past the " + f.edges);
    if (!f.into.empty()) report.lines.push_back(name + ": runs into " + f.into + " (move the line or the box)");
  }
}

}  // namespace

// The run as the printer receives it, interpreted block by block as its records are measured.
// It keeps the interpreter's state and what the sheet checks ask of the sheets, and the last two
// page blocks: a problem the interpreter has just found lies in one of them, and its record line
// and place in the page job are named while they are held.
struct RunFitWork::Judging {
  // A page block as it was fed: where it starts in the page job, and the line ends and placed
  // texts before it.
  struct Block {
    std::string bytes;
    std::size_t at = 0, lines = 0, placed = 0;
  };

  Judging(std::vector<PclFont> fonts, char formType, std::string personName, std::string verseCode)
      : printer(std::move(fonts)),
        stream(printer, SheetDetail::EndsAndProblems),
        type(formType),
        person(std::move(personName)),
        verse(std::move(verseCode)) {}

  // The printer set-up goes first; it follows the first block's orientation.
  void start(std::string_view firstBlock) {
    started = true;
    setup = printerSetup(firstBlock);
    stream.feed(kSetupPart, setup);
    stream.feed(kCopiesPart, std::string_view());
  }

  void page(std::string block) {
    if (!started) start(block);
    slots += setupSlots(block);
    Block b{std::move(block), pageBytes, pageLines, pagePlaced};
    pageBytes += b.bytes.size();
    pageLines += static_cast<std::size_t>(std::count(b.bytes.begin(), b.bytes.end(), '\n'));
    pagePlaced += placedTextsUpTo(b.bytes, b.bytes.size());
    previous = std::move(current);
    current = std::move(b);
    stream.feed(kPagePart, current.bytes);
    nameNew(stream.sofar());
  }

  RecordLineNames& lineNames() {
    // Built (from marker blocks of the form type) only for a run that has a problem on paper to
    // name: most runs have none.
    if (!names) names.emplace(type, person, verse);
    return *names;
  }

  // Names the place (and, with `line`, the record line) of each problem found since the last
  // look that paperProblems names one by one and that lies in the page job.
  void nameNew(const DisplayList& list) {
    for (const auto& [part, offset] : stream.takeEnds()) {
      if (endsNamed++ < kProblemsNamed) nameAt(part, offset, false);
    }
    for (; clipsNamed < std::min(list.clips.size(), kProblemsNamed); ++clipsNamed) {
      nameAt(list.clips[clipsNamed].part, list.clips[clipsNamed].offset, true);
    }
    for (; unprintableNamed < std::min(list.unprintable.size(), kProblemsNamed); ++unprintableNamed) {
      nameAt(list.unprintable[unprintableNamed].part, list.unprintable[unprintableNamed].offset, true);
    }
  }

  void nameAt(std::size_t part, std::size_t offset, bool line) {
    if (part != kPagePart) return;
    const Block* b = offset >= current.at ? &current : offset >= previous.at ? &previous : nullptr;
    if (b == nullptr || offset - b->at > b->bytes.size()) return;
    const std::size_t local = offset - b->at;
    const auto before = b->bytes.begin() + static_cast<std::ptrdiff_t>(local);
    Named& n = named[offset];
    n.where = whereInPart(kPageJobName, offset,
                          b->lines + 1 + static_cast<std::size_t>(std::count(b->bytes.begin(), before, '\n')));
    if (line) n.line = lineNames().ofPlaced(false, b->placed + placedTextsUpTo(b->bytes, local));
  }

  // Feeds the verse job and the printer reset and ends the stream.
  RunFitWork::Judged finish(std::string_view verseJob) {
    if (!started) start(std::string_view());
    stream.feed(kVersePart, verseJob);
    nameNew(stream.sofar());
    stream.feed(kResetPart, kPrinterReset);
    nameNew(stream.sofar());
    const DisplayList list = stream.finish();
    nameNew(list);
    std::string unused;
    std::vector<JobPart> parts = runParts("", "", verseJob, unused);
    parts[kSetupPart].bytes = setup;
    // No job file is written: offsets count from the start of the job as it would be sent.
    parts[kPagePart].name = kPageJobName;
    parts[kVersePart].name = "the verse job";
    RunFitWork::Judged j;
    j.sheets = list.sheetCount;
    j.intended = intendedSheetsOfSlots(type, slots);
    const auto lineOf = [&](std::size_t part, std::size_t offset) {
      if (part != kPagePart) return lineNames().at(parts, kPagePart, kVersePart, part, offset);
      const auto found = named.find(offset);
      return found == named.end() ? std::string() : found->second.line;
    };
    const auto where = [&](std::size_t part, std::size_t offset) {
      if (part != kPagePart) return whereInStream(parts, part, offset);
      const auto found = named.find(offset);
      return found == named.end() ? std::string(kPageJobName) + " byte " + std::to_string(offset) : found->second.where;
    };
    j.paper = paperProblems(list, j.intended, lineOf, where);
    j.notes = estimatedFontNotes(list, printer);
    return j;
  }

  static constexpr const char* kPageJobName = "the page job";

  std::vector<PclFont> printer;
  PclStream stream;
  char type = ' ';
  std::string person, verse;
  bool started = false;
  std::string setup;
  std::size_t slots = 0;
  std::size_t pageBytes = 0, pageLines = 0, pagePlaced = 0;
  Block previous, current;
  std::size_t endsNamed = 0, clipsNamed = 0, unprintableNamed = 0;
  struct Named {
    std::string where, line;
  };
  std::map<std::size_t, Named> named;  // by offset in the page job
  std::optional<RecordLineNames> names;
};

std::uint64_t addToRecordsDigest(std::uint64_t digest, std::int32_t number, const ObiRecord& record) {
  for (int shift = 0; shift < 32; shift += 8) digest = (digest ^ ((static_cast<std::uint32_t>(number) >> shift) & 0xFF)) * 0x100000001b3ULL;
  return fieldsDigest(kObiLayout, &record, digest);
}

RunFitWork::RunFitWork(FitFonts fonts, bool withVerse, bool everyLine)
    : fonts_(std::move(fonts)),
      form_{GLO.FormType.view()[0], GLO.RightShift, GLO.DownShift,
            photoBoxesToKeepClear(GLO.FormType.view()[0], GLO.FormName.view(), GLO.RightShift, GLO.DownShift)},
      name_(OBI.Name.trimmed()),
      withVerse_(withVerse),
      everyLine_(everyLine),
      verse_(MCD),
      judging_(std::make_unique<Judging>(fonts_.printer, form_.type, name_, std::string(MCD.Code.trimmed()))) {}

// The name's records from after the last one measured, at most `records` of them; the file is
// left as it was found (the record, the position and the buffer the set-up screen and the
// generators go on from), so a walk in slices between keys changes nothing they rely on.
void RunFitWork::walkRecords(std::size_t records) {
  // No person chosen yet (a blank name): only the verse is checked.
  if (name_.empty()) {
    walked_ = true;
    return;
  }
  const KeepFileState keep(OBITDATA);
  OBITDATA.ClearRecord();
  OBI.Name = name_;
  if (last_ == 0) {
    OBITDATA.PositionByKey();
  } else {
    OBITDATA.PositionByKey(last_ + 1);
  }
  const char type = form_.type;
  for (std::size_t n = 0; n < records; ++n) {
    if (OBITDATA.AtEnd()) {
      walked_ = true;
      return;
    }
    OBITDATA.NextRecord();
    if (LastErrorCode() != FileError::None || OBI.Name.trimmed() != name_) {
      walked_ = true;
      return;
    }
    ++report_.records;
    last_ = OBITDATA.RecordNumber();
    digest_ = addToRecordsDigest(digest_, last_, OBI);
    reportBlock(measureCard(form_, OBI, fonts_), report_.records,
                "record " + std::to_string(report_.records) + " (number " + std::to_string(OBITDATA.RecordNumber()) +
                    " in OBITDATA.DAT)",
                report_, everyLine_);
    // The run's page block, placed as the run places it, goes to the printer's stream.
    std::string block;
    Measuring m;
    m.form = &form_;
    m.fonts = &fonts_;
    measuring = &m;
    buildPageBlock(pageFormFor(type), OBI, &measuringPlacer, block);
    measuring = nullptr;
    judging_->page(std::move(block));
  }
}

// The verse is measured and placed here, and the run's stream ended and judged.
void RunFitWork::finishRun() {
  std::string verseJob;
  if (withVerse_) {
    reportBlock(measureVerse(form_, verse_, fonts_), 0, "verse " + std::string(verse_.Code.trimmed()), report_,
                everyLine_);
    const VerseFontKept kept;
    std::string font = std::to_string(verse_.Font);
    if (font.size() < 2) font.insert(0, 2 - font.size(), ' ');
    GLO.VerseFont = font;
    FitForm placed = form_;
    if (verseFormFor(form_.type) == VerseForm::MultiUp) placed.rightShift = form_.rightShift - Decimal2::fromInt(1);
    Measuring m;
    m.form = &placed;
    m.fonts = &fonts_;
    measuring = &m;
    buildVerseBlock(verseFormFor(form_.type), verse_, &measuringPlacer, verseJob);
    measuring = nullptr;
  }
  const Judged judged = judging_->finish(verseJob);
  judging_.reset();
  report_.sheets = judged.sheets;
  report_.intended = judged.intended;
  report_.lines.insert(report_.lines.end(), judged.paper.begin(), judged.paper.end());
  report_.notes = judged.notes;
  done_ = true;
}

bool RunFitWork::step(std::size_t records) {
  if (done_) return true;
  if (!walked_) {
    walkRecords(records);
    if (!walked_) return false;
  }
  finishRun();
  return true;
}

RunFitWork::~RunFitWork() = default;
RunFitWork::RunFitWork(RunFitWork&&) noexcept = default;

FitReport fitOfRun(const FitFonts& fonts, bool withVerse) {
  RunFitWork work(fonts, withVerse);
  while (!work.step(std::numeric_limits<std::size_t>::max())) {
  }
  return work.report();
}

std::vector<std::string> estimatedFontNotes(const DisplayList& list, const std::vector<PclFont>& fonts) {
  std::vector<std::string> notes;
  std::set<int> seen;
  for (const Sheet& sheet : list.sheets) {
    for (const GlyphRun& run : sheet.runs) {
      if (run.fontNumber <= 0 || run.text.empty() || !seen.insert(run.fontNumber).second) continue;
      for (const PclFont& font : fonts) {
        if (font.number != run.fontNumber || !widthsAreEstimate(font.select)) continue;
        const int typeface = selectTypeface(font.select).value_or(0);
        const ResidentFace* face = faceOfTypeface(typeface);
        notes.push_back("font " + std::to_string(font.number) + " selects " +
                        std::string(face != nullptr ? face->name : "") + " (typeface " + std::to_string(typeface) +
                        "): no font file here has its widths, so its lines are measured with estimated widths");
        break;
      }
    }
  }
  return notes;
}

std::string warningOf(const FitReport& fit) {
  if (fit.pastCard > 0) {
    // Lines that run into the photo box (and past no edge) say so instead of the card's edge.
    const bool intoBox = !fit.over.empty() && fit.over.front().fit.over() == 0 && !fit.over.front().fit.into.empty();
    const std::string where = intoBox ? " Into The Photo" : " Past The Card";
    std::string text = fit.pastCard == 1 ? "1 Line Runs" + where : std::to_string(fit.pastCard) + " Lines Run" + where;
    if (!fit.over.empty()) {
      const RunLine& first = fit.over.front();
      if (first.fit.line != "a line") text += ": " + (first.record == 0 ? "Verse " : std::string()) + first.fit.line;
    }
    if (text.size() > kWarningWidth) text.erase(text.find(" The"), 4);
    if (text.size() > kWarningWidth) text.resize(kWarningWidth);
    return text;
  }
  if (fit.sheets > fit.intended) {
    return "Prints On " + std::to_string(fit.sheets) + " Sheets Instead Of " + std::to_string(fit.intended);
  }
  return {};
}

std::string runFitWarning() {
  RunFitWork work(fitFontsOfFile(), !MCD.Code.blank(), false);
  while (!work.step(std::numeric_limits<std::size_t>::max())) {
  }
  return warningOf(work.report());
}

}  // namespace talvorin::preview
