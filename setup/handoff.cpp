#include "setup/handoff.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "base/env.hpp"
#include "base/paths.hpp"
#include "base/program_state.hpp"
#include "printer/job_stream.hpp"
#include "pcl/pcl_interpreter.hpp"
#include "printer/sender.hpp"
#include "jobs/job_run.hpp"
#include "jobs/form_types.hpp"
#include "jobs/last_run.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/doccvt.hpp"
#include "screen/screen.hpp"
#include "textfiles/run_lock.hpp"
#include "textfiles/text_file.hpp"
#include "setup/print_log.hpp"
#include "setup/printer_windows.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {

HandoffProcedures defaultHandoffProcedures() {
  return {&talvorin::PRINT_FILE, &talvorin::PRINT_FILE_A, &talvorin::PRINT_FILE_E, &talvorin::PRINT_FILE_F,
          &talvorin::FILE_B,     &talvorin::PRINT_VERSE,  &talvorin::PRINT_VERS_A, &talvorin::PRINT_VERS_F,
          &talvorin::VERSE_B,    &talvorin::DOCCVT};
}

HandoffProcedures& handoffProcedures() {
  static HandoffProcedures procedures = defaultHandoffProcedures();
  return procedures;
}

namespace {
// The real generators and rewrite again, after a test put stand-ins in their place.
const ProgramStateReset kReset(50, +[] { handoffProcedures() = defaultHandoffProcedures(); });
}  // namespace

std::string centred80(std::string_view text) {
  if (text.size() >= 80) return std::string(text.substr(0, 80));
  const std::size_t left = (80 - text.size()) / 2;
  std::string line(left, ' ');
  line += text;
  line.resize(80, ' ');
  return line;
}

namespace {

constexpr std::string_view kCalculating = "Calculating Character Spacing And Layout In Dots (1/300\")";
constexpr std::string_view kRunNotFinished = "The Last Print Run Was Not Finished - Nothing Was Sent";
constexpr std::string_view kNoRunToReprint = "There Is No Finished Print Run To Reprint - Nothing Was Sent";
constexpr std::string_view kRunReplaced = "Not Reprinted: Another Run Replaced The Last Run - Press F5 Again";

// The completion record the reprint question named; none: any finished run.
std::optional<std::string>& reprintNamed() {
  static std::optional<std::string> named;
  return named;
}
std::string lastRunRecordDigest();

HandoffResult& handoffResult() {
  static HandoffResult result;
  return result;
}

void showMessage(int row, std::string_view text) { ShowText(row, 1, centred80(text)); }

// Row 25 of the backdrop is bright white on red; its message keeps those colours.
void showCalculating() {
  SetTextColors(15, 4);
  showMessage(25, kCalculating);
  SetTextColors();
}

// A row-24 message shown for the same pause as the quantity, then cleared; `above` (if any)
// names on row 23 what went to which printer or why nothing went. Both are drawn on rows of the
// whole screen, so they are seen whatever window the hand-off was called from (the reprint
// window is 8 rows high). Keys typed up to its end are dropped: typed while the run or its
// message held the screen, they were not meant for the screen beneath (an Enter typed after a
// reprint's "Y" would start another run).
void showForAWhile(std::string_view text, std::string_view above = {}) {
  std::optional<Window> aboveRow;
  std::optional<ScopedScreen> aboveOpen;
  if (!above.empty()) {
    aboveRow.emplace(1, 80, 23, 1, 0x1F);
    aboveRow->text(1, 1, centred80(above));
    aboveOpen.emplace(*aboveRow);
  }
  Window row(1, 80, 24, 1, 0x07);
  ScopedScreen rowOpen(row);
  SetTextColors(7, 0);
  ClearArea(1, 1, 1, 80);
  ShowText(1, 1, centred80(text));
  PlayTone(0, 350);
  FlushKeys();
  ClearArea(1, 1, 1, 80);
  SetTextColors();
}

// `text` in lines of at most `width` characters, broken at blanks where it can be.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  while (text.size() > width) {
    std::size_t cut = text.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = width;
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty()) lines.emplace_back(text);
  return lines;
}

