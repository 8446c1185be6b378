#include "printer/printer_map.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using talvorin::parsePrinterMap;
using talvorin::PrinterTarget;
using talvorin::PrinterTargetKind;

// A row with a problem is not asked for its target, so such rows hold 0 and {} there as fillers.
// In a usable row nullopt is a real expectation: PortNotNamed sets LPT1 and asks for LPT3.
struct MapCase {
  const char* name;
  std::string text;
  int port;
  std::optional<PrinterTarget> target;  // expected target of `port` when the map is usable
  const char* problem;                  // expected problem text, nullptr when usable
};

const char* const kSocketProblem =
    "PRINTERS.CFG line 1: 'socket:' needs a host name or address and, if not 9100, a port from 1 to 65535 "
    "(socket:HOST or socket:HOST:PORT).";
// The rule covers comment lines too: EscapeInAComment is refused for an Escape after '#', although
// the LPT1 line below it is good.
const char* const kControlProblem =
    "PRINTERS.CFG line 1: the line holds a control byte (a NUL, an Escape or another byte below 32 but Tab); "
    "write the line again as plain text.";

class PrinterMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(PrinterMapTest, Parses) {
  const MapCase& c = GetParam();
  const talvorin::PrinterMap map = parsePrinterMap(c.text, "PRINTERS.CFG");
  // Holds for refused texts as well: a faulty map still counts as present, it is just not usable.
  EXPECT_TRUE(map.present);
  if (c.problem) {
    EXPECT_EQ(map.problem, c.problem);
    EXPECT_FALSE(map.usable());
  } else {
    EXPECT_EQ(map.problem, "");
    EXPECT_EQ(map.port(c.port), c.target);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Maps, PrinterMapTest,
    ::testing::Values(
        MapCase{"Device", "LPT1=/dev/usb/lp0\n", 1, PrinterTarget{PrinterTargetKind::Device, "/dev/usb/lp0"}, nullptr},
        MapCase{"QueueAnyCase", "lpt2 = CUPS: Laser Jet \r\n", 2, PrinterTarget{PrinterTargetKind::Cups, "Laser Jet"},
                nullptr},
        MapCase{"Spool", "# comment\n\n\tLPT9=Spool:\\VELDRANE\\SPOOL\\", 9,
                PrinterTarget{PrinterTargetKind::Spool, "\\VELDRANE\\SPOOL\\"}, nullptr},
        MapCase{"Offline", "LPT1=OffLine", 1, PrinterTarget{PrinterTargetKind::Offline, ""}, nullptr},
        MapCase{"PortNotNamed", "LPT1=offline\n", 3, std::nullopt, nullptr},
        MapCase{"OnlyComments", "# nothing\r\n   \r\n", 1, std::nullopt, nullptr},
        MapCase{"NoEquals", "LPT1=offline\nLPT2 /dev/lp1\n", 0, {},
                "PRINTERS.CFG line 2: expected LPTn=<target>, found 'LPT2 /dev/lp1'."},
        MapCase{"PortZero", "LPT0=offline", 0, {}, "PRINTERS.CFG line 1: 'LPT0' is not a printer port (LPT1 to LPT9)."},
        MapCase{"PortTen", "LPT10=offline", 0, {}, "PRINTERS.CFG line 1: 'LPT10' is not a printer port (LPT1 to LPT9)."},
        MapCase{"Twice", "LPT1=offline\n#\nlpt1=offline", 0, {}, "PRINTERS.CFG line 3: LPT1 is set a second time."},
        MapCase{"NoTarget", "LPT4=  ", 0, {}, "PRINTERS.CFG line 1: no printer target after 'LPT4='."},
        MapCase{"EmptyQueue", "LPT1=cups: ", 0, {}, "PRINTERS.CFG line 1: 'cups:' needs a queue name (cups:QUEUE)."},
        MapCase{"EmptySpool", "LPT1=spool:", 0, {},
                "PRINTERS.CFG line 1: 'spool:' needs a directory (spool:\\VELDRANE\\SPOOL\\)."},
        MapCase{"RelativeDevice", "LPT1=lp0", 0, {},
                "PRINTERS.CFG line 1: unknown printer target 'lp0' (use a device such as /dev/usb/lp0, "
                "cups:QUEUE, socket:HOST, spool:DIRECTORY or offline)."},
        MapCase{"SocketDefaultPort", "LPT1=Socket: laser.office.example ", 1,
                PrinterTarget{PrinterTargetKind::Socket, "laser.office.example", 9100}, nullptr},
        MapCase{"SocketPort", "LPT1=socket:10.0.0.7:9101", 1, PrinterTarget{PrinterTargetKind::Socket, "10.0.0.7", 9101},
                nullptr},
        MapCase{"SocketIpv6", "LPT1=socket:[fe80::1]:515", 1, PrinterTarget{PrinterTargetKind::Socket, "fe80::1", 515},
                nullptr},
        MapCase{"SocketShellWord", "LPT1=socket:laser;touch x", 0, {}, kSocketProblem},
        MapCase{"SocketOption", "LPT1=socket:-e:9100", 0, {}, kSocketProblem},
        MapCase{"SocketPortTooHigh", "LPT1=socket:laser:65536", 0, {}, kSocketProblem},
        MapCase{"SocketNoPort", "LPT1=socket:laser:", 0, {}, kSocketProblem},
        MapCase{"SocketNoHost", "LPT1=socket:", 0, {}, kSocketProblem},
        MapCase{"NulInATarget", std::string("LPT1=spool:\\VELDRANE\\A") + '\0' + "\\B\n", 0, {}, kControlProblem},
        MapCase{"EscapeInAComment", "# \x1b[2J\nLPT1=offline\n", 0, {}, kControlProblem},
        MapCase{"ColourAnd300Dpi", "LPT2=socket:colour-laser 300dpi Colour", 2,
                PrinterTarget{PrinterTargetKind::Socket, "colour-laser", 9100, false, false, true, true}, nullptr},
        MapCase{"ColorSpelledTheOtherWay", "LPT1=/dev/usb/lp0 color", 1,
                PrinterTarget{PrinterTargetKind::Device, "/dev/usb/lp0", 0, false, false, true, false}, nullptr},
        MapCase{"TabsAreBlanks", "\tLPT1=\toffline\t\n", 1, PrinterTarget{PrinterTargetKind::Offline, ""}, nullptr}),
    [](const ::testing::TestParamInfo<MapCase>& p) { return std::string(p.param.name); });

}  // namespace
