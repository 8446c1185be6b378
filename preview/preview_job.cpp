#include "preview/preview_job.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/layout.hpp"
#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "jobs/form_cards.hpp"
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
  struct Close {
    bool close;
    ~Close() {
      if (close) FONTS.CloseFile();
    }
  } guard{!wasOpen};
  FONTS.ClearRecord(ClearMode::Lowest);
  FONTS.PositionByKey();
  while (!FONTS.AtEnd()) {
    FONTS.NextRecord();
    if (LastErrorCode() != FileError::None) {
      throw ToolError("cannot read " + hostPath(FONTS.FileName()) + ": " + LastErrorText());
    }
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
  if (LastErrorCode() != FileError::None || FOR.Name.trimmed() != name) {
    throw ToolError("no form named \"" + std::string(name) + "\" in FORMS.DAT");
  }
  const std::string_view type = FOR.Type.trimmed();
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
char formTypeOfRun(const DisplayList& list, const std::vector<JobPart>& parts, std::optional<char> formType,
                   StreamParts where) {
  if (formType) return *formType;
  char type = inferFormType(list, where.page);
  if (type == 'D' && where.page < parts.size() && where.page != where.verse && !nameOnlyBlocks(parts[where.page].bytes)) {
    type = inferFormType(list, where.page, false);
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

// Text printed over other text: several page blocks on one sheet, or lines that collide; at
// most three a sheet.
void noteOverprints(PreviewModel& m) {
  for (std::size_t si = 0; si < m.list.sheets.size(); ++si) {
    const Sheet& s = m.list.sheets[si];
    std::size_t found = 0;
    for (std::size_t i = 0; i < s.runs.size() && found < 3; ++i) {
      const GlyphRun& a = s.runs[i];
      if (!a.hasInk()) continue;
      for (std::size_t j = i + 1; j < s.runs.size() && found < 3; ++j) {
        const GlyphRun& b = s.runs[j];
        if (!b.hasInk() || std::abs(a.y - b.y) >= 0.6 * std::min(a.font.emDots(), b.font.emDots())) continue;
        if (a.inkEnd <= b.inkStart || b.inkEnd <= a.inkStart) continue;
        // The same text in the same font at the same place prints the same ink again (a
        // person's second record repeats the name of the first): nothing changes on paper.
        if (a.text == b.text && a.x == b.x && a.y == b.y && a.font.sameFont(b.font)) continue;
        ++found;
        ++m.overprints;
        m.warnings.push_back("sheet " + std::to_string(si + 1) + ": \"" + b.text.substr(0, b.text.find_last_not_of(' ') + 1) +
                             "\" is printed over \"" + a.text.substr(0, a.text.find_last_not_of(' ') + 1) + "\"");
      }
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

// Where the printer's font and the width table the layout used disagree on a line's length:
// one note per font, with the line it moves furthest.
void noteWidthDifferences(PreviewModel& m, const std::vector<JobPart>& parts, const LineNamer& nameAt) {
  struct Moved {
    std::size_t lines = 0;
    long most = 0;
    std::string where;
  };
  std::map<int, Moved> byFont;
  for (std::size_t si = 0; si < m.list.sheets.size(); ++si) {
    for (const GlyphRun& r : m.list.sheets[si].runs) {
      const long moved = std::lround(r.endX - r.tableEndX);
      if (!r.hasInk() || r.fontNumber <= 0 || moved == 0) continue;
      Moved& f = byFont[r.fontNumber];
      ++f.lines;
      if (std::labs(moved) <= std::labs(f.most)) continue;
      f.most = moved;
      std::string text = r.text;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      f.where = "sheet " + std::to_string(si + 1) + ", " + nameAt(r.part, r.offset) + whereInStream(parts, r.part, r.offset) +
                " \"" + text + "\"";
    }
  }
  for (const auto& [number, f] : byFont) {
    const long most = std::labs(f.most);
    m.widths.push_back("font " + std::to_string(number) + ": on paper " + std::to_string(f.lines) +
                       (f.lines == 1 ? " line ends" : " lines end") + " elsewhere than its width table puts " +
                       (f.lines == 1 ? "it" : "them") + ", by up to " + std::to_string(most) +
                       (most == 1 ? " dot " : " dots ") + (f.most > 0 ? "right" : "left") + " (" + f.where + ")");
  }
}

// Ink past the edge of its card, the printable area or the page, marked on the sheet's overlay.
void noteFitProblems(PreviewModel& m, const std::vector<JobPart>& parts, const LineNamer& nameAt) {
  for (const FitProblem& p : checkFit(m.list, m.overlays)) {
    const GlyphRun& r = m.list.sheets[p.sheet].runs[p.run];
    std::string text = r.text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    m.fit.push_back("sheet " + std::to_string(p.sheet + 1) + ", " + nameAt(r.part, r.offset) + partName(parts, r.part) + " byte " + std::to_string(r.offset) + " \"" + text + "\": past the " +
                    describe(p));
    m.overlays[p.sheet].problems.push_back(p.ink);
  }
}

// Text whose ink runs into the photo box of the card it stands on, marked on the sheet's
// overlay. Only the sheets that carry the page job's cards have the box: the verse sheet of the
// name-only form has none. Nothing to look for when the run's form is not known.
void notePhotoBoxProblems(PreviewModel& m, const std::vector<JobPart>& parts, const RunNames& names,
                          const LineNamer& nameAt) {
  if (names.form.empty()) return;
  const std::vector<KeepClear> keepClear =
      photoBoxesToKeepClear(m.formType, names.form, names.rightShift, names.downShift);
  for (std::size_t si = 0; si < m.list.sheets.size() && !keepClear.empty(); ++si) {
    const Sheet& s = m.list.sheets[si];
    Overlay& o = m.overlays[si];
    if (std::none_of(o.cards.begin(), o.cards.end(),
                     [](const Overlay::Outline& c) { return c.name.find("verse") == std::string::npos; })) {
      continue;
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
      m.fit.push_back("sheet " + std::to_string(si + 1) + ", " + nameAt(r.part, r.offset) + partName(parts, r.part) +
                      " byte " + std::to_string(r.offset) + " \"" + text + "\": runs into " + hit->name +
                      (at.card ? " of " + at.card->name : std::string()) + " (move the line or the box)");
      o.problems.push_back(ink);
    }
  }
}

}  // namespace

PreviewModel buildPreview(const std::vector<JobPart>& parts, const std::vector<PclFont>& fonts,
                          std::optional<char> formType, const RunNames& names, StreamParts where) {
  PreviewModel m;
  m.list = interpretPcl(parts, fonts);
  m.inferred = !formType.has_value();
  m.formType = formTypeOfRun(m.list, parts, formType, where);
  noteInterpreterWarnings(m, parts, fonts);
  noteOverprints(m);
  m.overlays = formOverlays(m.list, m.formType, where.page, where.verse);
  const RecordLineNames lineNames(m.formType, names.person, names.verse);
  const LineNamer nameAt = [&](std::size_t part, std::size_t offset) {
    return lineNames.at(parts, where.page, where.verse, part, offset);
  };
  notePaperProblems(m, parts, where, nameAt);
  noteWidthDifferences(m, parts, nameAt);
  notePhotoBoxProblems(m, parts, names, nameAt);
  noteFitProblems(m, parts, nameAt);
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

bool readFile(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

std::vector<std::string> lastRunProblems(const std::filesystem::path& installation) {
  namespace fs = std::filesystem;
  const fs::path data = installation / "VELDRANE" / "DATA";
  std::vector<std::string> contents(std::size(kJobFiles));
  bool any = false;
  for (std::size_t i = 0; i < std::size(kJobFiles); ++i) {
    if (readFile(data / kJobFiles[i], contents[i]) && i != 0) any = true;
  }
  if (!any) return {};
  setDriveRoot(installation.string());
  std::string setup;
  const PreviewModel m = buildPreview(runParts(contents[0], contents[1], contents[2], setup), loadFonts(), std::nullopt);
  std::vector<std::string> lines;
  for (const std::string& line : m.paper) lines.push_back("last run: " + line);
  return lines;
}

namespace {

// The bytes a preview reads, and the parts of the stream they make (views into them).
struct PreviewJobs {
  std::vector<std::string> contents = std::vector<std::string>(std::size(kJobFiles));
  std::string setup, stream;
  std::vector<JobPart> parts;
  StreamParts where;
};

// The file named, read whole as one stream; or the last run's job files, a missing one said and
// previewed without, none at all an error.
void readPreviewJobs(const std::filesystem::path& data, const PreviewOptions& options, PreviewJobs& jobs,
                     PreviewReport& report) {
  namespace fs = std::filesystem;
  if (options.file) {
    if (!readFile(*options.file, jobs.stream)) throw ToolError("cannot read " + options.file->string());
    jobs.parts.push_back({options.file->filename().string(), jobs.stream});
    jobs.where = {0, 0};
    return;
  }
  bool anyJob = false;
  for (std::size_t i = 0; i < std::size(kJobFiles); ++i) {
    const fs::path p = data / kJobFiles[i];
    if (!fs::exists(p)) {
      report.warnings.push_back(std::string(kJobFiles[i]) + " is missing; previewed without it");
    } else if (!readFile(p, jobs.contents[i])) {
      throw ToolError("cannot read " + p.string());
    } else if (i != 0) {
      anyJob = true;
    }
  }
  if (!anyJob) {
    throw ToolError("no job files in " + data.string() +
                    ": print once (or run `veldata print ... --no-send`) before previewing");
  }
  jobs.parts = runParts(jobs.contents[0], jobs.contents[1], jobs.contents[2], jobs.setup);
}

// The person and the verse of the last run, as the settings record notes them; none when it
// cannot be read.
RunNames lastRunNames() {
  RunNames names;
  SYSTEM.OpenShared();
  if (LastErrorCode() == FileError::None) {
    SYSTEM.GetByNumber(1);
    if (LastErrorCode() == FileError::None) {
      names.person = SYS.LastName.str();
      names.verse = SYS.LastVerse.str();
    }
    SYSTEM.CloseFile();
  }
  return names;
}

// The preview's folder, made where it is missing and without the sheets of an earlier preview,
// which would be mistaken for this one's.
void preparePreviewFolder(const std::filesystem::path& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) throw ToolError("cannot create " + out.string() + ": " + ec.message());
  for (const auto& entry : fs::directory_iterator(out, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("SHEET", 0) == 0 && entry.path().extension() == ".PNG") fs::remove(entry.path(), ec);
  }
}

// The PDF and every PNG are drawn at the same time, each by a renderer of its own; drawing and
// compressing the pictures is most of a preview's time. The files go into the report.
void renderPreview(const PreviewModel& m, const PreviewOptions& options, const std::filesystem::path& out,
                   PreviewReport& report) {
  namespace fs = std::filesystem;
  struct Output {
    fs::path path;
    std::size_t sheet = 0;
    int dpi = 0;  // 0: the PDF of every sheet
    std::string error;
  };
  std::vector<Output> outputs;
  if (options.pdf) outputs.push_back({out / "PREVIEW.PDF", 0, 0, {}});
  for (std::size_t i = 0; i < m.list.sheets.size(); ++i) {
    for (int dpi : options.dpis) {
      char name[32];
      std::snprintf(name, sizeof name, "SHEET%02zu-%d.PNG", i + 1, dpi);
      outputs.push_back({out / name, i, dpi, {}});
    }
  }
  std::string faceProblem;
  std::atomic<std::size_t> next{0};
  auto work = [&](bool first) {
    Renderer renderer;
    if (first) faceProblem = renderer.faceProblem();
    for (std::size_t k = next++; k < outputs.size(); k = next++) {
      Output& o = outputs[k];
      try {
        if (o.dpi == 0) {
          renderer.writePdf(m.list.sheets, m.overlays, o.path.string());
        } else {
          renderer.writePng(m.list.sheets[o.sheet], m.overlays[o.sheet], o.dpi, o.path.string(), o.sheet,
                            m.list.sheets.size());
        }
      } catch (const ToolError& e) {
        o.error = e.what();
      }
    }
  };
  const std::size_t workers =
      std::min<std::size_t>({outputs.size(), std::max(1u, std::thread::hardware_concurrency()), 4});
  std::vector<std::thread> helpers;
  for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(work, false);
  work(true);
  for (std::thread& t : helpers) t.join();
  if (!faceProblem.empty()) report.warnings.push_back(faceProblem);
  for (const Output& o : outputs) {
    if (!o.error.empty()) throw ToolError(o.error);
    report.files.push_back(o.path.string());
  }
}

}  // namespace

PreviewReport writePreview(const std::filesystem::path& installation, const PreviewOptions& options) {
  namespace fs = std::filesystem;
  const fs::path data = installation / "VELDRANE" / "DATA";
  if (!fs::is_directory(data)) {
    throw ToolError(installation.string() + " is no installation (no VELDRANE/DATA folder)");
  }
  setDriveRoot(installation.string());
  const std::vector<PclFont> fonts = loadFonts();
  PreviewReport report;
  PreviewJobs jobs;
  readPreviewJobs(data, options, jobs, report);
  RunNames names = lastRunNames();
  names.form = options.formName;
  names.rightShift = options.rightShift;
  names.downShift = options.downShift;
  PreviewModel m = buildPreview(jobs.parts, fonts, options.formType, names, jobs.where);
  addToReport(m, report);
  for (std::size_t i = 0; i < m.overlays.size(); ++i) {
    for (const std::string& line : m.fit) {
      if (line.rfind("sheet " + std::to_string(i + 1) + ",", 0) == 0) m.overlays[i].notes.push_back(line);
    }
  }
  const fs::path out = installation / "VELDRANE" / "PREVIEW";
  preparePreviewFolder(out);
  renderPreview(m, options, out, report);
  return report;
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