// Two beeps, the reason below the problem window (ending on row 24) and the window itself.
void printerNotReady() {
  PlayTone();
  PlayTone();
  std::vector<std::string> lines = wrapped(PrinterProblem(), 78);
  if (lines.size() > 4) lines.resize(4);
  SetTextColors(15, 4);
  int row = 25 - static_cast<int>(lines.size());
  for (const std::string& line : lines) showMessage(row++, line);
  SetTextColors();
  PRINT_OFF();
}

}  // namespace

// The batch file writes its reason to a file as well as on the terminal, which the program
// takes back before the operator could read it.
std::string batchFileReason() {
  TextFile reason("\\VELDRANE\\DATA\\LOADPCL.ERR");
  reason.OpenTextFile();
  if (LastErrorCode() != FileError::None || reason.TextFileAtEnd()) return {};
  std::string line;
  reason.ReadLine(line);
  reason.CloseTextFile();
  return std::string(trimRight(line));
}

namespace {

struct EndTone {
  int frequency;
  int duration;
};
constexpr EndTone kEndSignal[] = {{3500, 10}, {0, 10}, {3500, 10}, {0, 10}, {2000, 10}, {0, 10},
                                  {2000, 10}, {0, 10}, {2000, 10}, {0, 10}, {1000, 10}, {0, 10},
                                  {1000, 10}, {0, 10}, {1000, 20}};

}  // namespace

const HandoffResult& lastHandoff() { return handoffResult(); }

std::string copiesText(int copies) {
  // Pages "0" is sent as it was typed; the printer does not act on it and prints its own count.
  if (copies == 0) return "Copies 0 (Printer's Own Count)";
  return std::to_string(copies) + (copies == 1 ? " copy" : " copies");
}

std::string utf8(std::string_view cp437Text) {
  std::string out;
  for (const char c : cp437Text) cp437::appendUtf8(out, cp437::glyph(static_cast<unsigned char>(c)));
  return out;
}

