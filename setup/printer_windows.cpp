#include "setup/printer_windows.hpp"

#include <cstdio>
#include <string>

#include "screen/keys.hpp"
#include "printer/printer_status.hpp"
#include "screen/screen.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "setup/window_loop.hpp"

namespace talvorin {
namespace {

std::string lastProblem;

std::string twoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

}  // namespace

// The cast wraps a negative difference: bits one below Ready return 255. Each call replaces
// lastProblem, including the calls made by the status line.
std::uint8_t PRINTER_OFF() {
  const PrinterStatus status = queryPrinterStatus(SYS.PrinterPort);
  lastProblem = status.ready() ? std::string() : status.problem;
  return static_cast<std::uint8_t>(status.bits - printer_bits::Ready);
}

const std::string& PrinterProblem() { return lastProblem; }

std::string shoTimeText(std::int32_t clock) {
  // One reading gives seconds, hour and the AM/PM rule alike, so the text never mixes two
  // readings across a minute or noon.
  const std::int32_t sinceMidnight = clock > 0 ? clock - 1 : 0;
  // The clock is 1 at midnight, hence the step back by one. Reading 4320001 becomes 4320000
  // hundredths, hour 12, and shows 12:00:00 PM; 4320000 is still 11:59:59 AM.
  const int seconds = static_cast<int>(sinceMidnight / 100 % 60);
  const int minutes = static_cast<int>(sinceMidnight / 6000 % 60);
  const int hours = static_cast<int>(sinceMidnight / 360000 % 24);
  const char* amPm = clock > 4320000 ? "PM" : "AM";
  const int hour12 = hours % 12 == 0 ? 12 : hours % 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d", hour12, minutes);
  return std::string(buf) + ":" + twoDigits(seconds) + " " + amPm;
}

std::string memoryText(std::int64_t bytes) {
  // Kept to three digits: 65536 bytes give 064, while 2097152 bytes are 2048 KB and show as 999.
  std::int64_t kb = bytes > 0 ? bytes / 1024 : 0;
  if (kb > 999) kb = 999;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(kb));
  return std::string(buf) + " KB Ram Available";
}

void SHO_TIME() {
  const std::string timeText = shoTimeText(ClockNow());
  ShowText(1, 62, PRINTER_OFF() == 0 ? "PRINTER: On - Line" : "PRINTER: Not Ready");
  ShowText(2, 2, memoryText(FreeMemory()));
  ShowText(2, 69, timeText);
}

void PRINT_OFF() {
  Window w(16, 50, 4, 31, 0x4F);
  w.frame(1, 1, 16, 50, 0x4E, Frame::Double)
      .text(1, 11, " PROBLEM DETECTED WITH PRINTER ")
      .colour(1, 11, 1, 30, 0x0E)
      .colour(1, 41, 1, 1, 0x0F)
      .text(3, 5, "Please Verify")
      .text(3, 18, "...", 0xCF)
      .text(5, 16, "1) Printer Connected To LPT")
      .text(7, 16, "2) Printer Powered On")
      .text(9, 16, "3) Printer On-Line")
      .text(11, 16, "4) Printer Loaded With Paper")
      .text(13, 5, "Please Correct & Retry The Procedure Again.");
  const int first = w.step(5, 44);
  const int proceed = w.pause(15, 33, "[ENTER] Continue", 0x4F);
  const int last = w.step(15, 49);
  // One digit: a port the settings cannot mean shows as "?".
  const int port = w.display(5, 43, 1, [] {
    return SYS.PrinterPort >= 0 && SYS.PrinterPort <= 9 ? std::to_string(SYS.PrinterPort) : std::string("?");
  });
  ScopedScreen open(w);
  HideCursor();
  DisplayFields();
  runWindowLoop(
      first, last,
      [proceed](int field, int k) {
        // Only Enter goes on from the prompt; any other key stays on it with a tone.
        if (field == proceed && k != key::Enter && k != key::CtrlEnter && k != key::None) {
          PlayTone();
          SelectField(proceed);
        }
      },
      [port] { DisplayField(port); });
}

void PRTCLEAR() {
  // The settings are read afresh because PRINTER_OFF tests SYS.PrinterPort; the copy in GLO then
  // gives the batch file the same port.
  SYSTEM.GetByNumber(1);
  GLO.PrinterPort = SYS.PrinterPort;
  if (PRINTER_OFF() != 0) {
    PlayTone(3000, 50);
    PRINT_OFF();
    return;
  }
  Window w(0x07);
  w.paint(25, 1, 1, 80, 0x4F).text(25, 26, "Sending Reset To Laser Printer");
  ScopedScreen open(w);
  RunCommand("\\VELDRANE\\CLEARPRT.BAT " + std::to_string(GLO.PrinterPort));
}

}  // namespace talvorin
