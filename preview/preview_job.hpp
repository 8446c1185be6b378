#pragma once
// The preview of an installation's job files: read the fonts and the three job files, interpret
// them as one stream, check the fit against the form's cards, and write the PDF and PNG pages
// under \VELDRANE\PREVIEW\.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal2.hpp"
#include "shell/records.hpp"
#include "pcl/pcl_interpreter.hpp"
#include "jobs/form_cards.hpp"
#include "jobs/run_fit.hpp"
#include "preview/preview_render.hpp"

namespace talvorin::preview {

// Every font of FONTS.DAT below the current drive root (opened and closed again unless it is
// open already), with the advances of the outline faces that stand for them. Throws ToolError
// when the file cannot be opened or read.
std::vector<PclFont> loadFonts();

// The type letter of the form named `name` in FORMS.DAT (below the current drive root). Throws
// ToolError when there is no such form.
char formTypeOf(std::string_view name);


struct PreviewOptions {
  std::optional<char> formType;  // read from the job when not given
  std::vector<int> dpis{150, 300};
  bool pdf = true;
  // A stream to draw instead of the kit's stream of the last run (a spooled job, for instance).
  std::optional<std::filesystem::path> file;
  // The form the job was printed for and the alignment it was placed with: where its photo box
  // stands, which no text may run into. Not looked for when empty.
  std::string formName;
  Decimal2 rightShift, downShift;
};

struct PreviewReport {
  char formType = 'A';
  bool formTypeInferred = false;
  std::vector<std::string> files;     // written, host paths
  std::vector<std::string> warnings;  // interpreter and font warnings, one line each
  std::vector<std::string> fit;       // fit problems, one line each
  std::vector<std::string> paper;     // extra sheets, clipped text, characters that do not print
  std::vector<std::string> widths;    // lines whose end on paper differs from the width table's
  std::size_t sheets = 0;             // distinct sheets the stream prints (one copy of each)
  std::size_t drawn = 0;              // sheets drawn (at most kMaxSheets)
  std::vector<int> sheetCopies;       // the copies of each sheet drawn
  std::size_t printed = 0;            // sheets the printer puts out, every copy counted
  std::size_t commands = 0;           // commands the preview could not follow as the printer does
  std::size_t overprints = 0;         // texts printed over other texts
  // Whether the preview found a problem on paper: a line that does not fit its card, the
  // printable area or the page, a command it could not follow, text printed over text, or any
  // problem of `paper` (sheets other than the form intends, clipped text, unprintable bytes).
  bool problems() const { return !fit.empty() || !paper.empty() || commands > 0 || overprints > 0; }
};

// The sheets of a report as the printer puts them out: "1 sheet", "6 sheets: 2 sheets, 3 copies
// each", "4 sheets: sheet 1 1 copy, sheet 2 3 copies"; consecutive sheets of equal copies are
// named together ("sheets 1-3 2 copies each").
std::string describeSheets(const PreviewReport& report);
// The last line of a preview that found problems: what kinds, how many, and what to do.
std::string problemSummary(const PreviewReport& report);

// Interprets the job parts and lays out the overlays and fit problems of every sheet; used by
// writePreview and by tests that look at the result without files.
struct PreviewModel {
  DisplayList list;
  char formType = 'A';
  bool inferred = false;
  std::vector<std::string> warnings;
  std::vector<std::string> fit;
  std::vector<std::string> paper;
  std::vector<std::string> widths;
  std::vector<Overlay> overlays;
  std::size_t commands = 0;    // of the warnings, commands not followed as the printer does
  std::size_t overprints = 0;  // of the warnings, texts printed over other texts
};
// Placed texts in a job whose slot cut them: each placed text starts with an orientation command
// and ends with the default-font command, so a text position without that ending was cut.
struct CutText {
  std::size_t offset = 0;  // of its orientation command
  std::string text;        // what is left of the text
  friend bool operator==(const CutText&, const CutText&) = default;
};
std::vector<CutText> cutPlacedTexts(std::string_view job);

// What the run noted in the settings record, to name the records in messages.
struct RunNames {
  std::string person;  // SYS.LastName
  std::string verse;   // SYS.LastVerse
  // The form of the run and its alignment, for the places its text must keep out of (the photo
  // box on every card); none when the form is not known.
  std::string form;
  Decimal2 rightShift, downShift;
};
// Where the page and verse jobs are among the parts (the same part for a stream read whole).
struct StreamParts {
  std::size_t page = kPagePart;
  std::size_t verse = kVersePart;
};
PreviewModel buildPreview(const std::vector<JobPart>& parts, const std::vector<PclFont>& fonts,
                          std::optional<char> formType, const RunNames& names = {},
                          StreamParts where = {});

// The model's findings and sheet counts, put into a report (its warnings after those it holds).
void addToReport(const PreviewModel& model, PreviewReport& report);

// The problems on paper (extra sheets, clipped text, characters that do not print) of the last
// run's job files in `installation`, each line starting "last run: "; none when no run is on
// disk. Throws ToolError when FONTS.DAT cannot be read.
std::vector<std::string> lastRunProblems(const std::filesystem::path& installation);

// The preview of the installation in `installation` (the folder holding VELDRANE/), written to
// VELDRANE/PREVIEW/. Throws ToolError when nothing could be previewed or written.
PreviewReport writePreview(const std::filesystem::path& installation, const PreviewOptions& options);

}  // namespace talvorin::preview
