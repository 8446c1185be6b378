#pragma once
// The preview of an installation's job files: read the fonts and the three job files, interpret
// them as one stream, check the fit against the form's cards, and write the PDF and PNG pages
// under \VELDRANE\PREVIEW\.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/records.hpp"
#include "preview/pcl_interpreter.hpp"
#include "preview/preview_render.hpp"

namespace talvorin::preview {

// A FONTS.DAT record as the interpreter needs it: the select command without trailing blanks
// and the advance of every byte code from the width slot that measures it.
PclFont fontFromRecord(const FonRecord& record);

// Every font of FONTS.DAT below the current drive root (opened and closed again unless it is
// open already), with the advances of the outline faces that stand for them. Throws ToolError
// when the file cannot be opened or read.
std::vector<PclFont> loadFonts();

// The type letter of the form named `name` in FORMS.DAT (below the current drive root). Throws
// ToolError when there is no such form.
char formTypeOf(std::string_view name);

// The job files in the order the batch command sends them.
inline constexpr const char* kJobFiles[] = {"COPIES.TXT", "PCLPRINT.TXT", "PCLVERSE.TXT"};

// The parts of the stream the kit sends for a run, in order: the printer set-up, the three job
// files, the printer reset.
inline constexpr std::size_t kSetupPart = 0;
inline constexpr std::size_t kCopiesPart = 1;
inline constexpr std::size_t kPagePart = 2;
inline constexpr std::size_t kVersePart = 3;
inline constexpr std::size_t kResetPart = 4;
// The parts of the run stream over the three job files' bytes (which must outlive the parts);
// `setup` receives the set-up's bytes.
std::vector<JobPart> runParts(std::string_view copies, std::string_view page, std::string_view verse,
                              std::string& setup);

struct PreviewOptions {
  std::optional<char> formType;  // read from the job when not given
  std::vector<int> dpis{150, 300};
  bool pdf = true;
  // A stream to draw instead of the kit's stream of the last run (a spooled job, for instance).
  std::optional<std::filesystem::path> file;
};

struct PreviewReport {
  char formType = 'A';
  bool formTypeInferred = false;
  std::vector<std::string> files;     // written, host paths
  std::vector<std::string> warnings;  // interpreter and font warnings, one line each
  std::vector<std::string> fit;       // fit problems, one line each
  std::vector<std::string> paper;     // extra sheets, clipped text, characters that do not print
  std::vector<std::string> widths;    // lines whose end on paper differs from the width table's
  std::size_t sheets = 0;             // sheets the stream prints (one copy)
  std::size_t drawn = 0;              // sheets drawn (at most kMaxSheets)
  int copies = 1;                     // the most copies of any sheet
};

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
};
// Where the page and verse jobs are among the parts (the same part for a stream read whole).
struct StreamParts {
  std::size_t page = kPagePart;
  std::size_t verse = kVersePart;
};
PreviewModel buildPreview(const std::vector<JobPart>& parts, const std::vector<PclFont>& fonts,
                          std::optional<char> formType, const RunNames& names = {},
                          StreamParts where = {});

// The sheets a run of the form type is meant to print per copy: one, or for the name-only form
// one per page block plus one for the verse. `pageJob` is the page job (or the whole stream).
std::size_t intendedSheets(char formType, std::string_view pageJob, bool wholeStream = false);

// The lines of the problems on paper of an interpreted stream: more sheets than intended (with
// the byte and line of every eject), text and rules clipped at the logical page, bytes the
// font's symbol set cannot print. `name(part, offset)` names the record line of a byte.
std::vector<std::string> paperProblems(const DisplayList& list, const std::vector<JobPart>& parts,
                                       std::size_t intended,
                                       const std::function<std::string(std::size_t, std::size_t)>& name);

// The card or verse line of each placed text of one block, in the order the generator writes
// them ("upper Name", "lower card 3 Body 21", "line 4").
std::vector<std::string> blockLabels(char formType, bool verse);

// The record and line a placed text stands for: "record 2, upper Body 21" from the byte offset
// of one of its characters in the page (or verse) job.
std::string placedTextName(std::string_view job, std::size_t offset, const std::vector<std::string>& labels);

// The problems on paper (extra sheets, clipped text, characters that do not print) of the last
// run's job files in `installation`, each line starting "last run: "; none when no run is on
// disk. Throws ToolError when FONTS.DAT cannot be read.
std::vector<std::string> lastRunProblems(const std::filesystem::path& installation);

// The preview of the installation in `installation` (the folder holding VELDRANE/), written to
// VELDRANE/PREVIEW/. Throws ToolError when nothing could be previewed or written.
PreviewReport writePreview(const std::filesystem::path& installation, const PreviewOptions& options);

}  // namespace talvorin::preview
