#pragma once
// The status of the printer behind a port, as the PC printer service reports it: one byte of
// status bits, derived from the target the printer map names for the port. A query never
// blocks on a hung device or print service: targets that need a slow exchange (USB printers,
// print queues) are asked by a background worker, and a query returns its latest answer.

#include <cstdint>
#include <string>

namespace talvorin {

// Bits of the status byte.
namespace printer_bits {
inline constexpr std::uint8_t TimeOut = 0x01;
inline constexpr std::uint8_t IoError = 0x08;
inline constexpr std::uint8_t Selected = 0x10;
inline constexpr std::uint8_t OutOfPaper = 0x20;
inline constexpr std::uint8_t Acknowledge = 0x40;
inline constexpr std::uint8_t NotBusy = 0x80;
// Selected and not busy, no error: the only status of a ready printer.
inline constexpr std::uint8_t Ready = NotBusy | Selected;
// No printer answers at all.
inline constexpr std::uint8_t Absent = TimeOut | IoError;
}  // namespace printer_bits

struct PrinterStatus {
  std::uint8_t bits = printer_bits::Absent;
  // Why the printer is not ready, in words for the operator (empty when ready).
  std::string problem;
  bool ready() const { return bits == printer_bits::Ready; }
};

// The status register of a parallel port (what the lp driver reports) as a status byte: the
// acknowledge and error lines are active low on the port.
std::uint8_t statusFromParallelPort(int portStatus);
// The port status of a USB printer (paper empty, selected, not error; no busy line).
std::uint8_t statusFromUsbPort(int portStatus);

// The status of port 1..9 through \VELDRANE\PRINTERS.CFG below the drive root. A port outside
// 1..9 is never ready. Takes well under a millisecond once a slow target has answered; the
// first query of a slow target waits briefly for its first answer. A network printer or print
// queue is asked at most once every 2 seconds, however often the status is queried; a target
// the map marks "nostatus" is not asked at all and counts as ready, with a note.
PrinterStatus queryPrinterStatus(int port);

// What the operator should know of port 1..9 although it counts as ready: the note on a
// printer the map marks "nostatus" (empty otherwise).
std::string printerStatusNote(int port);

}  // namespace talvorin
