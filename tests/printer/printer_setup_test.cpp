// The printer map as the Printers screen writes it: each target's text reads back as the same
// target, and a port's line is put into the map with every other line kept.

#include "printer/printer_setup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvorin {
namespace {

TEST(PrinterTargetText, ReadsBackAsTheSameTarget) {
  const PrinterTarget targets[] = {
      {PrinterTargetKind::Device, "/dev/usb/lp0", 0, false, false},
      {PrinterTargetKind::Device, "/dev/lp0", 0, true, true},
      {PrinterTargetKind::Cups, "Front_Office", 0, false, false},
      {PrinterTargetKind::Socket, "192.168.1.20", kRawPrintPort, true, false},
      {PrinterTargetKind::Socket, "printer.office", 9101, false, true},
      {PrinterTargetKind::Socket, "fe80::1", kRawPrintPort, false, false},
      {PrinterTargetKind::Spool, "\\VELDRANE\\SPOOL\\", 0, false, false},
      {PrinterTargetKind::Offline, "", 0, false, false},
  };
  for (const PrinterTarget& t : targets) {
    const std::string text = printerTargetText(t);
    const PrinterMap map = parsePrinterMap("LPT4=" + text + "\n");
    ASSERT_TRUE(map.problem.empty()) << text << ": " << map.problem;
    ASSERT_TRUE(map.port(4)) << text;
    EXPECT_EQ(*map.port(4), t) << text;
  }
  EXPECT_EQ(printerTargetText({PrinterTargetKind::Socket, "10.0.0.5", kRawPrintPort, false, false}), "socket:10.0.0.5");
}

TEST(PrinterMapWithPort, KeepsEveryOtherLineAndTheLineEnds) {
  const std::optional<PrinterTarget> cups = PrinterTarget{PrinterTargetKind::Cups, "Office", 0, false, false};
  struct Case {
    const char* what;
    std::string map;
    int port;
    std::optional<PrinterTarget> target;
    std::string expected;
  };
  const Case cases[] = {
      {"replaced where it stands", "# printers\nLPT1=offline\n# end\n", 1, cups, "# printers\nLPT1=cups:Office\n# end\n"},
      {"added at the end", "# printers\r\nLPT1=offline\r\n", 2, cups, "# printers\r\nLPT1=offline\r\nLPT2=cups:Office\r\n"},
      {"a last line without its end", "LPT1=offline", 2, cups, "LPT1=offline\nLPT2=cups:Office\n"},
      {"taken out", "# a\nLPT1=offline\n\nLPT2=/dev/lp0\n", 1, std::nullopt, "# a\n\nLPT2=/dev/lp0\n"},
      {"a comment naming the port stays", "#LPT1=/dev/lp0\n lpt1 = offline\n", 1, cups, "#LPT1=/dev/lp0\nLPT1=cups:Office\n"},
      {"LPT1 is not LPT10's start", "LPT2=offline\n", 1, cups, "LPT2=offline\nLPT1=cups:Office\n"},
      {"an empty map", "", 3, cups, "LPT3=cups:Office\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printerMapWithPort(c.map, c.port, c.target), c.expected) << c.what;
  }
}

TEST(PrinterTestSheet, NamesThePortAndKeepsTheTargetPrintable) {
  const std::string sheet =
      printerTestSheet(2, {PrinterTargetKind::Cups, "Office\x1b" "E", 0, false, false}, "2027-01-01 12:00");
  EXPECT_NE(sheet.find("Port: LPT2"), std::string::npos);
  EXPECT_NE(sheet.find("Printer: cups:Office?E"), std::string::npos);
  EXPECT_EQ(sheet.rfind("\x1b" "E"), sheet.size() - 2);
}

}  // namespace
}  // namespace talvorin
