#include "preview/preview_job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/layout.hpp"
#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "jobs/form_cards.hpp"
#include "jobs/form_types.hpp"
#include "jobs/picture_boxes.hpp"
#include "preview/preview_render.hpp"
#include "preview/tool_error.hpp"
#include "printer/job_stream.hpp"

namespace talvorin::preview {

namespace {

// Closes a data file when the scope ends.
struct OpenFile {
  RecordFile& file;
  ~OpenFile() {
    if (file.isOpen()) file.CloseFile();
  }
};

}  // namespace

std::vector<PclFont> loadFonts() {
  std::vector<PclFont> fonts;
  const bool wasOpen = FONTS.isOpen();
  if (!wasOpen) {
    FONTS.OpenShared();
    if (LastErrorCode() != FileError::None) {
      throw ToolError("cannot open " + hostPath(FONTS.FileName()) + ": " + LastErrorText());
    }
  }
  // Closes the file on the throwing path too, but leaves it open for a caller that already had it
  // open before the call.
  struct Close {
    bool close;
    ~Close() {
      if (close) FONTS.CloseFile();
    }
  } guard{!wasOpen};
  // Starting from the lowest key makes the loop visit the whole file in key order, wherever an
  // earlier reader left the position.
  FONTS.ClearRecord(ClearMode::Lowest);
  FONTS.PositionByKey();
  // The end is tested before each read, so an empty file gives an empty list instead of a read
  // error.
  while (!FONTS.AtEnd()) {
    FONTS.NextRecord();
    if (LastErrorCode() != FileError::None) {
      throw ToolError("cannot read " + hostPath(FONTS.FileName()) + ": " + LastErrorText());
    }
    // The record buffer is overwritten by the next read, so each record is turned into a font of
    // its own before the loop moves on.
    fonts.push_back(fontFromRecord(FON));
    addFaceAdvances(fonts.back());
  }
  return fonts;
}

char formTypeOf(std::string_view name) {
  FORMS.OpenShared();
  if (LastErrorCode() != FileError::None) {
    throw ToolError("cannot open " + hostPath(FORMS.FileName()) + ": " + LastErrorText());
  }
  OpenFile guard{FORMS};
  FORMS.ClearRecord();
  FOR.Name = name;
  FORMS.GetByKey();
  // The name found is compared with the one asked for as well, because the lookup alone is not
  // taken as proof of an exact match. Trimming removes the padding of the fixed-width field first.
  if (LastErrorCode() != FileError::None || FOR.Name.trimmed() != name) {
    throw ToolError("no form named \"" + std::string(name) + "\" in FORMS.DAT");
  }
  const std::string_view type = FOR.Type.trimmed();
  // A form with a blank type yields a space rather than reading past an empty view.
  return type.empty() ? ' ' : type[0];
}

std::vector<CutText> cutPlacedTexts(std::string_view job) {
  std::vector<CutText> cut;
  // The next portrait and landscape orientation commands, each looked for again only once it
  // is passed, so a job of one orientation is not searched to its end at every text.
  std::size_t portrait = job.find("\x1b&l0O"), landscape = job.find("\x1b&l1O");
  auto nextStart = [&](std::size_t from) {
    if (portrait < from) portrait = job.find("\x1b&l0O", from);
    if (landscape < from) landscape = job.find("\x1b&l1O", from);
    return std::min(portrait, landscape);
  };
  for (std::size_t at = nextStart(0); at != std::string_view::npos;) {
    const std::size_t end = nextStart(at + 1);
    const std::string_view segment = job.substr(at, end == std::string_view::npos ? job.npos : end - at);
    at = end;
    // A text position: ESC "*p" digits "x" digits "Y" followed by its text (or by the end of a
    // slot that cut it), not by another command: a rule, a picture's raster or another move.
    std::size_t text = std::string_view::npos;
    for (std::size_t p = segment.find("\x1b*p"); p != std::string_view::npos; p = segment.find("\x1b*p", p + 1)) {
      const std::size_t y = segment.find('Y', p);
      if (y == std::string_view::npos) break;
      if (y + 1 == segment.size() || segment[y + 1] != '\x1b') {
        text = y + 1;
        break;
      }
    }
    if (text == std::string_view::npos || segment.find("\x1b(3@") != std::string_view::npos) continue;
    std::string shown(segment.substr(text, std::min<std::size_t>(segment.find_first_of("\x1b\r\n", text), segment.size()) - text));
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    cut.push_back({static_cast<std::size_t>(segment.data() - job.data()), shown});
  }
  return cut;
}

namespace {

bool startsWithNameOnlyBlock(std::string_view stream) {
  const std::size_t slot = nextSetupSlot(stream);
  if (slot == std::string_view::npos) return false;
  const std::size_t end = stream.find('\f', slot);
  if (end == std::string_view::npos) return false;
  const std::string_view block = stream.substr(slot, end - slot);
  return placedTextsUpTo(block, block.size()) == 1 && nextSetupSlot(block, 1) == std::string_view::npos;
}

}  // namespace

namespace {

// Names the record line of a byte of the page or verse job ("Harold Brennan record 2, upper
// Body 21, "); empty for other bytes.
using LineNamer = std::function<std::string(std::size_t part, std::size_t offset)>;

std::string partName(const std::vector<JobPart>& parts, std::size_t part) {
  return part < parts.size() && !parts[part].name.empty() ? parts[part].name : std::string("job");
}

// The form type: as given, or read from the sheets. A page job on sheets of its own is the
// name-only form only when its blocks are name-only blocks, so an extra sheet of another form
// does not pass for one; a stream read whole holds the verse job too, and its name-only form
// shows in its first block, one placed text between the set-up slot and the form feed.
char formTypeOfRun(const SheetSurvey& survey, const std::vector<JobPart>& parts, std::optional<char> formType,
                   StreamParts where) {
  if (formType) return *formType;
  char type = survey.formType();
  if (type == 'D' && where.page < parts.size() && where.page != where.verse && !nameOnlyBlocks(parts[where.page].bytes)) {
    type = survey.formType(false);
  }
  if (where.page == where.verse && where.page < parts.size() && startsWithNameOnlyBlock(parts[where.page].bytes)) {
    type = 'D';
  }
  return type;
}

// Every warning of the interpreter is a command it could not follow as the printer does, so
// the sheet may not print as drawn; past its cap one warning counts the rest. Fonts the job
// selects that FONTS.DAT does not hold, and fonts without a matching outline face, are said too.
void noteInterpreterWarnings(PreviewModel& m, const std::vector<JobPart>& parts, const std::vector<PclFont>& fonts) {
  constexpr std::string_view kFurther = " further warnings not listed";
  for (const Warning& w : m.list.warnings) {
    m.warnings.push_back(partName(parts, w.part) + " byte " + std::to_string(w.offset) + ": " + w.text);
    const bool further = w.text.size() > kFurther.size() && w.text.ends_with(kFurther);
    m.commands += further ? std::stoul(w.text) : 1;
  }
  for (const FontSelection& f : m.list.unmatchedFonts) {
    m.warnings.push_back("font selection " + f.describe() +
                         " is no font of FONTS.DAT: measured from the closest font of FONTS.DAT scaled to its size, an estimate");
  }
  for (const PclFont& f : fonts) {
    const FaceChoice face = chooseFace(parseSelection(f.select));
    if (!face.matched) {
      m.warnings.push_back("font " + std::to_string(f.number) + " (" +
                           parseSelection(f.select).describe() +
                           ") has no matching outline face: drawn in " + face.file);
    } else if (face.estimate) {
      m.warnings.push_back("font " + std::to_string(f.number) + " (" + parseSelection(f.select).describe() +
                           ") selects a face whose widths no font file here has: its widths are an "
                           "estimate, drawn in " + face.file);
    }
  }
}

// A sheet's settings, copies and end without its marks: what the sheet counts and the sheet
// ends of a report need once the sheet has gone by.
Sheet settingsOf(const Sheet& s) {
  Sheet kept;
  kept.orientation = s.orientation;
  kept.paper = s.paper;
  kept.topMargin = s.topMargin;
  kept.copies = s.copies;
  kept.end = s.end;
  kept.endPart = s.endPart;
  kept.endOffset = s.endOffset;
  return kept;
}

class EachSheet : public SheetSink {
 public:
  explicit EachSheet(std::function<void(std::size_t, Sheet&)> take) : take_(std::move(take)) {}
  void sheet(std::size_t index, Sheet& s) override { take_(index, s); }