namespace {

std::string readDataFile(std::string_view dosPath) {
  std::string bytes;
  int err = 0;
  const std::unique_ptr<ReadableFile> file = Env::current().openReadable(hostPath(dosPath), err);
  if (!file) return bytes;
  char buf[65536];
  for (long n; (n = file->read(buf, sizeof buf, err)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
  return bytes;
}

// Hands the file's bytes to `take` in pieces; nothing when it cannot be read.
template <class Take>
void readPieces(std::string_view dosPath, Take&& take) {
  int err = 0;
  const std::unique_ptr<ReadableFile> file = Env::current().openReadable(hostPath(dosPath), err);
  if (!file) return;
  std::vector<char> buf(65536);
  for (long n; (n = file->read(buf.data(), buf.size(), err)) > 0;) {
    if (!take(std::string_view(buf.data(), static_cast<std::size_t>(n)))) return;
  }
}

// The sheets the stream the sender builds from the last run's files makes (set-up, copies,
// page job, verse job, reset), read piece by piece: however long the run, no file is held whole.
int sheetsOfLastRun(int copies) {
  // The set-up follows the page job's first orientation, which its first block names.
  std::string head;
  char orientation = '0';
  readPieces(kPageJobFile, [&](std::string_view piece) {
    head.append(piece);
    const std::string_view seen = head;
    for (std::size_t at = seen.find("\x1b&l"); at != std::string_view::npos && at + 4 < seen.size(); at = seen.find("\x1b&l", at + 1)) {
      if (seen[at + 3] >= '0' && seen[at + 3] <= '3' && seen[at + 4] == 'O') {
        orientation = seen[at + 3];
        return false;
      }
    }
    // Only the bytes a command may still start in are kept for the next piece.
    head.erase(0, head.size() > 4 ? head.size() - 4 : 0);
    return true;
  });
  preview::SheetCounter counter({});
  counter.feed(printerSetup(std::string("\x1b&l") + orientation + "O"));
  for (const std::string_view file : {kCopiesFile, kPageJobFile, kVerseJobFile}) {
    readPieces(file, [&](std::string_view piece) {
      counter.feed(piece);
      return true;
    });
  }
  counter.feed(kPrinterReset);
  // A copies command of 0 is not acted on: the printer prints its own count, one unless its
  // panel says otherwise.
  return static_cast<int>(counter.finish()) * (copies == 0 ? 1 : copies);
}

// The copies the last run's files make the printer print (copiesOfRun), with `copiesFile` the
// copies file's bytes; the job files are read piece by piece.
int copiesOfLastRun(std::string_view copiesFile) {
  CopiesInEffect copies;
  copies.feed(copiesFile);
  copies.endFile();
  for (const std::string_view file : {kPageJobFile, kVerseJobFile}) {
    readPieces(file, [&](std::string_view piece) {
      copies.feed(piece);
      return true;
    });
    copies.endFile();
  }
  return copies.copies();
}

// The send of the batch command with the loading screen up: the sender's progress on row 3,
// the stop key on row 5; keys typed meanwhile go nowhere else.
int sendWatched(const std::string& commandLine, SendStatusReader& reader, bool& stopAsked) {
  const std::string port = "LPT" + std::to_string(GLO.PrinterPort);
  ShowText(5, 1, centred80("Press Ctrl+Esc (F12) To Stop Sending"));
  CommandWatch watch;
  watch.logFile = std::string(kSendLogFile);
  watch.onStatus = [&](std::string_view bytes) {
    if (!reader.feed(bytes)) return;
    const SendReport& r = reader.report();
    const std::size_t percent = r.total == 0 ? 0 : r.taken * 100 / r.total;
    ShowText(3, 1, centred80("Sending To " + port + ": " + groupedBytes(r.taken) + " Of " + groupedBytes(r.total) +
                             " Bytes (" + std::to_string(percent) + "%)"));
  };
  watch.onKey = [&](int k) {
    if (k != key::CtrlEsc || stopAsked) return false;
    stopAsked = true;
    ShowText(5, 1, centred80("Stopping The Send..."));
    return true;
  };
  return RunCommandWatched(commandLine, watch);
}

}  // namespace

std::string sentMessage(const RunDescription& run, const std::string& port) {
  // Row 23 holds 80 columns: the person, the copies and the port are always whole; a long form
  // name is shortened to fit, and left out when even a short one does not.
  constexpr std::size_t kRow = 80;
  const std::string tail = run.person + ", " + copiesText(run.copies) + ", to " + port;
  const std::string whole = "Sent: " + run.form + ", " + tail;
  if (whole.size() <= kRow) return whole;
  const std::size_t fixed = std::string("Sent: , ").size() + tail.size();
  if (fixed + 12 <= kRow) {
    const std::size_t room = kRow - fixed - 3;
    std::string head = run.form.substr(0, room);
    // Whole words only: the cut goes back to the blank before a word it would split.
    if (run.form[room] != ' ' && head.rfind(' ') != std::string::npos) head.erase(head.rfind(' '));
    while (!head.empty() && (head.back() == ' ' || head.back() == '-')) head.pop_back();
    return "Sent: " + head + "..., " + tail;
  }
  return "Sent: " + tail;
}

namespace {

// The hand-off's screens: the backdrop behind the whole hand-off, the box shown while the jobs
// are converted, and the loading screen while the batch command sends.
struct HandoffScreens {
  HandoffScreens() {
    backdrop.paint(25, 1, 1, 80, 0x4F)
        .paint(24, 45, 1, 33, 0x00)
        .paint(16, 75, 1, 6, 0x00)
        .paint(4, 4, 4, 74, 0x0C)
        .colour(4, 78, 4, 3, 0x0C)
        .colour(4, 79, 4, 1, 0x07)
        .paint(1, 60, 2, 20, 0x00);
    pleaseWait.frame(1, 1, 3, 18, 0x4F, Frame::Double).text(2, 3, "Please Wait").text(2, 14, "...", 0xCF);
    loading.text(1, 1, "Preparing To Load Laser Printer").text(1, 32, "...", 0x9F);
  }

  Window backdrop{0x07};
  Window pleaseWait{3, 18, 11, 32, 0x4F};
  Window loading{0x1F};
};

// A new run: the page job and the verse job generated (a tone after each when sounds are on),
// both converted, and the staged files made the last run. True when the operator abandoned
// it, which leaves the last run as it was; a run that cannot be written sets `refused`.
bool generateRun(const HandoffProcedures& procs, Window& pleaseWait, std::optional<ScopedScreen>& box,
                 HandoffResult& result, std::string& refused) {
  const char type = GLO.FormType.view()[0];
  const bool sound = SYS.Sound.view() == "Y";
  StagedRun run;
  GLO.RunAbandoned = false;
  GLO.JobKind = 1;
  runPageGenerator(procs, type);
  bool abandoned = GLO.RunAbandoned;
  if (!abandoned) {
    if (sound) PlayTone(2500, 20);
    GLO.JobKind = 2;
    runVerseGenerator(procs, type);
    abandoned = GLO.RunAbandoned;
  }
  if (!abandoned) {
    if (sound) PlayTone(3500, 20);
    box.emplace(pleaseWait);
    procs.DOCCVT(kStagedPageJobFile);
    if (!GLO.RunAbandoned) procs.DOCCVT(kStagedVerseJobFile);
    abandoned = GLO.RunAbandoned;
  }
  std::string error;
  if (!abandoned && !run.commit(error)) {
    result = {HandoffOutcome::NotFinished, "Cannot Write The Print Run - " + error, {}};
    refused = result.message;
  } else if (!abandoned) {
    noteThisRun();
  }
  return abandoned;
}

// A reprint sends the last run's files again with the copies asked for now: refused when there
// is no finished last run, when another run replaced the one the reprint question named, or
// when its copies cannot be written.
void prepareReprint(HandoffResult& result, std::string& refused) {
  const LastRunState state = lastRunState();
  std::string error;
  if (state != LastRunState::Finished) {
    result = {HandoffOutcome::NotFinished,
              state == LastRunState::None ? std::string(kNoRunToReprint) : std::string(kRunNotFinished), {}};
    refused = result.message;
  } else if (reprintNamed() && *reprintNamed() != lastRunRecordDigest()) {
    // Checked holding the run lock, so no run can replace it before the send.
    result = {HandoffOutcome::NotFinished, std::string(kRunReplaced), {}};
    refused = result.message;
  } else if (!takePendingCopies(error)) {
    result = {HandoffOutcome::NotFinished, "Cannot Write " + std::string(kCopiesFile) + " - " + error, {}};
    refused = result.message;
  }
}

// What the message rows say once the batch command ended: a send that was stopped or did not
// go whole must not look printed; a whole one names the run, or the sheets the printer counted
// where it was asked to confirm them.
void showSendOutcome(int status, const SendStatusReader& reader, bool stopAsked, HandoffResult& result) {
  const std::string port = "LPT" + std::to_string(GLO.PrinterPort);
  const SendReport& report = result.send;
  if (status != 0 || (reader.ended() && report.outcome != SendOutcome::Sent)) {
    PlayTone();
    PlayTone();
    std::string reason = reader.ended() && !report.message.empty() ? report.message : batchFileReason();
    if (stopAsked || report.outcome == SendOutcome::Stopped) {
      result = {HandoffOutcome::Stopped, reason, report};
      showForAWhile("Send Stopped - " + port + " Took " + groupedBytes(report.taken) + " Of " +
                        groupedBytes(report.total) + " Bytes",
                    reason);
      return;
    }
    result = {HandoffOutcome::BatchFailed, reason, report};
    showForAWhile(reason.empty() ? "Nothing Was Printed - LOADPCL.BAT Ended With Status " + std::to_string(status)
                                 : "Not Printed: " + reason);
    return;
  }
  if (SYS.Sound.view() == "Y") {
    for (const EndTone& t : kEndSignal) PlayTone(t.frequency, t.duration);
  }
  std::string above = sentMessage(describeLastRun(), port);
  if (report.confirmationAsked) {
    above = report.sheetsReported >= 0 ? std::to_string(report.sheetsReported) + " Sheets Printed On " + port
                                       : "Sent, Not Confirmed By The Printer";
    above += " - " + describeLastRun().person;
  }
  if (settingsNotNoted()) above += " (Name Not Noted: Database Role May Only Read)";
  showForAWhile("Print Quanity: " + std::string(GLO.Quantity.view()), above);
}

}  // namespace

void PRNTCOPY() {
  const HandoffProcedures& procs = handoffProcedures();
  HandoffScreens screens;

  HandoffResult& result = handoffResult();
  result = {HandoffOutcome::Sent, {}, {}};
  bool abandoned = false;
  int status = 0;
  const bool reprint = GLO.Reprint.view() == "Y";
  SendStatusReader reader;
  bool stopAsked = false;
  // Without sound a run rings no bell: the tones of the layout are not sounded either.
  struct Audible {
    bool was = TonesAudible();
    ~Audible() { SetTonesAudible(was); }
  } audible;
  SYSTEM.GetByNumber(1);
  SetTonesAudible(SYS.Sound.view() == "Y");
  clearSettingsNotNoted();
  // Why nothing was sent, for the message row, when it was not the printer or the operator.
  std::string refused;
  {
    ScopedScreen backdropOpen(screens.backdrop);
    SYSTEM.GetByNumber(1);
    GLO.PrinterPort = SYS.PrinterPort;
    showCalculating();
    if (PRINTER_OFF() != 0) {
      result = {HandoffOutcome::PrinterNotReady, PrinterProblem(), {}};
      printerNotReady();
      return;
    }
    showCalculating();

    // One run at a time per installation, from the first job file written to the end of the
    // batch command; a run that finds another in progress changes nothing.
    RunLock lock;
    if (!lock.acquire()) {
      result = {HandoffOutcome::Busy, lock.busyMessage(), {}};
      refused = result.message;
    }
    std::optional<ScopedScreen> box;
    if (refused.empty()) recoverLastRun();
    if (!refused.empty()) {
    } else if (GLO.Reprint.view() != "Y") {
      abandoned = generateRun(procs, screens.pleaseWait, box, result, refused);
    } else {
      prepareReprint(result, refused);
    }
    if (refused.empty() || result.outcome != HandoffOutcome::Busy) GLO.Reprint = "N";
    if (abandoned) result = {HandoffOutcome::Abandoned, {}, {}};
    // An abandoned generation ends the run: the last run stays as it was, nothing is sent.
    if (!abandoned && refused.empty()) {
      if (PRINTER_OFF() != 0) {
        lock.release();
        result = {HandoffOutcome::PrinterNotReady, PrinterProblem(), {}};
        printerNotReady();
        return;
      }
      box.reset();
      ScopedScreen loadingOpen(screens.loading);
      status = sendWatched("\\VELDRANE\\LOADPCL.BAT " + std::to_string(GLO.PrinterPort), reader, stopAsked);
      result.send = reader.report();
      logSend(reprint ? "reprint" : "run", status, reader);
    }
  }
  if (abandoned) {
    showForAWhile("Print Run Abandoned - Nothing Was Sent To The Printer");
    return;
  }
  if (!refused.empty()) {
    PlayTone();
    PlayTone();
    showForAWhile(refused);
    return;
  }
  showSendOutcome(status, reader, stopAsked, result);
}

namespace {

constexpr std::string_view kRunNote = "\\VELDRANE\\DATA\\LASTRUN.DES";

std::string lastRunRecordDigest() {
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx",
                static_cast<unsigned long long>(jobDigest(readDataFile(kLastRunRecord))));
  return digest;
}

}  // namespace

void noteThisRun() {
  const std::string text = "FORM " + std::string(GLO.FormName.trimmed()) + "\nPERSON " + std::string(OBI.Name.trimmed()) +
                           "\nVERSE " + std::string(GLO.VerseCode.trimmed()) + "\nWHEN " + printLogTime() + "\nBY " +
                           workstationName() + "\nRECORD " + lastRunRecordDigest() + "\n";
  int err = 0;
  const std::string temp = hostPath(std::string(kRunNote) + ".NEW");
  if (const std::unique_ptr<WritableFile> file = Env::current().openWritable(temp, WriteMode::Replace, err)) {
    const int rc = file->append(text);
    if (file->close() == 0 && rc == 0) Env::current().rename(temp, hostPath(kRunNote));
  }
}

RunDescription describeLastRun() {
  RunDescription d;
  const std::string text = readDataFile(kRunNote);
  std::string record;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    const std::string_view line = std::string_view(text).substr(from, nl - from);
    from = nl + 1;
    const std::size_t blank = line.find(' ');
    const std::string_view key = line.substr(0, blank);
    const std::string value(blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1));
    if (key == "FORM") d.form = value;
    else if (key == "PERSON") d.person = value;
    else if (key == "VERSE") d.verse = value;
    else if (key == "WHEN") d.when = value;
    else if (key == "BY") d.workstation = value;
    else if (key == "RECORD") record = value;
  }
  d.record = lastRunRecordDigest();
  d.known = !record.empty() && record == d.record;
  // A reprint takes this program's own copies when its Pages step wrote some; the copies command
  // the job files carry comes after them in the stream and is the one the printer keeps.
  const std::string pending = readDataFile(pendingCopiesFile());
  d.copies = copiesOfLastRun(pending.empty() ? readDataFile(kCopiesFile) : pending);
  return d;
}

