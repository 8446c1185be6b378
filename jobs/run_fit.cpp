#include "jobs/run_fit.hpp"

#include <algorithm>
#include <chrono>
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
  f.select = selectCommandOf(record);
  for (int c = 0; c < 256; ++c) {
    const int slot = widthSlot(static_cast<unsigned char>(c));
    f.advance[static_cast<std::size_t>(c)] = record.Width[static_cast<std::size_t>(slot)];
  }
  return f;
}

namespace {

// Every record of FONTS.DAT in key order, each in FON when `take` runs; the file's record,
// position and buffer are kept. Read until the read that finds no more (or fails): one query
// for a file of fonts, where asking for the end before each read would add one.
template <class Take>
void eachFontRecord(Take&& take) {
  const KeepFileState keep(FONTS);
  FONTS.ClearRecord(ClearMode::Lowest);
  FONTS.PositionByKey();
  for (;;) {
    FONTS.NextRecord();
    if (LastErrorCode() != FileError::None) break;
    take();
  }
}

}  // namespace

std::vector<PclFont> fontsOfFile() {
  std::vector<PclFont> fonts;
  eachFontRecord([&] { fonts.push_back(fontFromRecord(FON)); });
  return fonts;
}

FitFonts fitFontsOfFile() {
  FitFonts fonts;
  eachFontRecord([&] {
    FitFonts::Table t;
    // The select command as the layout sends it.
    t.select = selectCommandOf(FON);
    t.widths = FON.Width;
    t.name = FON.Text03.str();
    t.estimate = widthsAreEstimate(t.select);
    // The first record of a number hides the others, as the layout's lookup by key finds it.
    fonts.tables.emplace(FON.Number, std::move(t));
    fonts.printer.push_back(fontFromRecord(FON));
  });
  return fonts;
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
void reportBlock(const std::vector<LineFit>& placed, std::size_t record, const std::string& what,
                 FitReport& report) {
  std::set<std::string> past, into;
  for (const LineFit& f : placed) {
    if (f.fits()) continue;
    report.over.push_back({record, f});
    if ((f.over() > 0 || f.lostBytes > 0) && past.insert(f.line).second) ++report.pastCard;
    if (!f.into.empty() && into.insert(f.line).second) ++report.intoBox;
    const std::string name = what + ", " + f.line + " \"" + f.text + "\"";
    if (f.lostBytes > 0) {
      report.lines.push_back(name + ": its slot cuts the placed text, the last " + std::to_string(f.lostChars) +
                             " of its " + std::to_string(f.textChars) + " characters (" + std::to_string(f.lostBytes) +
                             " of " + std::to_string(f.placedBytes) +
                             " bytes) are lost (shorten the line or pick a font with a shorter select command)");
    }
    if (f.over() > 0) report.lines.push_back(name + ": past the " + f.edges);
    if (!f.into.empty()) {
      report.lines.push_back(name + ": runs into " + f.into + (f.card.empty() ? "" : " of " + f.card) +
                             " (move the line or the box)");
    }
  }
}

}  // namespace

RunFitWork::RunFitWork(FitFonts fonts, bool withVerse, bool keepRecords, std::size_t asideAbove)
    : fonts_(std::move(fonts)),
      form_{GLO.FormType.view()[0], GLO.RightShift, GLO.DownShift,
            photoBoxesToKeepClear(GLO.FormType.view()[0], GLO.FormName.view(), GLO.RightShift, GLO.DownShift)},
      name_(OBI.Name.trimmed()),
      withVerse_(withVerse),
      keepRecords_(keepRecords),
      asideAbove_(asideAbove),
      verse_(MCD) {}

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
    if (keepRecords_) read_.emplace_back(last_, OBI);
    reportBlock(measureCard(form_, OBI, fonts_), report_.records,
                "record " + std::to_string(report_.records) + " (number " + std::to_string(OBITDATA.RecordNumber()) +
                    " in OBITDATA.DAT)",
                report_);
    // The run's page job, placed as the run places it.
    pageJob_ += placedPageBlock(form_, fonts_, OBI);
  }
}

// What judging the whole run needs, owned, so that it can be judged on a thread of its own.
struct RunFitWork::Run {
  char type = ' ';
  std::string name, verseCode;
  std::string pageJob, verseJob, setup;
  std::vector<PclFont> printer;
};