 private:
  std::function<void(std::size_t, Sheet&)> take_;
};

// Text printed over other text on one sheet: several page blocks on one sheet, or lines that
// collide. At most three pairs a sheet are named, the first in the order the runs were printed.
// Only runs whose baselines lie within 0.6 em are compared, found through the runs sorted by
// height, so a sheet holding a whole run's blocks is not compared pair by pair.
void findOverprints(const Sheet& s, std::size_t si, std::vector<std::string>& lines, std::size_t& count) {
  std::vector<std::size_t> byHeight;
  for (std::size_t i = 0; i < s.runs.size(); ++i) {
    if (s.runs[i].hasInk()) byHeight.push_back(i);
  }
  std::stable_sort(byHeight.begin(), byHeight.end(), [&](std::size_t a, std::size_t b) { return s.runs[a].y < s.runs[b].y; });
  std::size_t found = 0;
  std::vector<std::size_t> near;
  for (std::size_t i = 0; i < s.runs.size() && found < 3; ++i) {
    const GlyphRun& a = s.runs[i];
    if (!a.hasInk()) continue;
    const double reach = 0.6 * a.font.emDots();
    const auto from = std::lower_bound(byHeight.begin(), byHeight.end(), a.y - reach,
                                       [&](std::size_t r, double y) { return s.runs[r].y < y; });
    near.clear();
    for (auto it = from; it != byHeight.end() && s.runs[*it].y <= a.y + reach; ++it) {
      if (*it > i) near.push_back(*it);
    }
    std::sort(near.begin(), near.end());
    for (std::size_t k = 0; k < near.size() && found < 3; ++k) {
      const GlyphRun& b = s.runs[near[k]];
      if (std::abs(a.y - b.y) >= 0.6 * std::min(a.font.emDots(), b.font.emDots())) continue;
      if (a.inkEnd <= b.inkStart || b.inkEnd <= a.inkStart) continue;
      // The same text in the same font at the same place prints the same ink again (a
      // person's second record repeats the name of the first): nothing changes on paper.
      if (a.text == b.text && a.x == b.x && a.y == b.y && a.font.sameFont(b.font)) continue;
      ++found;
      ++count;
      lines.push_back("sheet " + std::to_string(si + 1) + ": \"" + b.text.substr(0, b.text.find_last_not_of(' ') + 1) +
                      "\" is printed over \"" + a.text.substr(0, a.text.find_last_not_of(' ') + 1) + "\"");
    }
  }
}

// The problems on paper: placed texts their slot cut, sheets beyond or short of what the form
// intends, clipped text and rules, bytes the symbol set cannot print.
void notePaperProblems(PreviewModel& m, const std::vector<JobPart>& parts, StreamParts where, const LineNamer& nameAt) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (const CutText& c : cutPlacedTexts(parts[i].bytes)) {
      m.fit.push_back(nameAt(i, c.offset) + partName(parts, i) + " byte " + std::to_string(c.offset) + " \"" + c.text +
                      "\": its slot cut the placed text (the end of the line and the return to the default "
                      "font are lost)");
    }
  }
  const std::string_view pageBytes = where.page < parts.size() ? parts[where.page].bytes : std::string_view();
  const std::size_t intended = intendedSheets(m.formType, pageBytes, where.page == where.verse);
  m.paper = paperProblems(m.list, parts, intended, nameAt);
  // A whole run that prints fewer sheets than its form intends has lost a page or its verse.
  if (m.list.sheetCount < intended) {
    m.paper.push_back("the run prints on " + std::to_string(m.list.sheetCount) +
                      (m.list.sheetCount == 1 ? " sheet" : " sheets") + " per copy where its form intends " +
                      std::to_string(intended));
  }
}

