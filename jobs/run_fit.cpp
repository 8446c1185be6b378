#include "jobs/run_fit.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/file_error.hpp"
#include "jobs/form_cards.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/layout.hpp"
#include "printer/pcl_faces.hpp"
#include "printer/job_stream.hpp"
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

std::vector<std::string> blockLabels(char formType, bool verse) {
  // Every line gets a marker text of its own; the order the generator places the markers in
  // names its placed texts.
  std::vector<std::pair<std::string, std::string>> markers;
  std::vector<std::string> order;
  placedOrder = &order;
  std::string block;
  if (verse) {
    McdRecord mcd;
    for (std::size_t k = 1; k <= 17; ++k) {
      mcd.Line[k] = "#" + std::to_string(k) + "#";
      markers.push_back({"#" + std::to_string(k) + "#", "line " + std::to_string(k)});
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
    markers = {{"#L1", "Line 1"}, {"#N", "Name"}, {"#L3", "Line 3"}, {"#L4a #L4b", "Line 4"},
               {"#L5", "Line 5"}, {"#L6a #L6b", "Line 6"}, {"#L7", "Line 7"}};
    for (std::size_t k = 1; k <= 21; ++k) {
      obi.Body[k] = "#B" + std::to_string(k) + "#";
      markers.push_back({"#B" + std::to_string(k) + "#", "Body " + std::to_string(k)});
    }
    buildPageBlock(pageFormFor(formType), obi, &orderPlacer, block);
  }
  placedOrder = nullptr;
  std::vector<std::string> labels;
  std::map<std::string, int> seen, total;
  for (const std::string& t : order) ++total[t];
  for (const std::string& t : order) {
    std::string name = "a line";
    for (const auto& [marker, label] : markers) {
      if (t == marker) name = label;
    }
    const int n = seen[t]++;
    if (total[t] == 2) name = (n == 0 ? "upper " : "lower ") + name;
    if (total[t] == 8) name = (n < 4 ? "upper card " : "lower card ") + std::to_string(n % 4 + 1) + " " + name;
    labels.push_back(name);
  }
  return labels;
}

// The placed texts that start at or before `offset`: placed texts begin with an orientation
// command; the set-up slot's one is followed by the raster resolution and starts none.
std::size_t placedTextsUpTo(std::string_view job, std::size_t offset) {
  std::size_t placed = 0;
  for (std::size_t at = job.find("\x1b&l"); at != std::string_view::npos && at <= offset; at = job.find("\x1b&l", at + 1)) {
    if (at + 4 >= job.size() || job[at + 4] != 'O') continue;
    if (job[at + 3] != '0' && job[at + 3] != '1') continue;
    if (job.compare(at + 5, 6, "\x1b*t300") == 0) continue;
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

std::string placedTextName(std::string_view job, std::size_t offset, const std::vector<std::string>& labels) {
  if (labels.empty()) return {};
  const std::size_t placed = placedTextsUpTo(job, offset);
  if (placed == 0) return {};
  const std::size_t index = placed - 1;
  return "record " + std::to_string(index / labels.size() + 1) + ", " + labels[index % labels.size()];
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
  std::string which = placedTextName(parts[part].bytes, offset, isVerse ? verseLabels_ : pageLabels_);
  const std::string& of = isVerse ? verse_ : person_;
  if (!which.empty() && !of.empty()) which = (isVerse ? "verse " : "") + of + " " + which;
  return which.empty() ? which : which + ", ";
}

namespace {

// One call of the placer while a block is built.
struct PlacedCall {
  std::string text;
  std::string placed;
};
std::vector<PlacedCall>* recording = nullptr;

std::string recordingPlacer(Decimal2 across, Decimal2 down, std::uint8_t font, std::string_view text,
                            char justify) {
  std::string placed = layoutDetail(across, down, font, text, justify).placed;
  if (recording) recording->push_back({std::string(trimRight(text)), placed});
  return placed;
}

// The card line names of a person record, by their texts.
std::vector<std::pair<std::string, std::string>> cardLineNames(const ObiRecord& obi) {
  std::vector<std::pair<std::string, std::string>> names = {
      {"Line 1", obi.Line1.str()}, {"Name", obi.Name.str()}, {"Line 3", obi.Line3.str()},
      {"Line 4", std::string(obi.Line4Part1.trimmed()) + " " + obi.Line4Part2.str()},
      {"Line 4", obi.Line4Part1.str()},
      {"Line 5", obi.Line5.str()},
      {"Line 6", std::string(obi.Line6Part1.trimmed()) + " " + obi.Line6Part2.str()},
      {"Line 6", obi.Line6Part1.str()},
      {"Line 7", obi.Line7.str()}};
  for (std::size_t k = 1; k <= 21; ++k) names.push_back({"Body " + std::to_string(k), obi.Body[k].str()});
  return names;
}

std::string lineName(const std::vector<std::pair<std::string, std::string>>& names, const std::string& text) {
  for (const auto& [name, value] : names) {
    if (value == text) return name;
  }
  return "a line";
}

// Interprets one block, lists its lines past their cards and the placed texts its slots cut.
void checkBlock(const std::string& block, const std::vector<PlacedCall>& calls, char formType,
                bool verse, const std::string& what,
                const std::vector<std::pair<std::string, std::string>>& names,
                const std::vector<PclFont>& fonts, std::vector<std::string>& out) {
  // Where each placed text starts in the block, and how much of it the slot kept.
  std::vector<std::size_t> starts, kept;
  std::size_t from = 0;
  for (const PlacedCall& c : calls) {
    const std::size_t head = c.placed.find("Y", c.placed.find("\x1b*p"));
    const std::string prefix = c.placed.substr(0, head == std::string::npos ? c.placed.size() : head + 1);
    const std::size_t at = block.find(prefix, from);
    starts.push_back(at);
    std::size_t n = 0;
    if (at != std::string::npos) {
      while (n < c.placed.size() && at + n < block.size() && block[at + n] == c.placed[n]) ++n;
      from = at + prefix.size();
    }
    kept.push_back(n);
  }
  auto nameOf = [&](std::size_t i) { return what + ", " + lineName(names, calls[i].text); };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (starts[i] == std::string::npos || kept[i] >= calls[i].placed.size()) continue;
    const std::size_t lost = calls[i].placed.size() - kept[i];
    out.push_back(nameOf(i) + " \"" + calls[i].text + "\": its slot cuts the placed text, " +
                  std::to_string(lost) + " of its " + std::to_string(calls[i].placed.size()) +
                  " bytes are lost (shorten the line or pick a font with a shorter select command)");
  }
  // Read as the kit sends it: behind the printer set-up.
  const std::string setup = printerSetup(block);
  const JobPart parts[] = {{"printer set-up", setup},
                           {"job", verse ? std::string_view() : std::string_view(block)},
                           {"job", verse ? std::string_view(block) : std::string_view()}};
  const DisplayList list = interpretPcl(parts, fonts);
  const std::vector<Overlay> overlays = formOverlays(list, formType, 1, 2);
  for (const FitProblem& p : checkFit(list, overlays)) {
    const GlyphRun& r = list.sheets[p.sheet].runs[p.run];
    std::size_t call = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (starts[i] != std::string::npos && r.offset >= starts[i] &&
          r.offset < starts[i] + calls[i].placed.size()) {
        call = i;
      }
    }
    const std::string name = call < calls.size() ? nameOf(call) : what;
    const std::string text = call < calls.size() ? calls[call].text : r.text;
    out.push_back(name + " \"" + text + "\": past the " + describe(p));
  }
}

}  // namespace

FitReport fitOfRun(const std::vector<PclFont>& fonts, bool withVerse) {
  FitReport report;
  const char type = GLO.FormType.view()[0];
  std::vector<PlacedCall> calls;
  recording = &calls;
  std::string block, pageJob, verseJob;
  // The walk over the name's records leaves the file as it found it: the record, the position
  // and the buffer are what the set-up screen and the generators go on from.
  std::optional<KeepFileState> keep(std::in_place, OBITDATA);
  // Every record of the name, in name order, as the generator reads them.
  const std::string name(OBI.Name.trimmed());
  // No person chosen yet (a blank name): only the verse is checked.
  if (!name.empty()) OBITDATA.PositionByKey();
  while (!name.empty() && !OBITDATA.AtEnd()) {
    OBITDATA.NextRecord();
    if (LastErrorCode() != FileError::None || OBI.Name.trimmed() != name) break;
    ++report.records;
    calls.clear();
    buildPageBlock(pageFormFor(type), OBI, &recordingPlacer, block);
    checkBlock(block, calls, type, false,
               "record " + std::to_string(report.records) + " (number " + std::to_string(OBITDATA.RecordNumber()) +
                   " in OBITDATA.DAT)",
               cardLineNames(OBI), fonts, report.lines);
    pageJob += block;
  }
  keep.reset();
  if (withVerse) {
    calls.clear();
    buildVerseBlock(verseFormFor(type), MCD, &recordingPlacer, block);
    std::vector<std::pair<std::string, std::string>> names;
    for (std::size_t k = 1; k <= 17; ++k) names.push_back({"line " + std::to_string(k), MCD.Line[k].str()});
    checkBlock(block, calls, type, true, "verse " + std::string(MCD.Code.trimmed()), names, fonts,
               report.lines);
    verseJob = block;
  }
  recording = nullptr;
  report.pastCard = report.lines.size();
  // The whole run as the printer receives it.
  std::string setup;
  std::vector<JobPart> parts = runParts("", pageJob, verseJob, setup);
  // No job file is written: offsets count from the start of the job as it would be sent.
  parts[kPagePart].name = "the page job";
  parts[kVersePart].name = "the verse job";
  const DisplayList list = interpretPcl(parts, fonts);
  report.sheets = list.sheetCount;
  report.intended = intendedSheets(type, pageJob);
  // The line names are built (from marker blocks of the form type) only for a run that has a
  // problem on paper to name: most runs have none.
  std::optional<RecordLineNames> lineNames;
  const std::string verseCode(MCD.Code.trimmed());
  const std::vector<std::string> paper =
      paperProblems(list, parts, report.intended, [&](std::size_t part, std::size_t offset) {
        if (!lineNames) lineNames.emplace(type, name, verseCode);
        return lineNames->at(parts, kPagePart, kVersePart, part, offset);
      });
  report.lines.insert(report.lines.end(), paper.begin(), paper.end());
  report.notes = estimatedFontNotes(list, fonts);
  return report;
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

namespace {

// "Body 4", "Verse Line 3": the card or verse line a fit problem names, from the start of its
// text ("record 1 (number 5 in OBITDATA.DAT), Body 4", "verse PSALM23, line 3").
std::string shownLineName(const std::string& who) {
  const std::size_t comma = who.rfind(", ");
  std::string line = comma == std::string::npos ? who : who.substr(comma + 2);
  if (line == "a line") return {};
  if (who.starts_with("verse ")) {
    if (!line.empty()) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    line = "Verse " + line;
  }
  return line;
}

}  // namespace

std::string warningOf(const FitReport& fit) {
  // Each line once, however many cards of a sheet print it or edges it crosses.
  std::vector<std::string> over;
  for (std::size_t i = 0; i < fit.pastCard && i < fit.lines.size(); ++i) {
    const std::string who = fit.lines[i].substr(0, fit.lines[i].find(" \""));
    if (std::find(over.begin(), over.end(), who) == over.end()) over.push_back(who);
  }
  if (!over.empty()) {
    std::string text = over.size() == 1 ? "1 Line Runs Past The Card"
                                        : std::to_string(over.size()) + " Lines Run Past The Card";
    const std::string first = shownLineName(over.front());
    if (!first.empty()) text += ": " + first;
    if (text.size() > kWarningWidth) text.erase(text.find(" The"), 4);
    if (text.size() > kWarningWidth) text.resize(kWarningWidth);
    return text;
  }
  if (fit.sheets > fit.intended) {
    return "Prints On " + std::to_string(fit.sheets) + " Sheets Instead Of " + std::to_string(fit.intended);
  }
  return {};
}

std::string runFitWarning() { return warningOf(fitOfRun(fontsOfFile(), !MCD.Code.blank())); }

}  // namespace talvorin::preview
