#include "preview/preview_print.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "setup/handoff.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/layout.hpp"
#include "layout/doccvt.hpp"
#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "screen/keys.hpp"
#include "base/paths.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "setup/printer_windows.hpp"
#include "setup/reprint.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "printer/pcl_interpreter.hpp"
#include "jobs/form_cards.hpp"
#include "preview/preview_job.hpp"
#include "preview/tool_error.hpp"
#include "printer/job_stream.hpp"

namespace talvorin::preview {

namespace {

// Thrown by the backend when the program would end (a fatal stop answered by the run).
struct RunStopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The display rows that hold anything, one line each, for the message of a stopped run. The
// text stays in CP437 like every message of a run; the data tool converts it once for the
// terminal.
std::string screenText() {
  const CellGrid& cells = DisplayCells();
  std::string out;
  for (int r = 0; r < kScreenRows; ++r) {
    std::string line;
    for (int c = 0; c < kScreenCols; ++c) {
      const unsigned char ch = cells[static_cast<std::size_t>(r * kScreenCols + c)].ch;
      line += static_cast<char>(ch == 0 ? ' ' : ch);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    out += line.substr(start) + "\n";
  }
  return out;
}

// No operator: nothing is shown, pauses do not wait, and a question (which only a failure
// asks) is answered by ending the run; the batch command really runs when the job is sent.
class UnattendedBackend final : public ScreenBackend {
 public:
  explicit UnattendedBackend(bool send) : send_(send) {}
  int readKey(int) override {
    asked_ = screenText();
    return 'Y';
  }
  int runCommand(const std::string& commandLine, const std::vector<std::string>& argv) override {
    commands.push_back(commandLine);
    lastStatus = send_ ? spawnAndWait(argv) : 0;
    return lastStatus;
  }
  [[noreturn]] void exitProgram(int) override { throw RunStopped(asked_); }

  std::vector<std::string> commands;
  int lastStatus = 0;

 private:
  bool send_;
  std::string asked_;
};

// Runs the generators of the form type and rewrites both job files, as the hand-off does.
void generate() {
  const HandoffProcedures& p = handoffProcedures();
  const char type = GLO.FormType.view()[0];
  GLO.RunAbandoned = false;
  GLO.JobKind = 1;
  runPageGenerator(p, type);
  GLO.JobKind = 2;
  runVerseGenerator(p, type);
  p.DOCCVT("\\VELDRANE\\DATA\\PCLPRINT.TXT");
  p.DOCCVT("\\VELDRANE\\DATA\\PCLVERSE.TXT");
}

bool isCopies(const std::string& s) {
  if (s.empty() || s.size() > 2) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return std::stoi(s) >= 1;
}

struct FilesOpen {
  ~FilesOpen() { closeAllFiles(); }
};

// The installation opened for a run without the screen: the backend installed, the globals
// reset, every data file open. Throws ToolError otherwise.
UnattendedBackend& openInstallation(const std::filesystem::path& dir, bool send) {
  if (!std::filesystem::is_directory(dir / "VELDRANE" / "DATA")) {
    throw ToolError(dir.string() + " is no installation (no VELDRANE/DATA folder)");
  }
  setDriveRoot(dir.string());
  auto owned = std::make_unique<UnattendedBackend>(send);
  UnattendedBackend& backend = *owned;
  InstallScreenBackend(std::move(owned));
  resetGlobals();
  for (int i = 0; i < kDataFileCount; ++i) {
    RecordFile& f = *allDataFiles()[i];
    f.OpenShared();
    if (LastErrorCode() != FileError::None) {
      throw ToolError("cannot open " + hostPath(f.FileName()) + ": " + LastErrorText());
    }
  }
  return backend;
}

// The set-up screen's steps with the operator's picks given by name: the form step, the verse
// step (skipped when `verse` is empty), the name step and the Pages step, leaving the globals
// and the record buffers as the screen leaves them for "Start Printing Now".
void makeChoices(const PrintChoice& choice) {
  GLO.Quantity = "1";
  GLO.FormName = "?";
  SYSTEM.GetByNumber(1);
  if (LastErrorCode() != FileError::None) {
    throw ToolError("SYSTEM.DAT has no settings record: " + LastErrorText());
  }
  GLO.PrinterPort = SYS.PrinterPort;

  FORMS.ClearRecord();
  FOR.Name = choice.form;
  FORMS.GetByKey();
  if (LastErrorCode() != FileError::None || FOR.Name.trimmed() != choice.form) {
    throw ToolError("no form named \"" + choice.form + "\" in FORMS.DAT");
  }
  GLO.Reprint = "N";
  GLO.FormName = FOR.Name;
  GLO.VerseCode = "NONE";

  VERSES.ClearRecord();
  if (!choice.verse.empty()) {
    MCD.Code = choice.verse;
    VERSES.GetByKey();
    if (LastErrorCode() != FileError::None || MCD.Code.trimmed() != choice.verse) {
      throw ToolError("no verse with the code \"" + choice.verse + "\" in VERSES.DAT");
    }
    GLO.VerseCode = MCD.Code;
  }
  GLO.FormType = FOR.Type;
  GLO.RightShift = FOR.RightShift;
  GLO.DownShift = FOR.DownShift;

  OBITDATA.ClearRecord();
  OBI.Name = choice.name;
  OBITDATA.GetByKey();
  if (LastErrorCode() != FileError::None || OBI.Name.trimmed() != choice.name) {
    throw ToolError("no person named \"" + choice.name + "\" in OBITDATA.DAT");
  }
  GLO.Name = OBI.Name;

  GLO.Quantity = choice.copies;
  char font[8];
  std::snprintf(font, sizeof font, "%2d", static_cast<int>(MCD.Font));
  GLO.VerseFont = font;
  GLO.RightShift = FOR.RightShift;
  GLO.DownShift = FOR.DownShift;
  GLO.Reprint = "N";
}

}  // namespace

void openUnattended(const std::filesystem::path& dir, bool send) { openInstallation(dir, send); }

void closeAllFiles() {
  for (int i = 0; i < kDataFileCount; ++i) {
    if (allDataFiles()[i]->isOpen()) allDataFiles()[i]->CloseFile();
  }
}

PrintResult scriptedPrint(const std::filesystem::path& dir, const PrintChoice& choice) {
  if (!isCopies(choice.copies)) {
    throw ToolError("--copies takes a number of copies from 1 to 99, not \"" + choice.copies + "\"");
  }
  if (choice.verse.empty()) throw ToolError("--verse names no verse");
  FilesOpen closer;
  UnattendedBackend& backend = openInstallation(dir, choice.send);
  makeChoices(choice);

  PrintResult result;
  try {
    COPIES();
    if (!choice.send) {
      generate();
      result.message = "job files written; nothing sent (--no-send)";
      return result;
    }
    if (PRINTER_OFF() != 0) {
      const std::string& why = PrinterProblem();
      throw ToolError("the printer is not ready" + (why.empty() ? std::string() : ": " + why) +
                      "; nothing was generated or sent");
    }
    PRNTCOPY();
  } catch (const RunStopped& stopped) {
    throw ToolError("the run stopped:\n" + std::string(stopped.what()));
  }
  result.commands = backend.commands;
  if (backend.commands.empty()) {
    throw ToolError("nothing was sent: the printer was not ready when the job was to be sent");
  }
  if (backend.lastStatus != 0) {
    throw ToolError("nothing was printed: " + backend.commands.back() + " ended with status " +
                    std::to_string(backend.lastStatus));
  }
  result.message = "job sent with " + backend.commands.back();
  return result;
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

FitReport checkFitRecords(const std::filesystem::path& dir, const PrintChoice& choice) {
  FitReport report;
  FilesOpen closer;
  openInstallation(dir, false);
  makeChoices(choice);
  const std::vector<PclFont> fonts = loadFonts();
  const char type = GLO.FormType.view()[0];
  std::vector<PlacedCall> calls;
  recording = &calls;
  std::string block, pageJob, verseJob;
  // Every record of the name, in name order, as the generator reads them.
  const std::string name(OBI.Name.trimmed());
  OBITDATA.PositionByKey();
  while (!OBITDATA.AtEnd()) {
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
  if (!choice.verse.empty()) {
    calls.clear();
    buildVerseBlock(verseFormFor(type), MCD, &recordingPlacer, block);
    std::vector<std::pair<std::string, std::string>> names;
    for (std::size_t k = 1; k <= 17; ++k) names.push_back({"line " + std::to_string(k), MCD.Line[k].str()});
    checkBlock(block, calls, type, true, "verse " + std::string(MCD.Code.trimmed()), names, fonts,
               report.lines);
    verseJob = block;
  }
  recording = nullptr;
  // The whole run as the printer receives it: sheets its form does not intend, text clipped at
  // the page's edge, characters the fonts' symbol sets cannot print.
  std::string setup;
  std::vector<JobPart> parts = runParts("", pageJob, verseJob, setup);
  // No job file is written: offsets count from the start of the job as it would be sent.
  parts[kPagePart].name = "the page job";
  parts[kVersePart].name = "the verse job";
  const PreviewModel run = buildPreview(parts, fonts, type, {name, std::string(MCD.Code.trimmed())});
  report.lines.insert(report.lines.end(), run.paper.begin(), run.paper.end());
  return report;
}

}  // namespace talvorin::preview
