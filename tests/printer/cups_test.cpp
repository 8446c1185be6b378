// A real print scheduler on a private socket, with a raw queue whose backend appends every job
// to a file: the status of the queue as it is enabled, disabled and closed, and a job sent by
// the kit's batch file arriving byte for byte. Skipped where the scheduler cannot start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "printer/printer_status.hpp"
#include "printer/run_process.hpp"
#include "support/temp_install.hpp"

namespace fs = std::filesystem;
using talvorin::queryPrinterStatus;
using talvorin::testing::ProcessResult;
using talvorin::testing::runProcess;
using talvorin::testing::TempInstall;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Polls `done` until it holds or the deadline passes.
template <typename F>
bool waitFor(F done, std::chrono::milliseconds deadline = 10s) {
  // The steady clock keeps the deadline right when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last look counts a condition that came true during the final sleep.
  return done();
}

// Each test gets its own scheduler and queue under its temporary installation. SetUp skips the
// test when either cannot be had, and TearDown still runs then, so pid must tell at every point
// whether there is a child to stop.
class CupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/sbin/cupsd", X_OK) != 0) GTEST_SKIP() << "cupsd is not installed (package cups-daemon)";
    dir = install.root() / "cups";
    for (const char* d : {"spool", "tmp", "cache", "state", "log", "ppd", "out", "bin/backend", "bin/filter", "bin/daemon"})
      fs::create_directories(dir / d);
    // The scheduler may run the backend as another user, who must be able to create the output
    // file here and, through the permissions below, to pass through the installation's root.
    fs::permissions(dir / "out", fs::perms::all);
    fs::permissions(install.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    socket = (dir / "cups.sock").string();
    output = dir / "out" / "laser.prn";
    // Listening on the socket alone keeps this scheduler apart from one already running on the
    // machine, and asking for no authentication lets the tests manage the queue without a
    // password.
    TempInstall::write(dir / "cupsd.conf",
                       "Listen " + socket + "\nBrowsing No\nWebInterface No\nDefaultAuthType None\nLogLevel info\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // Spool, cache, state and logs all go below the test's own directory, and ServerBin makes the
    // scheduler look for its backends in bin.
    TempInstall::write(dir / "cups-files.conf",
                       "ServerRoot " + dir.string() + "\nServerBin " + (dir / "bin").string() +
                           "\nRequestRoot " + (dir / "spool").string() + "\nTempDir " + (dir / "tmp").string() +
                           "\nCacheDir " + (dir / "cache").string() + "\nStateDir " + (dir / "state").string() +
                           "\nErrorLog " + (dir / "log" / "error_log").string() + "\nAccessLog " +
                           (dir / "log" / "access_log").string() + "\nPageLog " +
                           (dir / "log" / "page_log").string() + "\nSandboxing Relaxed\n");
    // The backend: appends the job to the file its device address names.
    TempInstall::write(dir / "bin" / "backend" / "tofile",
                       "#!/bin/sh\n"
                       "[ $# -eq 0 ] && { echo 'direct tofile \"Unknown\" \"Append to a file\"'; exit 0; }\n"
                       "out=${DEVICE_URI#tofile:}\n"
                       "if [ -n \"$6\" ]; then cat -- \"$6\" >>\"$out\"; else cat >>\"$out\"; fi\n");
    // The script must be executable for the scheduler to run it; write permission stays with the
    // owner, since CUPS refuses programs that others may change.
    fs::permissions(dir / "bin" / "backend" / "tofile",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec);
    // With ServerBin moved, the scheduler looks for its helper here too, so the installed one is
    // linked in.
    fs::create_symlink("/usr/lib/cups/daemon/cups-exec", dir / "bin" / "daemon" / "cups-exec");

    // The -f option keeps cupsd in the foreground, so this pid remains the scheduler's own and can
    // be waited for and killed. If the exec fails, _exit ends the child without running the test
    // program's cleanup.
    pid = ::fork();
    if (pid == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir / "cupsd.conf").c_str(), "-s",
              (dir / "cups-files.conf").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setenv("CUPS_SERVER", socket.c_str(), 1);
    // The wait ends either way: when the scheduler answers, or when it has already exited, which
    // saves sitting out the ten seconds. Only pid tells the two apart afterwards.
    const bool up = waitFor([&] {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        // The child has been reaped, so its number may be reused and TearDown must not signal it.
        pid = -1;
        return true;
      }
      // The socket's file can exist before requests are answered, so lpstat has to succeed as
      // well.
      return fs::exists(socket) && run({"lpstat", "-r"}).status == 0;
    });
    if (!up || pid < 0) {
      const std::string log = TempInstall::read(dir / "log" / "error_log");
      GTEST_SKIP() << "the print scheduler could not start here; its log:\n" << log;
    }
    // The -E after the queue's name enables it and lets it accept jobs; the raw model passes the
    // data on unfiltered, which the byte comparison relies on.
    const ProcessResult added =
        run({"lpadmin", "-p", "Laser", "-E", "-v", "tofile:" + output.string(), "-m", "raw"});
    if (added.status != 0) GTEST_SKIP() << "cannot add a raw queue here: " << added.output;
  }

  void TearDown() override {
    // The guard matters: kill with -1 would signal every process the user may signal. Waiting
    // afterwards makes sure the scheduler is gone before its directory is removed.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }

  ProcessResult run(const std::vector<std::string>& argv) const {
    return runProcess(argv, install.root().string(), {"CUPS_SERVER=" + socket});
  }
  // The status after the scheduler's state changed: the query's worker asks again shortly.
  talvorin::PrinterStatus settledStatus(bool ready) const {
    // The result of the wait is ignored on purpose: after a timeout the caller gets the status as
    // it stands and its own expectation fails with it.
    waitFor([&] { return queryPrinterStatus(1).ready() == ready; });
    return queryPrinterStatus(1);
  }

  TempInstall install;
  fs::path dir;
  fs::path output;
  std::string socket;
  pid_t pid = -1;
};