ReprintOf::ReprintOf(const RunDescription& run) { reprintNamed() = run.record; }
ReprintOf::~ReprintOf() { reprintNamed().reset(); }

void logSend(std::string_view kind, int status, const SendStatusReader& reader, const RunDescription* what) {
  const RunDescription run = what != nullptr ? *what : describeLastRun();
  const SendReport& report = reader.report();
  PrintLogEntry e;
  e.when = printLogTime();
  e.kind = kind;
  if (run.known) {
    e.form = utf8(run.form);
    e.person = utf8(run.person);
    e.verse = utf8(run.verse);
  }
  e.copies = copiesOfLastRun(readDataFile(kCopiesFile));
  e.sheets = sheetsOfLastRun(e.copies);
  e.reported = report.sheetsReported;
  e.printer = report.where.empty() ? "LPT" + std::to_string(GLO.PrinterPort) : report.where;
  e.workstation = workstationName();
  e.outcome = status == 0 && (!reader.ended() || report.outcome == SendOutcome::Sent) ? "sent"
              : report.outcome == SendOutcome::Stopped                              ? "stopped"
                                                                                      : "failed";
  appendPrintLog(e);
}

// The page generator of a form type letter, as the form table names it.
void runPageGenerator(const HandoffProcedures& p, char formType) {
  switch (formKindOf(formType).page) {
    case PageForm::TwoCards: p.PRINT_FILE(); break;
    case PageForm::UpperCard: p.PRINT_FILE_A(); break;
    case PageForm::NameOnly: p.PRINT_FILE_E(); break;
    case PageForm::LowerCard: p.PRINT_FILE_F(); break;
    case PageForm::MultiUp: p.FILE_B(); break;
  }
}

// The verse generator of a form type letter, as the form table names it.
void runVerseGenerator(const HandoffProcedures& p, char formType) {
  switch (formKindOf(formType).verse) {
    case VerseForm::TwoCopies: p.PRINT_VERSE(); break;
    case VerseForm::UpperCopy: p.PRINT_VERS_A(); break;
    case VerseForm::LowerCopy: p.PRINT_VERS_F(); break;
    case VerseForm::MultiUp: p.VERSE_B(); break;
  }
}

}  // namespace talvorin