// Where the printer's font and the width table the layout used disagree on a line's length,
// per font: how many lines, and the line it moves furthest.
struct Moved {
  std::size_t lines = 0;
  long most = 0;
  std::size_t sheet = 0;
  std::size_t part = 0;
  std::size_t offset = 0;
  std::string text;
};

void noteWidths(const Sheet& s, std::size_t si, std::map<int, Moved>& byFont) {
  for (const GlyphRun& r : s.runs) {
    const long moved = std::lround(r.endX - r.tableEndX);
    if (!r.hasInk() || r.fontNumber <= 0 || moved == 0) continue;
    Moved& f = byFont[r.fontNumber];
    ++f.lines;
    if (std::labs(moved) <= std::labs(f.most)) continue;
    f.most = moved;
    f.sheet = si;
    f.part = r.part;
    f.offset = r.offset;
    f.text = r.text;
    while (!f.text.empty() && f.text.back() == ' ') f.text.pop_back();
  }
}

// One note per font, with the line it moves furthest.
void noteWidthDifferences(PreviewModel& m, const std::map<int, Moved>& byFont, const std::vector<JobPart>& parts,
                          const LineNamer& nameAt) {
  for (const auto& [number, f] : byFont) {
    const long most = std::labs(f.most);
    m.widths.push_back("font " + std::to_string(number) + ": on paper " + std::to_string(f.lines) +
                       (f.lines == 1 ? " line ends" : " lines end") + " elsewhere than its width table puts " +
                       (f.lines == 1 ? "it" : "them") + ", by up to " + std::to_string(most) +
                       (most == 1 ? " dot " : " dots ") + (f.most > 0 ? "right" : "left") + " (sheet " +
                       std::to_string(f.sheet + 1) + ", " + nameAt(f.part, f.offset) + whereInStream(parts, f.part, f.offset) +
                       " \"" + f.text + "\")");
  }
}

