#pragma once
// PRNTCOPY, the printer hand-off: tests the printer, has the page and verse jobs generated for
// the form type (unless the run is a reprint), rewrites both job files as text lines, runs
// \VELDRANE\LOADPCL.BAT with the printer port, signals the end and shows the quantity.

#include <string>
#include <string_view>

#include "printer/sender.hpp"

namespace talvorin {

void PRNTCOPY();

// How the last PRNTCOPY ended, for callers without a screen (the data tool).
enum class HandoffOutcome {
  Sent,             // the batch command ran and ended with status 0
  PrinterNotReady,  // before or after the generation
  Abandoned,        // Ctrl+Esc, or a job file that could not be generated or rewritten
  Busy,             // another print run held the installation's run lock; nothing changed
  NotFinished,      // the new run could not be made the last run, or a reprint found none
  BatchFailed,      // the batch command ended with another status, or sent the job only in part
  Stopped,          // the operator stopped the send (Ctrl+Esc); part of it may have gone
};
struct HandoffResult {
  HandoffOutcome outcome = HandoffOutcome::Sent;
  std::string message;  // what the operator was told, when it was not the quantity
  SendReport send;      // what the sender reported, when the batch command ran
};
const HandoffResult& lastHandoff();

// The procedures PRNTCOPY runs; tests put recorders in their place.
struct HandoffProcedures {
  void (*PRINT_FILE)();
  void (*PRINT_FILE_A)();
  void (*PRINT_FILE_E)();
  void (*PRINT_FILE_F)();
  void (*FILE_B)();
  void (*PRINT_VERSE)();
  void (*PRINT_VERS_A)();
  void (*PRINT_VERS_F)();
  void (*VERSE_B)();
  void (*DOCCVT)(std::string_view fileName);
};
HandoffProcedures& handoffProcedures();
// The procedures of a real run.
HandoffProcedures defaultHandoffProcedures();
// The page or verse generator that a form type letter runs (the form table in jobs/).
void runPageGenerator(const HandoffProcedures& p, char formType);
void runVerseGenerator(const HandoffProcedures& p, char formType);

// Why LOADPCL.BAT sent nothing, as it left it in \VELDRANE\DATA\LOADPCL.ERR (empty if it left
// nothing).
std::string batchFileReason();

// `text` centred in 80 columns, as the hand-off's messages are shown.
std::string centred80(std::string_view text);

// Where the batch command's messages go (the last send's).
inline constexpr std::string_view kSendLogFile = "\\VELDRANE\\DATA\\LOADPCL.LOG";

// What the last run holds, as the run that made it noted it (\VELDRANE\DATA\LASTRUN.DES):
// texts in code page 437.
struct RunDescription {
  bool known = false;  // the note belongs to the last run on disk
  std::string form, person, verse;
  int copies = 0;      // what the copies file that a send would take asks for
  std::string when;    // "YYYY-MM-DD HH:MM:SS"
  std::string workstation;
  std::string record;  // the digest of the last run's completion record when this was read
};
RunDescription describeLastRun();
// While alive, a reprint sends the last run only while it is still the one `run` describes
// (the run the reprint question named); one made meanwhile by another run, a workstation or
// the data tool is refused.
class ReprintOf {
 public:
  explicit ReprintOf(const RunDescription& run);
  ~ReprintOf();
  ReprintOf(const ReprintOf&) = delete;
  ReprintOf& operator=(const ReprintOf&) = delete;
};
// Notes the run just made the last run (the form, person and verse chosen now).
void noteThisRun();
// "Sent: FORM, PERSON, 2 copies, to LPT1".
std::string sentMessage(const RunDescription& run, const std::string& port);
// "1 copy", "2 copies"; for 0, which the printer does not act on, "Copies 0 (Printer's Own Count)".
std::string copiesText(int copies);
// Code page 437 text as UTF-8.
std::string utf8(std::string_view cp437Text);

// Puts the send of the last batch command into the print log: what the last run holds, or
// `what` for a send of something else (a calibration sheet; its form and copies).
void logSend(std::string_view kind, int status, const SendStatusReader& reader, const RunDescription* what = nullptr);

}  // namespace talvorin
