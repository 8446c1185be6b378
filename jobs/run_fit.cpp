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
// Without `everyLine` only the first of each kind (past an edge or cut, into the photo box) is
// kept, and the others only counted.
void reportBlock(const std::vector<LineFit>& placed, std::size_t record, const std::string& what,
                 FitReport& report, bool everyLine) {
  std::set<std::string> past, into;
  const auto isPast = [](const LineFit& f) { return f.over() > 0 || f.lostBytes > 0; };
  const auto isInto = [](const LineFit& f) { return !f.into.empty(); };
  for (const LineFit& f : placed) {
    if (f.fits()) continue;
    if (isPast(f) && past.insert(f.line).second) ++report.pastCard;
    if (isInto(f) && into.insert(f.line).second) ++report.intoBox;
    if (!everyLine) {
      // The warning names only the first line of each kind.
      const auto kept = [&](auto&& is) {
        return std::any_of(report.over.begin(), report.over.end(), [&](const RunLine& r) { return is(r.fit); });
      };
      if (!(isPast(f) && !kept(isPast)) && !(isInto(f) && !kept(isInto))) continue;
    }
    report.over.push_back({record, f});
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
    judging_->page(placedPageBlock(form_, fonts_, OBI));
  }
}

// The verse is measured and placed here, and the run's stream ended and judged.
void RunFitWork::finishRun() {
  std::string verseJob;
  if (withVerse_) {
    reportBlock(measureVerse(form_, verse_, fonts_), 0, "verse " + std::string(verse_.Code.trimmed()), report_,
                everyLine_);
    verseJob = placedVerseBlock(form_, fonts_, verse_);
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

std::string runFitWarning() {
  RunFitWork work(fitFontsOfFile(), !MCD.Code.blank(), false);
  while (!work.step(std::numeric_limits<std::size_t>::max())) {
  }
  return warningOf(work.report());
}

}  // namespace talvorin::preview
