#pragma once
// The preview of an installation's job files: read the fonts and the three job files, interpret
// them as one stream, check the fit against the form's cards, and write the PDF and PNG pages
// under \VELDRANE\PREVIEW\.

#include <filesystem>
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
// open already). False with `error` set when the file cannot be opened or read.
bool loadFonts(std::vector<PclFont>& fonts, std::string& error);

// The type letter of the form named `name` in FORMS.DAT (below the current drive root).
std::optional<char> formTypeOf(std::string_view name, std::string& error);

// The job files in the order the batch command sends them.
inline constexpr const char* kJobFiles[] = {"COPIES.TXT", "PCLPRINT.TXT", "PCLVERSE.TXT"};
inline constexpr std::size_t kPagePart = 1;
inline constexpr std::size_t kVersePart = 2;

struct PreviewOptions {
  std::optional<char> formType;  // read from the job when not given
  std::vector<int> dpis{150, 300};
  bool pdf = true;
};

struct PreviewReport {
  char formType = 'A';
  bool formTypeInferred = false;
  std::vector<std::string> files;     // written, host paths
  std::vector<std::string> warnings;  // interpreter and font warnings, one line each
  std::vector<std::string> fit;       // fit problems, one line each
  std::size_t sheets = 0;
};

// Interprets the job parts and lays out the overlays and fit problems of every sheet; used by
// writePreview and by tests that look at the result without files.
struct PreviewModel {
  DisplayList list;
  char formType = 'A';
  bool inferred = false;
  std::vector<std::string> warnings;
  std::vector<std::string> fit;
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
PreviewModel buildPreview(const std::vector<JobPart>& parts, const std::vector<PclFont>& fonts,
                          std::optional<char> formType, const RunNames& names = {});

// The card or verse line of each placed text of one block, in the order the generator writes
// them ("upper Name", "lower card 3 Body 21", "line 4").
std::vector<std::string> blockLabels(char formType, bool verse);

// The record and line a placed text stands for: "record 2, upper Body 21" from the byte offset
// of one of its characters in the page (or verse) job.
std::string placedTextName(std::string_view job, std::size_t offset, const std::vector<std::string>& labels);

// The preview of the installation in `installation` (the folder holding VELDRANE/), written to
// VELDRANE/PREVIEW/. False with `error` set when nothing could be previewed or written.
bool writePreview(const std::filesystem::path& installation, const PreviewOptions& options,
                  PreviewReport& report, std::string& error);

}  // namespace talvorin::preview
