#pragma once
// What the run the set-up screen has chosen will put on paper, worked out without writing a job
// file: every card line of the chosen person's records (and the chosen verse's lines) placed as
// the generator places them and held to the edge of its card and of the printable area, the
// placed texts their slots cut, and the whole run as the printer receives it (sheets its form
// does not intend, text clipped at the page's edge, characters the symbol set cannot print).
// The set-up screen's warning and the data tool's fit check both use it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/array1.hpp"
#include "base/decimal2.hpp"
#include "jobs/picture_boxes.hpp"
#include "pcl/pcl_interpreter.hpp"
#include "records/field_model.hpp"
#include "shell/records.hpp"

namespace talvorin::preview {

// A FONTS.DAT record as the interpreter needs it: the select command as the layout sends it
// and the advance of every byte code from the width slot that measures it (no face widths).
PclFont fontFromRecord(const FonRecord& record);
// Every font of FONTS.DAT, which must be open; the file's record, position and buffer are kept
// as they were. Stops at the first record that cannot be read.
std::vector<PclFont> fontsOfFile();

// The card or verse line of each placed text of one block, in the order the generator writes
// them ("upper Name", "lower card 3 Body 21", "line 4").
std::vector<std::string> blockLabels(char formType, bool verse);

// The placed texts of a job that start at or before `offset`.
std::size_t placedTextsUpTo(std::string_view job, std::size_t offset);
// Whether a page job is made of name-only blocks: one placed text per set-up slot.
bool nameOnlyBlocks(std::string_view job);

// The record and line a placed text stands for: "record 2, upper Body 21" from the byte offset
// of one of its characters in the page (or verse) job.
std::string placedTextName(std::string_view job, std::size_t offset, const std::vector<std::string>& labels);

// Names the record lines of a form type's page and verse jobs in messages.
class RecordLineNames {
 public:
  RecordLineNames(char formType, std::string person, std::string verse);
  // "Harold Brennan record 2, upper Body 21, " for a byte of the page or verse part; empty for
  // other parts and bytes outside a placed text.
  std::string at(const std::vector<JobPart>& parts, std::size_t page, std::size_t verse, std::size_t part,
                 std::size_t offset) const;
  // The same for a byte of the page (or verse) job with `placed` placed texts starting at or
  // before it (placedTextsUpTo), for a job not held whole.
  std::string ofPlaced(bool verse, std::size_t placed) const;