TEST_F(CupsTest, QueueStatusFollowsTheScheduler) {
  // No queue named Nowhere is ever added, which gives LPT2 its missing queue.
  TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", "LPT1=cups:Laser\nLPT2=cups:Nowhere\n");
  EXPECT_TRUE(settledStatus(true).ready());

  ASSERT_EQ(run({"cupsdisable", "Laser"}).status, 0);
  auto s = settledStatus(false);
  EXPECT_FALSE(s.ready());
  EXPECT_EQ(s.problem, "the print queue 'Laser' of LPT1 is disabled (cupsenable starts it).");

  ASSERT_EQ(run({"cupsenable", "Laser"}).status, 0);
  // The queue must be seen ready again before it is closed; otherwise the next wait for "not
  // ready" could be met by the old disabled status.
  EXPECT_TRUE(settledStatus(true).ready());
  ASSERT_EQ(run({"cupsreject", "Laser"}).status, 0);
  s = settledStatus(false);
  EXPECT_EQ(s.problem, "the print queue 'Laser' of LPT1 does not accept jobs (cupsaccept opens it).");

  // Nothing about this queue changes during the test, so one query without waiting is enough.
  s = queryPrinterStatus(2);
  EXPECT_FALSE(s.ready());
  EXPECT_EQ(s.problem, "the print queue 'Nowhere' of LPT2 does not exist.");
}

TEST_F(CupsTest, KitJobArrivesByteForByte) {
  const fs::path kit = fs::path(TALVORIN_SOURCE_DIR) / "install" / "kit";
  fs::copy_file(kit / "LOADPCL.BAT", install.root() / "VELDRANE" / "LOADPCL.BAT");
  TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", "LPT1=cups:Laser\n");
  const std::string copies = "\r\r\x1b&l2X \r\n\r\r\r"s;
  const std::string page = "\x1b" "E\x1b&l0O\x1b*p300x300YJane Doe\r\n\0\xff\x0c"s;
  const std::string verse = "\x1b*p100x900YThe Lord Is My Shepherd\r\n\x0c"s;
  TempInstall::write(install.data() / "COPIES.TXT", copies);
  TempInstall::write(install.data() / "PCLPRINT.TXT", page);
  TempInstall::write(install.data() / "PCLVERSE.TXT", verse);

  const ProcessResult r = run({"sh", (install.root() / "VELDRANE" / "LOADPCL.BAT").string(), "1"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string expected = "\x1b&l0O\x1b&l0L\x1b&l0C" + copies + page + verse + "\x1b" "E";
  ASSERT_TRUE(waitFor([&] { return fs::exists(output) && fs::file_size(output) >= expected.size(); }))
      << TempInstall::read(dir / "log" / "error_log");
  EXPECT_TRUE(TempInstall::read(output) == expected);
}

// A queue that refuses jobs is a failure with the scheduler's reason, never "sent".
TEST_F(CupsTest, AQueueThatRefusesTheJobIsAFailure) {
  const fs::path kit = fs::path(TALVORIN_SOURCE_DIR) / "install" / "kit";
  fs::copy_file(kit / "LOADPCL.BAT", install.root() / "VELDRANE" / "LOADPCL.BAT");
  TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", "LPT1=cups:Laser\nLPT2=cups:Nowhere\n");
  for (const char* f : {"COPIES.TXT", "PCLPRINT.TXT", "PCLVERSE.TXT"}) TempInstall::write(install.data() / f, "x");
  ASSERT_EQ(run({"cupsreject", "Laser"}).status, 0);
  ProcessResult r = run({"sh", (install.root() / "VELDRANE" / "LOADPCL.BAT").string(), "1"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("the print queue 'Laser' of LPT1 did not take the job"), std::string::npos) << r.output;
  r = run({"sh", (install.root() / "VELDRANE" / "LOADPCL.BAT").string(), "2"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("'Nowhere' of LPT2 did not take the job"), std::string::npos) << r.output;
}

}  // namespace
