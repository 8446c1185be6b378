#pragma once
// The one sender of print jobs: puts a stream on the printer a port of the printer map names
// (a device, a network printer's raw port, a CUPS queue or a spool directory) and says
// truthfully how it went: every byte taken, or a failure naming how many bytes the printer had
// taken. The kit's LOADPCL.BAT runs it as the program `talvorin-send`; the program watches it
// through a status channel (lines of the form below) while its own screen stays up.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "printer/printer_map.hpp"

namespace talvorin {

enum class SendOutcome { Sent, Failed, Stopped };

struct SendReport {
  SendOutcome outcome = SendOutcome::Failed;
  std::size_t total = 0;  // bytes of the stream
  std::size_t taken = 0;  // bytes the printer is known to have taken
  // Where the job went, for the operator: "LPT1 (VELDRANE/SPOOL/JOB00001.PCL)".
  std::string where;
  // What went wrong (Failed, Stopped), or a note on a send that went (empty if none).
  std::string message;
  bool confirmationAsked = false;  // the job asked the printer for its job-end report
  int sheetsReported = -1;         // pages the printer reported printing; -1 = no report
  friend bool operator==(const SendReport&, const SendReport&) = default;
};

struct SendOptions {
  // A printer that takes no byte for this long fails the send.
  int stallSeconds = 120;
  // How long to wait for the printer's job-end report after the last byte.
  int confirmSeconds = 20;
  // Called now and then with the bytes taken so far.
  std::function<void(std::size_t taken, std::size_t total)> progress;
  // Set (by a signal handler) to abandon the send; checked at least every 100 ms.
  const std::atomic<bool>* stop = nullptr;
  // The name of the PJL job when the target asks for PJL wrapping (letters, digits, '-').
  std::string jobName = "TALVORIN";
};

// Sends `stream` to the target of LPT<port>. `stream` is sent as it is: PJL wrapping is the
// caller's (pjlWrapped), since only the caller knows the job's name.
SendReport sendToTarget(const PrinterTarget& target, int port, std::string_view stream, const SendOptions& options);

// The stream wrapped in a PJL job that asks for the printer's job status reports:
// UEL, @PJL, USTATUS JOB=ON, JOB NAME, ENTER LANGUAGE=PCL, the stream, UEL, EOJ NAME, UEL.
std::string pjlWrapped(std::string_view stream, std::string_view jobName);

// In a printer's unsolicited status text, the page count of the "@PJL USTATUS JOB" report
// that ends the job `jobName` (END ... NAME="jobName" ... PAGES=n); -1 when it is not there.
int pjlJobEndPages(std::string_view answer, std::string_view jobName);

// A count of bytes with thousands separators: 5416955 -> "5,416,955".
std::string groupedBytes(std::size_t n);

// ---- the status channel between the sender and the program ----
// Lines, each ended by '\n': "total N", "taken N" (progress), and at the end "where TEXT",
// "message TEXT", "confirm", "sheets N" and last "end sent|failed|stopped TAKEN". Texts are
// cleaned of control characters.
std::string statusLine(std::string_view key, std::string_view value);
std::string finalStatus(const SendReport& report);

// Reads the status channel as it arrives.
class SendStatusReader {
 public:
  // Takes the next bytes; returns true when a progress figure changed.
  bool feed(std::string_view bytes);
  bool ended() const { return ended_; }
  // The report as far as it came (outcome Failed until the end line).
  const SendReport& report() const { return report_; }

 private:
  void line(std::string_view text);
  std::string pending_;
  SendReport report_;
  bool ended_ = false;
};

}  // namespace talvorin