// Placed texts of sheet `si`, a sheet of the page's cards, that run into a box they must keep
// out of (the photo box of their card), framed on the sheet's overlay (and, for a sheet to be
// drawn, listed in its notes); their lines go to `lines`.
void notePhotoBoxProblems(const Sheet& s, std::size_t si, Overlay& o, bool notes, const std::vector<KeepClear>& keepClear,
                          const std::vector<JobPart>& parts, const LineNamer& nameAt, std::vector<std::string>& lines) {
  if (keepClear.empty()) return;
  if (std::none_of(o.cards.begin(), o.cards.end(),
                   [](const Overlay::Outline& c) { return c.name.find("verse") == std::string::npos; })) {
    return;
  }
  for (const GlyphRun& r : s.runs) {
    if (!r.hasInk()) continue;
    const InkPlace at = placeInk(s, r, &o);
    const Box& ink = at.ink;
    const auto meets = [&](const KeepClear& k) {
      return ink.x < k.box.right() && k.box.x < ink.right() && ink.y < k.box.bottom() && k.box.y < ink.bottom();
    };
    const auto hit = std::find_if(keepClear.begin(), keepClear.end(), meets);
    if (hit == keepClear.end()) continue;
    std::string text = r.text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::string line = "sheet " + std::to_string(si + 1) + ", " + nameAt(r.part, r.offset) + partName(parts, r.part) +
                       " byte " + std::to_string(r.offset) + " \"" + text + "\": runs into " + hit->name +
                       (at.card ? " of " + at.card->name : std::string()) + " (move the line or the box)";
    o.problems.push_back(ink);
    if (notes) o.notes.push_back(line);
    lines.push_back(std::move(line));
  }
}

// Ink of sheet `si` past the edge of its card, the printable area or the page, framed on the
// sheet's overlay (and, for a sheet to be drawn, listed in its notes).
void noteFitProblems(const Sheet& s, std::size_t si, Overlay& o, bool notes, const std::vector<JobPart>& parts,
                     const LineNamer& nameAt, std::vector<std::string>& lines) {
  for (const FitProblem& p : checkFit(s, si, &o)) {
    const GlyphRun& r = s.runs[p.run];
    std::string text = r.text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::string line = "sheet " + std::to_string(p.sheet + 1) + ", " + nameAt(r.part, r.offset) + partName(parts, r.part) +
                       " byte " + std::to_string(r.offset) + " \"" + text + "\": past the " + describe(p);
    o.problems.push_back(p.ink);
    if (notes) o.notes.push_back(line);
    lines.push_back(std::move(line));
  }
}

}  // namespace

