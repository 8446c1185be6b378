// The kit's batch files and the sender they run, as the program runs them: from another
// directory, with the port as their only argument, against a temporary installation. What
// reaches the printer is compared with fixed expected streams.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "printer/hostile_printer.hpp"
#include "printer/pjl_listener.hpp"
#include "printer/printer_map.hpp"
#include "printer/sender.hpp"
#include "printer/run_process.hpp"
#include "support/temp_install.hpp"

namespace fs = std::filesystem;
using talvorin::testing::HostilePrinter;
using talvorin::testing::ProcessResult;
using talvorin::testing::runProcess;
using talvorin::testing::TempDir;
using talvorin::testing::TempInstall;

namespace {

using namespace std::string_literals;

const std::string kCopies = "\r\r\x1b&l3X \r\n\r\r\r"s;
const std::string kPage = "\x1b" "E\x1b&l0O page\r\n\0\xff"s;
const std::string kVerse = "\x1b&a120H verse line\r\n\x0c";
// What the kit sends for the three files: set-up (portrait, no perforation skip, line
// spacing 0), the files, reset.
const std::string kSetUp = "\x1b&l0O\x1b&l0L\x1b&l0C";
const std::string kSent = kSetUp + kCopies + kPage + kVerse + "\x1b" "E";

const std::string kSpoolMap = "LPT1=spool:\\VELDRANE\\SPOOL\\\n";

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path kit = fs::path(TALVORIN_SOURCE_DIR) / "install" / "kit";
    for (const char* f : {"LOADPCL.BAT", "CLEARPRT.BAT"}) fs::copy_file(kit / f, veldrane() / f);
    writeJobs();
  }

  fs::path veldrane() const { return install.root() / "VELDRANE"; }
  fs::path spool() const { return veldrane() / "SPOOL"; }
  void writeMap(const std::string& text) const { TempInstall::write(veldrane() / "PRINTERS.CFG", text); }
  void writeJobs() const {
    TempInstall::write(install.data() / "COPIES.TXT", kCopies);
    TempInstall::write(install.data() / "PCLPRINT.TXT", kPage);
    TempInstall::write(install.data() / "PCLVERSE.TXT", kVerse);
  }

  // Runs a kit script from the system's temporary directory, not from the drive root.
  ProcessResult run(const std::string& script, const std::string& port,
                    std::vector<std::string> env = {}) const {
    env.push_back("TALVORIN_SEND=" TALVORIN_SENDER);
    return runProcess({"sh", (veldrane() / script).string(), port}, fs::temp_directory_path().string(), env);
  }

  std::vector<std::string> spooled() const {
    std::vector<std::string> names;
    if (!fs::exists(spool())) return names;
    for (const auto& e : fs::directory_iterator(spool())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempInstall install;
};

TEST_F(KitTest, SpoolsTheThreeFilesAsOneNumberedJobAndNeverOverwrites) {
  writeMap("LPT1=spool:\\VELDRANE\\SPOOL\\\n");
  ProcessResult first = run("LOADPCL.BAT", "1");
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(spooled(), std::vector<std::string>{"JOB00001.PCL"});
  EXPECT_FALSE(fs::exists(install.data() / "LOADPCL.ERR"));
  EXPECT_EQ(TempInstall::read(spool() / "JOB00001.PCL"), kSent);

  TempInstall::write(install.data() / "COPIES.TXT", "\r\r\x1b&l12X\r\n\r\r\r");
  ProcessResult second = run("LOADPCL.BAT", "1");
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(spooled(), (std::vector<std::string>{"JOB00001.PCL", "JOB00002.PCL"}));
  EXPECT_EQ(TempInstall::read(spool() / "JOB00001.PCL"), kSent);
  EXPECT_EQ(TempInstall::read(spool() / "JOB00002.PCL"), kSetUp + "\r\r\x1b&l12X\r\n\r\r\r" + kPage + kVerse + "\x1b" "E");
}

TEST_F(KitTest, NumbersFollowTheHighestJobAlreadyThere) {
  fs::create_directories(spool());
  TempInstall::write(spool() / "JOB00007.PCL", "earlier");
  writeMap("LPT1=spool:\\VELDRANE\\SPOOL\\\n");
  ASSERT_EQ(run("LOADPCL.BAT", "1").status, 0);
  EXPECT_EQ(spooled(), (std::vector<std::string>{"JOB00007.PCL", "JOB00008.PCL"}));
  EXPECT_EQ(TempInstall::read(spool() / "JOB00007.PCL"), "earlier");
}

// A terminal pair stands for a printer device: a character device whose other end the test
// reads (or leaves unread, for a printer that stops taking data).
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    path_ = ::ptsname(master_);
    // The slave end stays open, raw, so the bytes pass as they are.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  ~Pty() {
    ::close(slave_);
    ::close(master_);
  }
  const std::string& path() const { return path_; }
  // Reads from the master end until `size` bytes came or ten seconds passed.
  std::string read(std::size_t size) const {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
};

