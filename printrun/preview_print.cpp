#include "printrun/preview_print.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "jobs/job_run.hpp"
#include "setup/chosen_records.hpp"
#include "setup/handoff.hpp"
#include "jobs/last_run.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/layout.hpp"
#include "layout/doccvt.hpp"
#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "screen/keys.hpp"
#include "base/paths.hpp"
#include "textfiles/run_lock.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "setup/printer_windows.hpp"
#include "setup/reprint.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "pcl/pcl_interpreter.hpp"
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

// The message of the fatal-stop box on the screen, without its frame, title and question: the
// data tool says what stopped the run in a sentence, not as a drawing of a dialog nobody can
// answer. The whole screen where no box is found.
std::string stopMessage(const std::string& screen) {
  constexpr char kSide = '\xBA';  // the box's double vertical line
  std::string message;
  std::size_t at = 0;
  while (at < screen.size()) {
    std::size_t end = screen.find('\n', at);
    if (end == std::string::npos) end = screen.size();
    const std::string line = screen.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find(kSide), last = line.rfind(kSide);
    if (first == std::string::npos || last == first) continue;
    std::string inner = line.substr(first + 1, last - first - 1);
    inner.erase(0, inner.find_first_not_of(' '));
    while (!inner.empty() && inner.back() == ' ') inner.pop_back();
    if (inner.empty() || inner.starts_with("End the program now?")) continue;
    message += (message.empty() ? "" : " ") + inner;
  }
  return message.empty() ? screen : message;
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
  int runWatched(const std::string& commandLine, const std::vector<std::string>& argv,
                 const CommandWatch& watch) override {
    commands.push_back(commandLine);
    lastStatus = send_ ? spawnWatched(argv, watch.logFile, watch, *this) : 0;
    return lastStatus;
  }
  [[noreturn]] void exitProgram(int) override { throw RunStopped(asked_); }

  std::vector<std::string> commands;
  int lastStatus = 0;

 private:
  bool send_;
  std::string asked_;
};

// Runs the generators of the form type and rewrites both job files, as the hand-off does,
// holding the run lock, makes them the last run and notes what it holds. Throws ToolError when that cannot be done.
void generate() {
  RunLock lock;
  if (!lock.acquire()) throw ToolError(lock.busyMessage() + "; nothing was generated");
  recoverLastRun();
  StagedRun run;
  const HandoffProcedures& p = handoffProcedures();
  const char type = GLO.FormType.view()[0];
  GLO.RunAbandoned = false;
  GLO.JobKind = 1;
  runPageGenerator(p, type);
  GLO.JobKind = 2;
  if (!GLO.RunAbandoned) runVerseGenerator(p, type);
  if (!GLO.RunAbandoned) p.DOCCVT(kStagedPageJobFile);
  if (!GLO.RunAbandoned) p.DOCCVT(kStagedVerseJobFile);
  if (GLO.RunAbandoned) throw ToolError("the job files could not be generated; the last run is unchanged");
  std::string error;
  if (!run.commit(error)) throw ToolError("the job files could not be made the last run: " + error);
  // What the run holds, for the reprint question and the print log, as a screen run notes it.
  noteThisRun();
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
    // Another program may have renamed or deleted a chosen record since it was looked up: the
    // run then prints nothing rather than another record or an empty job.
    const ChosenCheck chosen = checkChosenRecords(chosenFromGlobals());
    if (!chosen.ok()) throw ToolError(chosen.message);
    if (!choice.send) {
      generate();
      result.message = "job files written; nothing sent (--no-send)";
      return result;
    }
    if (PRINTER_OFF() != 0) {
      const std::string& why = PrinterProblem();
      // The reason is a sentence of its own; its full stop would stand before the semicolon.
      const std::string_view reason = why.ends_with('.') ? std::string_view(why).substr(0, why.size() - 1) : why;
      throw ToolError("the printer is not ready" + (reason.empty() ? std::string() : ": " + std::string(reason)) +
                      "; nothing was generated or sent");
    }
    PRNTCOPY();
  } catch (const RunStopped& stopped) {
    throw ToolError("the run stopped: " + stopMessage(stopped.what()) + " (nothing was sent)");
  }
  result.commands = backend.commands;
  const HandoffResult& handoff = lastHandoff();
  if (handoff.outcome == HandoffOutcome::Busy || handoff.outcome == HandoffOutcome::NotFinished) {
    throw ToolError(handoff.message + "; nothing was sent");
  }
  if (handoff.outcome == HandoffOutcome::Abandoned) {
    throw ToolError("the job files could not be generated; nothing was sent");
  }
  if (backend.commands.empty()) {
    throw ToolError("nothing was sent: the printer was not ready when the job was to be sent");
  }
  if (backend.lastStatus != 0) {
    throw ToolError("nothing was printed: " + backend.commands.back() + " ended with status " +
                    std::to_string(backend.lastStatus));
  }
  result.message = "job sent with " + backend.commands.back();
  if (settingsNotNoted()) {
    result.message += "; the last name and verse were not noted in the settings record (the database role may only read)";
  }
  return result;
}

FitReport checkFitRecords(const std::filesystem::path& dir, const PrintChoice& choice) {
  FilesOpen closer;
  openInstallation(dir, false);
  makeChoices(choice);
  // The fonts every fit check measures with, so check-fit gives the set-up screen's verdict.
  return fitOfRun(fitFontsOfFile(), !choice.verse.empty());
}

}  // namespace talvorin::preview