PreviewModel buildPreview(const std::vector<JobPart>& parts, const std::vector<PclFont>& fonts,
                          std::optional<char> formType, const RunNames& names, StreamParts where,
                          const PreviewSheets& want) {
  PreviewModel m;
  // The first reading: what the whole run's findings need of each sheet, and its settings.
  SheetSurvey survey(where.page, where.verse);
  std::vector<std::string> overprints;
  std::map<int, Moved> byFont;
  std::vector<Sheet> settings;
  EachSheet first([&](std::size_t si, Sheet& s) {
    if (si >= kMaxSheets) return;
    survey.add(s);
    settings.push_back(settingsOf(s));
    findOverprints(s, si, overprints, m.overprints);
    noteWidths(s, si, byFont);
  });
  m.list = interpretPcl(parts, fonts, first);
  m.list.sheets = std::move(settings);
  m.inferred = !formType.has_value();
  m.formType = formTypeOfRun(survey, parts, formType, where);
  noteInterpreterWarnings(m, parts, fonts);
  m.warnings.insert(m.warnings.end(), overprints.begin(), overprints.end());
  const RecordLineNames lineNames(m.formType, names.person, names.verse);
  const LineNamer nameAt = [&](std::size_t part, std::size_t offset) {
    return lineNames.at(parts, where.page, where.verse, part, offset);
  };
  notePaperProblems(m, parts, where, nameAt);
  noteWidthDifferences(m, byFont, parts, nameAt);
  if (!want.keep && !want.checkFit && !want.draw) return m;

  // The second reading: each sheet against its cards, checked and drawn as it comes.
  const double shift = formKindOf(m.formType).page == PageForm::MultiUp ? survey.multiUpShift() : 0;
  const std::size_t drawn = m.list.sheets.size();
  // The places the form's text must keep out of, when the form is known.
  const std::vector<KeepClear> keepClear =
      names.form.empty() ? std::vector<KeepClear>() : photoBoxesToKeepClear(m.formType, names.form, names.rightShift, names.downShift);
  // Every sheet's lines into a box come before every sheet's lines past an edge.
  std::vector<std::string> intoBoxes, pastEdges;
  EachSheet second([&](std::size_t si, Sheet& s) {
    if (si >= drawn) return;
    Overlay o = formOverlay(s, m.formType, where.page, where.verse, shift);
    if (want.checkFit) {
      notePhotoBoxProblems(s, si, o, static_cast<bool>(want.draw), keepClear, parts, nameAt, intoBoxes);
      noteFitProblems(s, si, o, static_cast<bool>(want.draw), parts, nameAt, pastEdges);
    }
    if (want.keep) {
      m.list.sheets[si] = s;
      m.overlays.push_back(o);
    }
    if (want.draw) want.draw(si, drawn, s, o);
  });
  interpretPcl(parts, fonts, second);
  m.fit.insert(m.fit.end(), intoBoxes.begin(), intoBoxes.end());
  m.fit.insert(m.fit.end(), pastEdges.begin(), pastEdges.end());
  return m;
}

void addToReport(const PreviewModel& m, PreviewReport& report) {
  report.formType = m.formType;
  report.formTypeInferred = m.inferred;
  report.sheets = m.list.sheetCount;
  report.drawn = m.list.sheets.size();
  report.printed = m.list.printedSheets;
  report.sheetCopies.clear();
  for (const Sheet& s : m.list.sheets) report.sheetCopies.push_back(s.copies);
  report.commands = m.commands;
  report.overprints = m.overprints;
  report.warnings.insert(report.warnings.end(), m.warnings.begin(), m.warnings.end());
  report.fit = m.fit;
  report.paper = m.paper;
  report.widths = m.widths;
}

namespace {

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string describeSheets(const PreviewReport& r) {
  const std::vector<int>& copies = r.sheetCopies;
  const bool allOnce = std::all_of(copies.begin(), copies.end(), [](int c) { return c == 1; });
  if (allOnce && r.printed == r.sheets) return counted(r.sheets, "sheet", "sheets");
  std::string out = counted(r.printed, "sheet", "sheets") + ": ";
  const bool even = !copies.empty() && std::all_of(copies.begin(), copies.end(), [&](int c) { return c == copies[0]; });
  if (even && r.drawn == r.sheets) {
    return out + counted(r.sheets, "sheet", "sheets") + ", " +
           counted(static_cast<std::size_t>(copies[0]), "copy", "copies") + (r.sheets == 1 ? "" : " each");
  }
  // Runs of sheets with equal copies, named together.
  for (std::size_t i = 0; i < copies.size();) {
    std::size_t j = i;
    while (j + 1 < copies.size() && copies[j + 1] == copies[i]) ++j;
    if (i > 0) out += ", ";
    out += i == j ? "sheet " + std::to_string(i + 1) : "sheets " + std::to_string(i + 1) + "-" + std::to_string(j + 1);
    out += " " + counted(static_cast<std::size_t>(copies[i]), "copy", "copies") + (i == j ? "" : " each");
    i = j + 1;
  }
  if (r.drawn < r.sheets) out += ", and " + counted(r.sheets - r.drawn, "sheet", "sheets") + " more";
  return out;
}

std::string problemSummary(const PreviewReport& r) {
  std::vector<std::string> kinds;
  if (!r.fit.empty()) kinds.push_back(counted(r.fit.size(), "line does not fit", "lines do not fit"));
  if (!r.paper.empty()) kinds.push_back("problems on paper");
  if (r.commands > 0) {
    kinds.push_back(counted(r.commands, "command is not followed as the printer does",
                            "commands are not followed as the printer does"));
  }
  if (r.overprints > 0) kinds.push_back(counted(r.overprints, "text is printed over another", "texts are printed over others"));
  std::string out;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
  }
  return out + ": see the lines above and mend the records, fonts or job before printing";
}

}  // namespace talvorin::preview