TEST_F(KitTest, SendsToADeviceTarget) {
  Pty printer;
  writeMap("LPT2=" + printer.path() + "\n");
  std::string got;
  std::thread reader([&] { got = printer.read(kSent.size()); });
  ProcessResult r = run("LOADPCL.BAT", "2");
  reader.join();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(got == kSent);
}

// A device that stops taking data ends the run after the time-out, saying how much it took.
TEST_F(KitTest, ADeviceThatTakesNothingTimesOut) {
  Pty printer;  // never read: its buffer fills
  TempInstall::write(install.data() / "PCLPRINT.TXT", std::string(1 << 20, 'x'));
  writeMap("LPT1=" + printer.path() + "\n");
  ProcessResult r = run("LOADPCL.BAT", "1", {"LOADPCL_TIMEOUT=1", "PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("and then nothing for 1 seconds"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" of " + talvorin::groupedBytes(kSent.size() - kPage.size() + (1 << 20)) + " bytes"),
            std::string::npos) << r.output;
}

// A network printer's raw port gets the job as one connection, byte for byte.
TEST_F(KitTest, SendsToANetworkPrinter) {
  talvorin::testing::PjlListener printer("");
  writeMap("LPT1=socket:127.0.0.1:" + std::to_string(printer.port()) + "\n");
  ProcessResult r = run("LOADPCL.BAT", "1");
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(printer.waitFor([](const auto& p) { return !p.received().empty(); }));
  EXPECT_TRUE(printer.received()[0] == kSent);
}

TEST_F(KitTest, ReadsTheMapByTheProgramsRules) {
  // Comments, blank lines, CR LF ends, blanks around key and target, keywords in any case.
  const std::string map =
      "# printers\r\n"
      "\r\n"
      "  lpt1 =  OFFLINE \r\n"
      "\tLpt3=Spool:\\VELDRANE\\OUT\\\t\r\n";
  writeMap(map);
  ASSERT_TRUE(talvorin::parsePrinterMap(map).usable());
  ProcessResult r = run("LOADPCL.BAT", "3");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(TempInstall::read(veldrane() / "OUT" / "JOB00001.PCL"), kSent);
}

// The set-up's orientation is the page job's first text's: the first ESC &l<d>O with d from 0
// to 3, portrait when there is none.
TEST_F(KitTest, TheSetUpTakesThePageJobsFirstOrientationAsTheProgramDoes) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string page;
    char orientation;
  };
  const std::vector<Case> cases = {
      {"portrait", kPage, '0'},
      {"landscape", "\r\r\x1b&l12X\r\n\r\x1b&l1O\x1b*t300R\x1b&l1O text"s, '1'},
      {"no orientation", "text\r\n\f"s, '0'},
      {"an invalid one first", "\x1b&l10O\x1b&l4O\x1b&l3O\x1b&l0O"s, '3'},
      {"binary bytes before it", "\0\xff\x1b\x1b&l\x1b&l1O"s, '1'},
  };
  writeMap(kSpoolMap);
  for (const Case& c : cases) {
    TempInstall::write(install.data() / "PCLPRINT.TXT", c.page);
    fs::remove_all(spool());
    ProcessResult r = run("LOADPCL.BAT", "1");
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
    EXPECT_EQ(TempInstall::read(spool() / "JOB00001.PCL"),
              "\x1b&l"s + c.orientation + "O\x1b&l0L\x1b&l0C" + kCopies + c.page + kVerse + "\x1b" "E")
        << c.name;
  }
}