 private:
  std::vector<std::string> pageLabels_, verseLabels_;
  std::string person_, verse_;
};

// The fonts a fit is measured with: each FONTS.DAT record's select command and slot widths, as
// the layout places a line with them, and the fonts the interpreter prints with.
struct FitFonts {
  struct Table {
    std::string select;
    Array1<std::int16_t, 92> widths;
    std::string name;       // Text03
    bool estimate = false;  // its face's widths are only estimated
  };
  std::map<int, Table> tables;
  std::vector<PclFont> printer;
};
// Every font of FONTS.DAT, which must be open; the file's record, position and buffer are kept
// as they were.
FitFonts fitFontsOfFile();

// The form a block is judged on: its type letter, the alignment the run places with, and the
// places on the sheet its text must keep out of (the photo box on each card).
struct FitForm {
  char type = ' ';
  Decimal2 rightShift, downShift;
  std::vector<KeepClear> keepClear;
};

// One placed text of a block as the printer receives it: placed by the layout as a run places
// it, cut by its slot as the block holds it, interpreted, and held to the card its centre stands
// on, the printable area and the page. The record screens' fit line, the set-up screen's
// warning, the data tool's fit check and the preview all judge a line by this.
struct LineFit {
  std::string line;        // the record line it prints: "Name", "Body 4", "Line 3" (of a verse)
  std::string card;        // the card it stands on ("upper card"); empty: none
  std::string text;        // the record's text without trailing blanks
  bool printed = false;    // the form prints the line (false only where no text is placed)
  bool fontFound = false;  // its font has a FONTS record
  bool estimate = false;   // its font selects a face whose widths no font file here has
  std::int32_t width = 0;  // its ink on paper, in dots
  std::int32_t room = 0;   // the width its card, the printable area and the page leave it at its anchor
  std::int32_t overLeft = 0, overRight = 0, overTop = 0, overBottom = 0;  // dots past each edge
  std::string edgeOf;      // whose edge the worst overrun crosses: a card, "the printable area", "the page"
  std::string edges;       // every edge crossed: "right edge of upper card by 12 dots (0.04 in)"
  std::string into;        // the place it must keep out of that its ink runs into ("the photo box")
  std::size_t lostBytes = 0;    // bytes of its placed text the slot cut off
  std::size_t placedBytes = 0;  // bytes of its placed text
  // Of the line's own text (without the font's select command and blanks that place it): its
  // characters, and those at its end the slot cut off.
  std::size_t textChars = 0;
  std::size_t lostChars = 0;
  bool pageCut = false;          // it reaches past the logical page, where the printer cuts it
  std::int32_t over() const;
  bool fits() const { return over() == 0 && lostBytes == 0 && into.empty(); }
  // "fits", "runs over", "runs into the photo box", "cut by its slot".
  std::string verdict() const;
};

// Every placed text of a card (verse) block of the record on the form, in the order the generator
// places them; a folder places each line twice, the multi-up forms eight times. Needs no file.
std::vector<LineFit> measureCard(const FitForm& form, const ObiRecord& obi, const FitFonts& fonts);
std::vector<LineFit> measureVerse(const FitForm& form, const McdRecord& mcd, const FitFonts& fonts);

// The bytes of a record's card block and of a verse's block as the run places them, with the
// fonts and the form of the measure instead of FONTS.DAT and the shared variables.
std::string placedPageBlock(const FitForm& form, const FitFonts& fonts, const ObiRecord& obi);
std::string placedVerseBlock(const FitForm& form, const FitFonts& fonts, const McdRecord& mcd);

// The card lines in print order, by the names every check gives them: "Line 1", "Name", "Line 3"
// ... "Line 7", "Body 1" ... "Body 21".
inline constexpr int kCardLines = 28;
std::string cardLineName(int line);  // line 0..27
std::string verseLineName(int line);  // line 1..17: "Line 1" ...

// The worst of the placed texts of one record line (every copy of it on the form): one that
// does not fit before one that fits, then the larger overrun, then the wider. Not printed when
// the form places no text of the line.
LineFit worstOf(const std::vector<LineFit>& placed, const std::string& line);

// A line of a run that does not fit, with the record it belongs to.
struct RunLine {
  std::size_t record = 0;  // 1.. for the person's records in name order; 0 for the verse
  LineFit fit;
};

struct FitReport {
  std::vector<std::string> lines;  // one per line that does not fit or problem on paper
  std::size_t records = 0;         // person records checked
  // Record lines (of a record or the verse), each counted once per record however often the form
  // prints it: those that run past an edge or that their slot cuts, and those whose ink runs
  // into the photo box. A line that does both is counted in each.
  std::size_t pastCard = 0;
  std::size_t intoBox = 0;
  std::vector<RunLine> over;       // every placed text that does not fit, in print order
  std::size_t sheets = 0;          // sheets the run prints per copy
  std::size_t intended = 0;        // sheets its form intends
  // Once per font the run prints in whose face's widths are only estimated.
  std::vector<std::string> notes;
  // The first line that does not fit, "" when all fit: "Body 4 of record 2", "Line 3 of the verse".
  std::string firstOver() const;
};

// "font 4 selects CG Times (typeface 4101): ..." once for each font that prints a character of
// the display list and selects a face whose widths no font file here has.
std::vector<std::string> estimatedFontNotes(const DisplayList& list, const std::vector<PclFont>& fonts);

// The fit of the run the shared variables and record buffers describe: every OBITDATA record of
// the name in OBI.Name on the form type GLO.FormType with the run's alignment (and, with
// `withVerse`, the verse in the MCD buffer), measured with `fonts`. OBITDATA must be open; its
// current record, position and buffer are left as they were.
FitReport fitOfRun(const FitFonts& fonts, bool withVerse);

// fitOfRun worked out a few records at a time, so that a screen can take keys between the
// slices of a name with thousands of records. What the run is (form type, alignment, the name
// in OBI.Name, the verse in MCD) is taken when it is made; each step reads on from the record
// after the last one it measured and leaves OBITDATA as it found it. The run as the printer
// receives it is judged as its records are measured, block by block: what is kept does not
// grow with the run.
class RunFitWork {
 public:
  // Without `everyLine` the report keeps (in `over` and `lines`) only the first line past an
  // edge and the first into the photo box, and counts the others: as much as warningOf needs,
  // however many there are.
  RunFitWork(FitFonts fonts, bool withVerse, bool everyLine = true);
  ~RunFitWork();
  RunFitWork(RunFitWork&&) noexcept;
  RunFitWork& operator=(RunFitWork&&) = delete;
  // Measures up to `records` more of the name's records, and once they are all measured, the
  // run as a whole; true when the report is complete.
  bool step(std::size_t records);
  bool done() const { return done_; }
  const FitReport& report() const { return report_; }
  // The digest of the records measured so far (addToRecordsDigest), by which a screen sees
  // later whether they are still as they were measured.
  std::uint64_t recordsDigest() const { return digest_; }

 private:
  // The run as the printer receives it: its sheets and its problems on paper.
  struct Judged {
    std::size_t sheets = 0, intended = 0;
    std::vector<std::string> paper, notes;
  };
  struct Judging;
  void walkRecords(std::size_t records);
  void finishRun();

  FitFonts fonts_;
  FitForm form_;
  std::string name_;
  bool withVerse_ = false;
  bool everyLine_ = true;
  McdRecord verse_;
  std::int32_t last_ = 0;  // the number of the record measured last
  std::uint64_t digest_ = kFieldsDigestStart;
  FitReport report_;
  bool walked_ = false;
  bool done_ = false;
  std::unique_ptr<Judging> judging_;
};

// A person's records one after another, in name order, as a digest of their numbers and values,
// from kFieldsDigestStart: equal digests mean, all but certainly, the same records.
std::uint64_t addToRecordsDigest(std::uint64_t digest, std::int32_t number, const ObiRecord& record);

// The set-up screen's warning for a fit, "" when the run prints as its form intends: the record
// lines that run past the card, each counted once however often the form prints it, and the
// first named ("2 Lines Run Past The Card: Body 4", "... : Verse Line 3"); the lines that run
// into the photo box in the same words ("1 Line Runs Into The Photo Box: Line 5"); both counts
// when there are both ("2 Lines Past Card, 1 Into The Photo Box"); or "Prints On 3 Sheets
// Instead Of 1". At most kWarningWidth characters.
inline constexpr std::size_t kWarningWidth = 40;
std::string warningOf(const FitReport& fit);
// The warning for the chosen run: the fit of fitOfRun with the fonts of FONTS.DAT, for the
// person in OBI.Name (none when blank) and the verse in MCD.
std::string runFitWarning();

}  // namespace talvorin::preview
