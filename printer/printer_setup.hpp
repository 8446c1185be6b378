#pragma once
// Setting up the printers from a screen: the printer map's line for a port written from a
// target and put into the map's text with every other line (comments included) kept, and the
// printers this computer offers (devices, CUPS queues) to choose from.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer/printer_map.hpp"

namespace talvorin {

// The target as a map line writes it after "LPTn=": "/dev/usb/lp0", "cups:Office",
// "socket:10.0.0.5" (":PORT" when not 9100), "spool:\VELDRANE\SPOOL\", "offline", with " pjl"
// and " nostatus" when set. parsePrinterMap reads it back as the same target.
std::string printerTargetText(const PrinterTarget& target);

// The map's text with port 1..9 set to `target`, or its line removed when `target` is empty.
// The port's line is replaced where it stands; a port the map did not name is added at the
// end. Every other line, comments and blank lines included, stays as it was, and so do the
// map's line ends (CR LF or LF).
std::string printerMapWithPort(std::string_view mapText, int port, const std::optional<PrinterTarget>& target);

// Writes the whole map as \VELDRANE\PRINTERS.CFG below the drive root: a new file beside it,
// then renamed over it, so no program ever reads half a map. Empty on success, else why not.
std::string writePrinterMap(std::string_view mapText);

// Printer devices present on this computer: /dev/usb/lp* and /dev/lp*, in name order.
std::vector<std::string> printerDevices();

// The print queues the CUPS server knows, in name order (none when it does not answer).
std::vector<std::string> cupsQueues();

// A one-page PCL test sheet naming the port and its target, to check a printer from a screen.
std::string printerTestSheet(int port, const PrinterTarget& target, std::string_view when);

}  // namespace talvorin