TEST_F(KitTest, ClearSendsAResetTheSameWay) {
  writeMap("LPT1=spool:\\VELDRANE\\SPOOL\\\n");
  ProcessResult r = run("CLEARPRT.BAT", "1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(TempInstall::read(spool() / "JOB00001.PCL"), "\x1b" "E");
}

// Every fault ends with a message naming the cause, a non-zero status and nothing sent.
struct FaultCase {
  const char* name;
  std::string map;       // empty: no map file
  std::string port;
  const char* missing;   // job file to remove, or nullptr
  int status;
  const char* message;   // part of the output
  friend std::ostream& operator<<(std::ostream& os, const FaultCase& c) {
    return os << c.name << " (port '" << c.port << "', map '" << c.map << "')";
  }
};

// The map's own faults are named with their line number.
bool namesALine(const FaultCase& c) { return std::string(c.message).find("line ") == 0; }

class KitFaultTest : public KitTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(KitFaultTest, SendsNothing) {
  const FaultCase& c = GetParam();
  if (!c.map.empty()) writeMap(c.map);
  if (c.missing) fs::remove(install.data() / c.missing);
  ProcessResult r = run("LOADPCL.BAT", c.port);
  EXPECT_EQ(r.status, c.status) << r.output;
  EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  EXPECT_TRUE(spooled().empty());
  // The reason is kept for the program, which shows it once it has the terminal back.
  EXPECT_NE(TempInstall::read(install.data() / "LOADPCL.ERR").find(c.message), std::string::npos);
  // A malformed map is detected by the program's own reader too.
  if (namesALine(c)) {
    EXPECT_FALSE(talvorin::parsePrinterMap(c.map).usable());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, KitFaultTest,
    ::testing::Values(
        FaultCase{"MissingVerseJob", kSpoolMap, "1", "PCLVERSE.TXT", 1, "PCLVERSE.TXT is missing"},
        FaultCase{"MissingCopies", kSpoolMap, "1", "COPIES.TXT", 1, "COPIES.TXT is missing"},
        FaultCase{"Offline", "LPT1=offline\n", "1", nullptr, 1, "'offline'"},
        FaultCase{"PortNotInMap", kSpoolMap, "2", nullptr, 1, "does not name a printer for LPT2"},
        FaultCase{"MissingDevice", "LPT1=/dev/no-such-printer\n", "1", nullptr, 1,
                  "does not exist"},
        FaultCase{"NotALine", "# ok\nLPT1 spool:\\VELDRANE\\SPOOL\\\n", "1", nullptr, 1, "line 2: expected"},
        FaultCase{"NotAPort", "LPT0=offline\n" + kSpoolMap, "1", nullptr, 1, "line 1: 'LPT0' is not"},
        FaultCase{"SecondSetting", kSpoolMap + kSpoolMap, "1", nullptr, 1, "line 2: LPT1 is set a second"},
        FaultCase{"UnknownTarget", "LPT1=laser\n", "1", nullptr, 1, "line 1: unknown printer target"},
        FaultCase{"EmptyQueue", "LPT1=cups:\n", "1", nullptr, 1, "line 1: 'cups:' needs a queue name"},
        FaultCase{"MalformedLineElsewhere", kSpoolMap + "LPT2=\n", "1", nullptr, 1, "line 2: no printer target"},
        FaultCase{"PlainFile", "LPT1=/etc/hostname\n", "1", nullptr, 1, "is not a character device"},
        FaultCase{"NulInAPath", std::string("LPT1=spool:\\VELDRANE\\A") + '\0' + "\\B\n", "1", nullptr, 1,
                  "line 1: the line holds a control byte"},
        FaultCase{"EscapeInAComment", "# \x1b[2J\n" + kSpoolMap, "1", nullptr, 1, "line 1: the line holds a control byte"},
        FaultCase{"SocketShellWord", "LPT1=socket:laser;touch PWNED\n", "1", nullptr, 1, "line 1: 'socket:' needs a host"},
        FaultCase{"SocketPortTooHigh", "LPT1=socket:laser:70000\n", "1", nullptr, 1, "line 1: 'socket:' needs a host"},
        FaultCase{"SocketNobodyListens", "LPT1=socket:127.0.0.1:1\n", "1", nullptr, 1, "cannot connect to the network printer"},
        FaultCase{"SpoolOutsideTheInstallation", "LPT1=spool:\\VELDRANE\\..\\..\\OUT\\\n", "1", nullptr, 1,
                  "is outside the installation"},
        FaultCase{"PortZero", kSpoolMap, "0", nullptr, 2, "from 1 to 9"},
        FaultCase{"PortNotANumber", kSpoolMap, "1;touch x", nullptr, 2, "from 1 to 9"}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

TEST_F(KitTest, AFifoIsNoPrinterAndHoldsNothing) {
  const fs::path fifo = install.root() / "printer.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  writeMap("LPT1=" + fifo.string() + "\n");
  ProcessResult r = run("LOADPCL.BAT", "1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("is not a character device"), std::string::npos) << r.output;
}

TEST_F(KitTest, SpoolDirectoryThatIsNotWritableGetsNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: every directory is writable";
  writeMap(kSpoolMap);
  fs::create_directories(spool());
  fs::permissions(spool(), fs::perms::owner_read | fs::perms::owner_exec);
  ProcessResult r = run("LOADPCL.BAT", "1");
  fs::permissions(spool(), fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("not writable"), std::string::npos) << r.output;
  EXPECT_TRUE(spooled().empty());
}

// Through a printer that resets, stalls or says nothing, the sender never reports a job sent
// that the printer did not take whole, and says how much it took.
TEST_F(KitTest, APrinterThatResetsAfterFourKilobytesIsAFailureNamingWhatItTook) {
  const std::string big(2 << 20, 'x');
  TempInstall::write(install.data() / "PCLPRINT.TXT", big);
  HostilePrinter printer(HostilePrinter::Kind::ResetAfter, 4096);
  writeMap("LPT1=socket:127.0.0.1:" + std::to_string(printer.port()) + "\n");
  ProcessResult r = run("LOADPCL.BAT", "1", {"LOADPCL_TIMEOUT=10"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("broke the connection after it took"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" of " + talvorin::groupedBytes(kSent.size() - kPage.size() + big.size()) + " bytes"),
            std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("sent to"), std::string::npos) << r.output;
  EXPECT_NE(TempInstall::read(install.data() / "LOADPCL.ERR").find("broke the connection"), std::string::npos);
}

TEST_F(KitTest, APrinterThatStopsReadingFailsAfterTheTimeLimitWithWhatItTook) {
  TempInstall::write(install.data() / "PCLPRINT.TXT", std::string(24 << 20, 'x'));
  HostilePrinter printer(HostilePrinter::Kind::StopReading);
  writeMap("LPT1=socket:127.0.0.1:" + std::to_string(printer.port()) + "\n");
  ProcessResult r = run("LOADPCL.BAT", "1", {"LOADPCL_TIMEOUT=1"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("and then nothing for 1 seconds"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("nothing was sent"), std::string::npos) << "it took the first bytes: " << r.output;
}

TEST_F(KitTest, APjlPrinterReportsThePagesItPrinted) {
  HostilePrinter printer(HostilePrinter::Kind::ReportPages, 0, 2);
  writeMap("LPT1=socket:127.0.0.1:" + std::to_string(printer.port()) + " pjl\n");
  ProcessResult r = run("LOADPCL.BAT", "1", {"LOADPCL_CONFIRM=10"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("The printer reports 2 pages printed."), std::string::npos) << r.output;
  const std::string got = printer.received();
  EXPECT_EQ(got.substr(0, 9), "\x1b%-12345X");
  EXPECT_NE(got.find("@PJL USTATUS JOB=ON\r\n@PJL JOB NAME=\"TALVORIN-"), std::string::npos);
  EXPECT_NE(got.find("@PJL ENTER LANGUAGE=PCL\r\n" + kSent + "\x1b%-12345X@PJL EOJ NAME=\"TALVORIN-"), std::string::npos);
}

TEST_F(KitTest, APjlPrinterThatNeverReportsIsSentButNotConfirmed) {
  HostilePrinter printer(HostilePrinter::Kind::NeverReport);
  writeMap("LPT1=socket:127.0.0.1:" + std::to_string(printer.port()) + " PJL\n");
  ProcessResult r = run("LOADPCL.BAT", "1", {"LOADPCL_CONFIRM=1"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("did not confirm"), std::string::npos) << r.output;
}

// The program reads the sender's status channel: progress, and the end with what was taken.
TEST_F(KitTest, TheStatusChannelEndsWithTheOutcome) {
  writeMap(kSpoolMap);
  const fs::path status = install.root() / "status";
  ProcessResult r = runProcess({"sh", "-c", "exec 3>\"$0\"; exec sh \"$1\" 1", status.string(), (veldrane() / "LOADPCL.BAT").string()},
                               fs::temp_directory_path().string(), {"TALVORIN_STATUS_FD=3", "TALVORIN_SEND=" TALVORIN_SENDER});
  ASSERT_EQ(r.status, 0) << r.output;
  talvorin::SendStatusReader reader;
  reader.feed(TempInstall::read(status));
  ASSERT_TRUE(reader.ended());
  EXPECT_EQ(reader.report().outcome, talvorin::SendOutcome::Sent);
  EXPECT_EQ(reader.report().total, kSent.size());
  EXPECT_EQ(reader.report().taken, kSent.size());
  EXPECT_EQ(reader.report().where, "LPT1 (VELDRANE/SPOOL/JOB00001.PCL)");
}

// A stop (the program's Ctrl+Esc) ends the send at once and says what the printer had taken.
TEST_F(KitTest, AStoppedSendSaysWhatThePrinterTook) {
  TempInstall::write(install.data() / "PCLPRINT.TXT", std::string(24 << 20, 'x'));
  HostilePrinter printer(HostilePrinter::Kind::StopReading);
  writeMap("LPT1=socket:127.0.0.1:" + std::to_string(printer.port()) + "\n");
  const fs::path status = install.root() / "status";
  TempInstall::write(status, "");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 2);
    ::dup2(out[1], 1);
    const int fd = ::open(status.c_str(), O_WRONLY);
    ::dup2(fd, 3);
    ::setenv("TALVORIN_STATUS_FD", "3", 1);
    ::setenv("TALVORIN_SEND", TALVORIN_SENDER, 1);
    ::setenv("LOADPCL_TIMEOUT", "60", 1);
    ::execlp("sh", "sh", (veldrane() / "LOADPCL.BAT").c_str(), "1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // Stopped once it has taken something.
  talvorin::SendStatusReader reader;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reader.report().taken == 0 && std::chrono::steady_clock::now() < deadline) {
    reader = {};
    reader.feed(TempInstall::read(status));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGTERM);
  int st = 0;
  ::waitpid(pid, &st, 0);
  std::string output;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << output;
  EXPECT_NE(output.find("was stopped; the printer took "), std::string::npos) << output;
  reader = {};
  reader.feed(TempInstall::read(status));
  ASSERT_TRUE(reader.ended());
  EXPECT_EQ(reader.report().outcome, talvorin::SendOutcome::Stopped);
  EXPECT_GT(reader.report().taken, 0u);
}

TEST_F(KitTest, ASpoolDirectoryBehindASymbolicLinkIsRefused) {
  TempDir elsewhere;
  fs::create_symlink(elsewhere.root(), spool());
  writeMap(kSpoolMap);
  ProcessResult r = run("LOADPCL.BAT", "1");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("symbolic link"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::is_empty(elsewhere.root()));
}

TEST_F(KitTest, ASpoolDirectoryMayBeAnAbsolutePath) {
  TempDir elsewhere;
  writeMap("LPT1=spool:" + (elsewhere.root() / "JOBS").string() + "\n");
  ProcessResult r = run("LOADPCL.BAT", "1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(TempInstall::read(elsewhere.root() / "JOBS" / "JOB00001.PCL"), kSent);
}

TEST_F(KitTest, AMissingSenderIsNamed) {
  writeMap(kSpoolMap);
  ProcessResult r = runProcess({"sh", (veldrane() / "LOADPCL.BAT").string(), "1"}, fs::temp_directory_path().string(),
                               {"TALVORIN_SEND=/nonexistent/talvorin-send"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("is not installed"), std::string::npos) << r.output;
  EXPECT_NE(TempInstall::read(install.data() / "LOADPCL.ERR").find("is not installed"), std::string::npos);
}

}  // namespace