// The verse is measured and placed here, on the program's thread: the block builders read the
// shared variables.
std::shared_ptr<RunFitWork::Run> RunFitWork::prepare() {
  auto run = std::make_shared<Run>();
  run->type = form_.type;
  run->name = name_;
  run->verseCode = std::string(verse_.Code.trimmed());
  if (withVerse_) {
    reportBlock(measureVerse(form_, verse_, fonts_), 0, "verse " + run->verseCode, report_);
    run->verseJob = placedVerseBlock(form_, fonts_, verse_);
  }
  run->pageJob = std::move(pageJob_);
  pageJob_.clear();
  run->printer = fonts_.printer;
  return run;
}

// The whole run as the printer receives it; reads nothing but `run`.
RunFitWork::Judged RunFitWork::judge(Run& run) {
  std::vector<JobPart> parts = runParts("", run.pageJob, run.verseJob, run.setup);
  // No job file is written: offsets count from the start of the job as it would be sent.
  parts[kPagePart].name = "the page job";
  parts[kVersePart].name = "the verse job";
  // Only the sheets' ends, the clips, the bytes that do not print and the fonts are asked of it.
  const DisplayList list = interpretPcl(parts, run.printer, SheetDetail::EndsAndProblems);
  Judged j;
  j.sheets = list.sheetCount;
  j.intended = intendedSheets(run.type, run.pageJob);
  // The line names are built (from marker blocks of the form type) only for a run that has a
  // problem on paper to name: most runs have none.
  std::optional<RecordLineNames> lineNames;
  j.paper = paperProblems(list, parts, j.intended, [&](std::size_t part, std::size_t offset) {
    if (!lineNames) lineNames.emplace(run.type, run.name, run.verseCode);
    return lineNames->at(parts, kPagePart, kVersePart, part, offset);
  });
  j.notes = estimatedFontNotes(list, run.printer);
  return j;
}

void RunFitWork::apply(Judged judged) {
  report_.sheets = judged.sheets;
  report_.intended = judged.intended;
  report_.lines.insert(report_.lines.end(), judged.paper.begin(), judged.paper.end());
  report_.notes = std::move(judged.notes);
  done_ = true;
}

bool RunFitWork::step(std::size_t records) {
  if (done_) return true;
  if (!walked_) {
    walkRecords(records);
    if (!walked_) return false;
  }
  if (report_.records <= asideAbove_) {
    const std::shared_ptr<Run> run = prepare();
    apply(judge(*run));
    return true;
  }
  // Judging a run of thousands of records takes longer than a key may wait: it is done on a
  // thread of its own, and each step waits for it only a moment.
  if (!judging_.valid()) judging_ = std::async(std::launch::async, [run = prepare()] { return judge(*run); });
  if (judging_.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) return false;
  apply(judging_.get());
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
  const auto firstWhere = [&](auto&& is) -> std::string {
    for (const RunLine& r : fit.over) {
      if (!is(r.fit)) continue;
      if (r.fit.line == "a line") return {};
      return ": " + (r.record == 0 ? "Verse " : std::string()) + r.fit.line;
    }
    return {};
  };
  const auto lines = [](std::size_t n, const char* where) {
    return n == 1 ? "1 Line Runs " + std::string(where) : std::to_string(n) + " Lines Run " + where;
  };
  std::string text;
  if (fit.pastCard > 0 && fit.intoBox > 0) {
    text = std::to_string(fit.pastCard) + (fit.pastCard == 1 ? " Line" : " Lines") + " Past The Card, " +
           std::to_string(fit.intoBox) + " Into The Photo Box";
  } else if (fit.pastCard > 0) {
    text = lines(fit.pastCard, "Past The Card") +
           firstWhere([](const LineFit& f) { return f.over() > 0 || f.lostBytes > 0; });
  } else if (fit.intoBox > 0) {
    text = lines(fit.intoBox, "Into The Photo Box") + firstWhere([](const LineFit& f) { return !f.into.empty(); });
  } else if (fit.sheets > fit.intended) {
    return "Prints On " + std::to_string(fit.sheets) + " Sheets Instead Of " + std::to_string(fit.intended);
  } else {
    return {};
  }
  // Too long for the row: the articles go first, then the end of the line's name.
  for (std::size_t the = text.find(" The"); text.size() > kWarningWidth && the != std::string::npos;
       the = text.find(" The")) {
    text.erase(the, 4);
  }
  if (text.size() > kWarningWidth) text.resize(kWarningWidth);
  while (text.back() == ' ') text.pop_back();
  return text;
}

std::string runFitWarning() { return warningOf(fitOfRun(fitFontsOfFile(), !MCD.Code.blank())); }

}  // namespace talvorin::preview
