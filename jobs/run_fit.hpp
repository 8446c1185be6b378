#pragma once
// What the run the set-up screen has chosen will put on paper, worked out without writing a job
// file: every card line of the chosen person's records (and the chosen verse's lines) placed as
// the generator places them and held to the edge of its card and of the printable area, the
// placed texts their slots cut, and the whole run as the printer receives it (sheets its form
// does not intend, text clipped at the page's edge, characters the symbol set cannot print).
// The set-up screen's warning and the data tool's fit check both use it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "printer/pcl_interpreter.hpp"
#include "shell/records.hpp"

namespace talvorin::preview {

// A FONTS.DAT record as the interpreter needs it: the select command without trailing blanks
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

 private:
  std::vector<std::string> pageLabels_, verseLabels_;
  std::string person_, verse_;
};

struct FitReport {
  std::vector<std::string> lines;  // one per line that does not fit or problem on paper
  std::size_t records = 0;         // person records checked
  std::size_t pastCard = 0;        // lines past their card or cut by their slot
  std::size_t sheets = 0;          // sheets the run prints per copy
  std::size_t intended = 0;        // sheets its form intends
  // Once per font the run prints in whose face's widths are only estimated.
  std::vector<std::string> notes;
};

// "font 4 selects CG Times (typeface 4101): ..." once for each font that prints a character of
// the display list and selects a face whose widths no font file here has.
std::vector<std::string> estimatedFontNotes(const DisplayList& list, const std::vector<PclFont>& fonts);

// The fit of the run the shared variables and record buffers describe: every OBITDATA record of
// the name in OBI.Name on the form type GLO.FormType (and, with `withVerse`, the verse in the
// MCD buffer), measured with `fonts`. OBITDATA and FONTS must be open; OBITDATA's current
// record, position and buffer are left as they were.
FitReport fitOfRun(const std::vector<PclFont>& fonts, bool withVerse);

// The set-up screen's warning for a fit, "" when the run prints as its form intends: the lines
// that run past their card, each counted once and the first named ("2 Lines Run Past The Card:
// Body 4"), or "Prints On 3 Sheets Instead Of 1"; at most kWarningWidth characters.
inline constexpr std::size_t kWarningWidth = 40;
std::string warningOf(const FitReport& fit);
// The warning for the chosen run: the fit of fitOfRun with the fonts of FONTS.DAT, for the
// person in OBI.Name (none when blank) and the verse in MCD.
std::string runFitWarning();

}  // namespace talvorin::preview
