#pragma once
// The printer map \VELDRANE\PRINTERS.CFG: which printer each port LPT1..LPT9 stands for.
// One "LPTn=<target>" line per port; lines starting with '#' and blank lines are ignored;
// blanks around the key and the target do not count. A target is a device path ("/dev/lp0"),
// "cups:QUEUE", "socket:HOST[:PORT]" (a network printer's raw port, 9100 unless given),
// "spool:DOSDIR" or "offline" (the keywords in any case). A line holding a control byte (a NUL,
// an Escape, any byte below 32 but Tab, or 127) is malformed, and a malformed line makes the
// whole map unusable, so that a port is never guessed. After the target, separated by blanks,
// may come the words "pjl", "nostatus", "colour" and "300dpi" (see PrinterTarget). The kit's sender reads the map
// through this same parser.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin {

inline constexpr std::string_view kPrinterMapPath = "\\VELDRANE\\PRINTERS.CFG";
inline constexpr int kPrinterPorts = 9;

enum class PrinterTargetKind { Device, Cups, Socket, Spool, Offline };

// The raw printing port of network printers.
inline constexpr int kRawPrintPort = 9100;

struct PrinterTarget {
  PrinterTargetKind kind = PrinterTargetKind::Offline;
  // Device: host path; Cups: queue name; Socket: host name or address (an IPv6 address without
  // its brackets); Spool: the directory as written (a DOS path).
  std::string value;
  int port = 0;  // Socket: the TCP port
  // "pjl" after the target: the job is wrapped in a PJL job and the printer's report of its
  // end is awaited (devices and network printers).
  bool pjl = false;
  // "nostatus" after the target: the printer answers no status query; it is taken as ready.
  bool noStatus = false;
  // "colour" (or "color") after the target: a PCL 5c colour printer; pictures go to it as
  // 24-bit RGB raster that it halftones itself.
  bool colour = false;
  // "300dpi" after the target: pictures are screened at 300 dots per inch instead of 600.
  bool raster300 = false;
  friend bool operator==(const PrinterTarget&, const PrinterTarget&) = default;
};

struct PrinterMap {
  bool present = false;  // the map file exists
  // What is wrong with the map, as "<file> line <n>: <why>" (empty when it is usable).
  std::string problem;
  std::array<std::optional<PrinterTarget>, kPrinterPorts> ports;  // [0] is LPT1

  bool usable() const { return present && problem.empty(); }
  // The target of port 1..9, if the map names one.
  const std::optional<PrinterTarget>& port(int n) const { return ports.at(static_cast<std::size_t>(n - 1)); }
};

// Parse the text of a map; fileName is used in the problem text.
PrinterMap parsePrinterMap(std::string_view text, std::string_view fileName = kPrinterMapPath);

// Read \VELDRANE\PRINTERS.CFG below the drive root. A missing file gives present == false;
// an unreadable one a problem text.
PrinterMap loadPrinterMap();

// The text of \VELDRANE\PRINTERS.CFG as stored: nullopt when there is none, or when it cannot
// be read (then `problem` says why).
std::optional<std::string> readPrinterMapText(std::string& problem);

}  // namespace talvorin
