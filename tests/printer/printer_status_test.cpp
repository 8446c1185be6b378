#include "printer/printer_status.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "printer/pjl_listener.hpp"
#include "support/temp_install.hpp"

namespace fs = std::filesystem;
using talvorin::queryPrinterStatus;
using talvorin::statusFromParallelPort;
using talvorin::statusFromUsbPort;
using talvorin::testing::TempInstall;
namespace bits = talvorin::printer_bits;

namespace {

// Each expected value equals the register with its low three bits cleared and the two low-active
// lines, 40 and 08, inverted: (reg & F8) ^ 48. So DF becomes D8 and then 90, and 00 becomes 48,
// which sets both the acknowledge and the error bit.
TEST(PrinterStatusBits, ParallelPortRegisterTranslates) {
  struct Case {
    int reg;
    std::uint8_t status;
  };
  // Register bits: 80 not busy, 40 acknowledge line (low while acknowledging), 20 paper out,
  // 10 selected, 08 error line (low on error); the low three bits are not port lines.
  const Case cases[] = {
      {0xD8, 0x90},  // idle and selected: the only ready status
      {0xDF, 0x90},  // stray low bits do not count
      {0x58, 0x10},  // busy
      {0xF8, 0xB0},  // out of paper
      {0xC8, 0x80},  // off-line
      {0xD0, 0x98},  // error
      {0x98, 0xD0},  // acknowledging
      {0x00, 0x48},  // nothing connected: every line low
  };
  for (const Case& c : cases) EXPECT_EQ(statusFromParallelPort(c.reg), c.status) << std::hex << c.reg;
}

// Here only paper empty (20), selected (10) and no error (08) are given. The results invert the
// error line as above and always carry 80, not busy: 38 becomes 30 and then B0, and 10 becomes 18
// and then 98.
TEST(PrinterStatusBits, UsbPortStatusTranslates) {
  EXPECT_EQ(statusFromUsbPort(0x18), bits::Ready);
  EXPECT_EQ(statusFromUsbPort(0x38), 0xB0);  // paper empty
  EXPECT_EQ(statusFromUsbPort(0x08), 0x80);  // not selected
  EXPECT_EQ(statusFromUsbPort(0x10), 0x98);  // error
}

class PrinterStatusTest : public ::testing::Test {
 protected:
  void writeMap(const std::string& text) const {
    TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", text);
  }
  // The test framework builds a new fixture for each test, so no map or spool directory carries
  // over to the next one.
  TempInstall install;
};

TEST_F(PrinterStatusTest, FollowsTheTargetOfThePort) {
  const fs::path file = install.root() / "printer.out";
  // The file must exist, so that LPT3 is refused for its kind and not as a missing device.
  TempInstall::write(file, "");
  // Only SPOOL is made. NEW is missing but its parent exists, so LPT6 counts as ready; for LPT8
  // the parent NO is missing too, so the directory cannot be created. LPT9 is left out of the map
  // on purpose.
  fs::create_directories(install.root() / "VELDRANE" / "SPOOL");
  writeMap("# test printers\n"
           "LPT1=spool:\\VELDRANE\\SPOOL\\\n"
           "LPT2=offline\n"
           "LPT3=" + file.string() + "\n"
           "LPT4=/dev/null\n"
           "LPT5=/dev/no-such-printer\n"
           "LPT6=spool:\\VELDRANE\\NEW\\\n"
           "LPT7=spool:\\VELDRANE\\PRINTERS.CFG\n"
           "LPT8=spool:\\VELDRANE\\NO\\SUCH\\\n");
  struct Case {
    int port;
    bool ready;
    std::string problem;
  };
  const Case cases[] = {
      {1, true, ""},
      {2, false, "LPT2 is set to 'offline' in \\VELDRANE\\PRINTERS.CFG."},
      {3, false, ("the printer device " + file.string() + " of LPT3 is not a character device (a FIFO or a plain "
                  "file is no printer); name the printer's device, such as /dev/usb/lp0, or spool:DIRECTORY to "
                  "keep the jobs as files.")},
      {4, true, ""},   // a device without a status register
      {5, false, "the printer device /dev/no-such-printer of LPT5 does not exist (is the printer connected and on?)."},
      {6, true, ""},   // created by the batch file when the job comes
      {7, false, "the spool directory \\VELDRANE\\PRINTERS.CFG of LPT7 is not a directory."},
      {8, false, "the spool directory \\VELDRANE\\NO\\SUCH\\ of LPT8 does not exist and cannot be created."},
      {9, false, "\\VELDRANE\\PRINTERS.CFG does not name a printer for LPT9."},
  };
  for (const Case& c : cases) {
    const auto s = queryPrinterStatus(c.port);
    EXPECT_EQ(s.ready(), c.ready) << "LPT" << c.port;
    // Ties the two forms of the answer together: a port is ready for exactly one bit pattern, so
    // an extra or missing bit must make ready() false.
    EXPECT_EQ(s.ready(), s.bits == bits::Ready) << "LPT" << c.port;
    EXPECT_EQ(s.problem, c.problem) << "LPT" << c.port;
  }
}

TEST_F(PrinterStatusTest, PortsOutsideOneToNineAreNeverReady) {
  writeMap("LPT1=spool:\\VELDRANE\\\n");
  for (int port : {0, 10, -1, 255}) {
    const auto s = queryPrinterStatus(port);
    EXPECT_FALSE(s.ready()) << port;
    EXPECT_EQ(s.problem, "the printer port is set to " + std::to_string(port) +
                             "; set a port from 1 to 9 in the settings.");
  }
}

TEST_F(PrinterStatusTest, AMalformedMapIsReportedForEveryPort) {
  writeMap("LPT1=spool:\\VELDRANE\\\nLPT2:offline\n");
  for (int port : {1, 2}) {
    const auto s = queryPrinterStatus(port);
    EXPECT_FALSE(s.ready());
    EXPECT_EQ(s.problem, "\\VELDRANE\\PRINTERS.CFG line 2: expected LPTn=<target>, found 'LPT2:offline'.");
  }
}

TEST_F(PrinterStatusTest, AnEditedMapCountsAtTheNextQuery) {
  writeMap("LPT1=spool:\\VELDRANE\\\n");
  EXPECT_TRUE(queryPrinterStatus(1).ready());
  writeMap("LPT1=offline\n");
  EXPECT_FALSE(queryPrinterStatus(1).ready());
  writeMap("LPT1=spool:\\VELDRANE\\\n");
  EXPECT_TRUE(queryPrinterStatus(1).ready());
  fs::remove(install.root() / "VELDRANE" / "PRINTERS.CFG");
  // With no map the query falls back to these two devices, so the message can be expected only on
  // a machine that has neither.
  if (!fs::exists("/dev/usb/lp0") && !fs::exists("/dev/lp0")) {
    const auto s = queryPrinterStatus(1);
    EXPECT_FALSE(s.ready());
    EXPECT_EQ(s.problem, "no printer map \\VELDRANE\\PRINTERS.CFG and no printer device (/dev/usb/lp0, "
                         "/dev/lp0) for LPT1.");
  }
}

TEST_F(PrinterStatusTest, AnUnreachablePrintServiceIsNotReadyAndDoesNotHang) {
  // A scheduler socket that nobody listens on.
  const std::string socket = (install.root() / "no-cupsd.sock").string();
  ::setenv("CUPS_SERVER", socket.c_str(), 1);
  // setenv acts on the whole process, so each of the two queue tests sets its own socket path
  // before its first query.
  writeMap("LPT1=cups:Laser\n");
  const auto start = std::chrono::steady_clock::now();
  const auto first = queryPrinterStatus(1);
  EXPECT_FALSE(first.ready());
  // Later queries answer from the worker's latest result without waiting on the service.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(queryPrinterStatus(1).ready());
  // By now 101 queries have run, so even a wait of 50 ms in each would add up to 5.05 seconds and
  // fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const auto later = queryPrinterStatus(1);
  // Only this part is checked because the text around it may differ: it also occurs in the
  // provisional "no answer yet from the print queue" message.
  EXPECT_NE(later.problem.find("the print queue 'Laser' of LPT1"), std::string::npos) << later.problem;
}

TEST_F(PrinterStatusTest, AHungPrintServiceDoesNotHoldTheQuery) {
  // A scheduler socket that takes connections and never answers.
  const std::string path = (install.root() / "hung.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte less than the array is copied; addr was zeroed, so the last byte stays as the
  // terminator.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // listen is enough to let clients connect, since the kernel queues them. accept is never called,
  // so a client gets a connection but no reply.
  ASSERT_EQ(::listen(listener, 8), 0);
  ::setenv("CUPS_SERVER", path.c_str(), 1);
  writeMap("LPT1=cups:Stuck\nLPT2=spool:\\VELDRANE\\\n");
  const auto first = queryPrinterStatus(1);
  EXPECT_FALSE(first.ready());
  EXPECT_EQ(first.problem, "no answer yet from the print queue 'Stuck' of LPT1.");
  // The second query must give the same provisional text, which shows that it neither waited for
  // the worker nor took the silence for a final answer.
  EXPECT_EQ(queryPrinterStatus(1).problem, first.problem);
  // Other ports are answered as ever while the worker is stuck.
  EXPECT_TRUE(queryPrinterStatus(2).ready());
}

// A FIFO is refused without being opened: opening it would wait for a reader.
TEST_F(PrinterStatusTest, AFifoIsNoPrinterAndDoesNotHoldTheQuery) {
  const fs::path fifo = install.root() / "printer.fifo";
  // Mode 0600 lets the owner read and write the FIFO, so the refusal comes from its type and not
  // from its permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  writeMap("LPT1=" + fifo.string() + "\n");
  const auto s = queryPrinterStatus(1);
  EXPECT_FALSE(s.ready());
  EXPECT_NE(s.problem.find("is not a character device"), std::string::npos) << s.problem;
}

// A network printer's status comes from its answer to PJL INFO STATUS, asked by the worker.
TEST_F(PrinterStatusTest, ANetworkPrinterAnswersThroughPjl) {
  using talvorin::testing::PjlListener;
  PjlListener ready(PjlListener::statusAnswer("10001", "READY", true));
  PjlListener cover(PjlListener::statusAnswer("40021", "CLOSE TOP COVER", false));
  PjlListener paper(PjlListener::statusAnswer("41101", "LOAD LETTER", true));
  PjlListener silent("");
  // A port nobody listens on: taken from a listener that is gone again.
  int closedPort = 0;
  {
    PjlListener gone("");
    // The number has to be copied out inside the block, because the listener closes its socket at
    // the closing brace.
    closedPort = gone.port();
  }
  // Each piece ends with a newline, so the joined text gives one map line per port.
  auto at = [](int port) { return "socket:127.0.0.1:" + std::to_string(port) + "\n"; };
  writeMap("LPT1=" + at(ready.port()) + "LPT2=" + at(cover.port()) + "LPT3=" + at(paper.port()) +
           "LPT4=" + at(silent.port()) + "LPT5=" + at(closedPort));
  struct Case {
    int port;
    bool ready;
    std::uint8_t bits;
    const char* says;
  };
  // The status code counts as well as the ONLINE field: LPT3 answers ONLINE=TRUE with 41101 and is
  // still out of paper. LPT4 and LPT5 share the same bits and differ only in their text. The empty
  // text of LPT1 is found in any string, so that row rests on the ready and bits checks.
  const Case cases[] = {
      {1, true, bits::Ready, ""},
      {2, false, bits::NotBusy, "is off-line; its display says: CLOSE TOP COVER"},
      {3, false, bits::NotBusy | bits::Selected | bits::OutOfPaper, "is not ready; its display says: LOAD LETTER"},
      {4, false, bits::Absent, "did not answer the status request (PJL INFO STATUS) within 3 seconds."},
      {5, false, bits::Absent, "cannot reach the printer 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    // The first queries may come before the worker's first answer.
    talvorin::PrinterStatus s;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      s = queryPrinterStatus(c.port);
      // "no answer" marks the provisional text. The final text for LPT4 says "did not answer",
      // which does not contain it, so the loop ends there too. Rewording either message could
      // break this test.
      if (s.problem.find("no answer") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(s.ready(), c.ready) << "LPT" << c.port << ": " << s.problem;
    EXPECT_EQ(s.bits, c.bits) << "LPT" << c.port << ": " << s.problem;
    EXPECT_NE(s.problem.find(c.says), std::string::npos) << "LPT" << c.port << ": " << s.problem;
  }
  // Stops the test before [0] is read from an empty list; the listener adds an entry only once a
  // connection has ended.
  ASSERT_FALSE(ready.received().empty());
  EXPECT_EQ(ready.received()[0], "\x1b%-12345X@PJL\r\n@PJL INFO STATUS\r\n\x1b%-12345X");
}

// A printer's display text reaches the operator without its control bytes: a hostile one
// cannot clear the screen or set the terminal's title.
TEST_F(PrinterStatusTest, APrintersDisplayTextIsCleanedOfControlBytes) {
  using talvorin::testing::PjlListener;
  PjlListener hostile(PjlListener::statusAnswer("40021", "\x1b[2J\x1b" "c\x1b]0;owned\x07PAPER JAM", false));
  writeMap("LPT1=socket:127.0.0.1:" + std::to_string(hostile.port()) + "\n");
  talvorin::PrinterStatus s;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    s = queryPrinterStatus(1);
    if (s.problem.find("no answer") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_NE(s.problem.find("its display says: [2J c ]0;owned PAPER JAM"), std::string::npos) << s.problem;
  for (const char c : s.problem) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << s.problem;
}

// However often the status line asks, a network printer gets one connection every 2 seconds
// at most; a printer the map marks "nostatus" gets none and counts as ready, with a note.
TEST_F(PrinterStatusTest, ANetworkPrinterIsNotFloodedAndNoStatusMeansReady) {
  using talvorin::testing::PjlListener;
  PjlListener printer(PjlListener::statusAnswer("10001", "READY", true));
  PjlListener mute("");
  writeMap("LPT1=socket:127.0.0.1:" + std::to_string(printer.port()) + "\nLPT2=socket:127.0.0.1:" +
           std::to_string(mute.port()) + " nostatus\n");
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    queryPrinterStatus(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Over less than one refresh period: the first ask, and at most one more.
  printer.waitFor([](const PjlListener& p) { return !p.received().empty(); });
  EXPECT_LE(printer.received().size(), 2u);

  const talvorin::PrinterStatus s = queryPrinterStatus(2);
  EXPECT_TRUE(s.ready()) << s.problem;
  EXPECT_NE(talvorin::printerStatusNote(2).find("LPT2 answers no status query"), std::string::npos);
  EXPECT_EQ(talvorin::printerStatusNote(1), "");
  EXPECT_TRUE(mute.received().empty());
}

}  // namespace
