// Print runs that meet another run, a kill, a full disk or a lost database connection: the
// spool gets a whole job or nothing, the last run stays whole (or becomes the new one whole),
// and a reprint sends a whole earlier job or refuses.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/paths.hpp"
#include "jobs/last_run.hpp"
#include "printrun/preview_print.hpp"
#include "preview/tool_error.hpp"
#include "printer/job_stream.hpp"
#include "records/store_factory.hpp"
#include "setup/handoff.hpp"
#include "shell/globals.hpp"
#include "support/forwarding_store.hpp"
#include "support/temp_install.hpp"
#include "textfiles/run_lock.hpp"
#include "veldata/installation.hpp"
#include "support/demo_install.hpp"

namespace talvorin::preview {
namespace {

namespace fs = std::filesystem;
using talvorin::testing::TempInstall;
using talvorin::testing::DemoPicks;
using talvorin::testing::demoPicks;

// What a scripted run did: sent (or wrote) its job, or the message of the ToolError it threw.
struct Outcome {
  bool ok = false;
  std::string message;
};

Outcome tryPrint(const fs::path& dir, const PrintChoice& c) {
  try {
    return {true, scriptedPrint(dir, c).message};
  } catch (const ToolError& e) {
    return {false, e.what()};
  }
}

// A demo installation with one whole run (job A) already sent; job B is another person's run
// with another verse and number of copies.
class RunSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ostringstream log;
    veldata::demoInstallation(dir(), log);
    const DemoPicks picks = demoPicks(dir());
    a_ = {picks.formOfType.at('A'), picks.verse, picks.person, "3", true};
    b_ = a_;
    b_.copies = "7";
    const Outcome first = run(a_);
    ASSERT_TRUE(first.ok) << first.message;
    jobA_ = spooled(1);
    ASSERT_FALSE(jobA_.empty());
    files_ = lastRunFiles();
    ASSERT_TRUE(runStream(TempInstall::read(data() / "COPIES.TXT"), TempInstall::read(data() / "PCLPRINT.TXT"),
                          TempInstall::read(data() / "PCLVERSE.TXT")) == jobA_);
  }
  void TearDown() override { setStoreWrapper({}); }

  fs::path dir() const { return temp_.root() / "demo"; }
  fs::path data() const { return dir() / "VELDRANE" / "DATA"; }
  fs::path spool() const { return dir() / "VELDRANE" / "SPOOL"; }
  std::string spooled(int n) const {
    char name[16];
    std::snprintf(name, sizeof name, "JOB%05d.PCL", n);
    return fs::exists(spool() / name) ? TempInstall::read(spool() / name) : std::string();
  }
  int spooledJobs() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(spool())) n += e.path().filename().string().starts_with("JOB");
    return n;
  }
  std::string lastRunFiles() const {
    return TempInstall::read(data() / "COPIES.TXT") + TempInstall::read(data() / "PCLPRINT.TXT") +
           TempInstall::read(data() / "PCLVERSE.TXT");
  }
  Outcome run(const PrintChoice& c) { return tryPrint(dir(), c); }

  // F5 and Y: the hand-off's reprint in this installation.
  HandoffResult reprint() {
    openUnattended(dir(), true);
    // The reprint of the last run as it is, without the copies of this program's Pages step.
    fs::remove(hostPath(pendingCopiesFile()));
    GLO.Reprint = "Y";
    PRNTCOPY();
    closeAllFiles();
    return lastHandoff();
  }

  // The job B sends, made in a copy of this installation.
  std::string jobB() {
    TempInstall other;
    fs::copy(dir(), other.root() / "demo", fs::copy_options::recursive);
    EXPECT_TRUE(tryPrint(other.root() / "demo", b_).ok);
    return TempInstall::read(other.root() / "demo" / "VELDRANE" / "SPOOL" / "JOB00002.PCL");
  }

  TempInstall temp_;
  PrintChoice a_, b_;
  std::string jobA_, files_;
};

TEST_F(RunSafety, ARunThatFindsAnotherInProgressSaysWhoAndChangesNothing) {
  RunLock other;
  ASSERT_TRUE(other.acquire());
  FailingEnv instant([](const EnvOp&, std::size_t&) { return 0; });
  instant.useVirtualClock();
  ScopedEnv use(instant);
  for (const bool send : {true, false}) {
    PrintChoice c = b_;
    c.send = send;
    const Outcome r = run(c);
    EXPECT_FALSE(r.ok) << send;
    EXPECT_NE(r.message.find("Another Print Run Is In Progress (" + thisRunHolder() + ")"), std::string::npos)
        << r.message;
    EXPECT_TRUE(lastRunFiles() == files_) << send;
    EXPECT_EQ(spooledJobs(), 1) << send;
  }
  // A reprint waits for the same lock and keeps its request.
  openUnattended(dir(), true);
  GLO.Reprint = "Y";
  PRNTCOPY();
  EXPECT_EQ(lastHandoff().outcome, HandoffOutcome::Busy);
  EXPECT_EQ(GLO.Reprint, "Y");
  closeAllFiles();
  EXPECT_EQ(spooledJobs(), 1);
  other.release();
  EXPECT_EQ(reprint().outcome, HandoffOutcome::Sent);
  EXPECT_TRUE(spooled(2) == jobA_) << "the reprint is not the earlier job";
}

TEST_F(RunSafety, TheLockGoesWithAHolderThatIsKilled) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RunLock lock;
    const char ok = lock.acquire() ? 'y' : 'n';
    [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  FailingEnv instant([](const EnvOp&, std::size_t&) { return 0; });
  instant.useVirtualClock();
  {
    ScopedEnv use(instant);
    RunLock lock;
    EXPECT_FALSE(lock.acquire());
    EXPECT_EQ(lock.holder().substr(0, lock.holder().find(", process")), std::string(program_invocation_short_name));
    EXPECT_NE(lock.holder().find("process " + std::to_string(child) + " on "), std::string::npos) << lock.holder();
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  RunLock lock;
  EXPECT_TRUE(lock.acquire(0));
}

// The lock holds on the data folder too: deleting its file under a run lets no second run start.
TEST_F(RunSafety, DeletingTheLockFileDoesNotLetASecondRunStart) {
  RunLock first;
  ASSERT_TRUE(first.acquire(0)) << first.busyMessage();
  fs::remove(hostPath("\\VELDRANE\\DATA\\RUNLOCK.TXT"));
  RunLock second;
  EXPECT_FALSE(second.acquire(0));
  EXPECT_EQ(second.error(), "");
  first.release();
  EXPECT_TRUE(second.acquire(0)) << second.busyMessage();
}

// A link planted as the lock file is refused with a word on what to do; its target keeps its bytes.
TEST_F(RunSafety, ALinkPlantedAsTheLockFileIsNotWrittenThrough) {
  const fs::path lockFile = hostPath("\\VELDRANE\\DATA\\RUNLOCK.TXT");
  const fs::path target = temp_.root() / "precious.txt";
  TempInstall::write(target, "keep me\n");
  fs::remove(lockFile);
  fs::create_symlink(target, lockFile);
  RunLock lock;
  EXPECT_FALSE(lock.acquire(0));
  EXPECT_NE(lock.busyMessage().find("RUNLOCK.TXT: is a symbolic link"), std::string::npos) << lock.busyMessage();
  EXPECT_EQ(TempInstall::read(target), "keep me\n");
}

// Runs started together in separate processes: each spooled job is one whole run, never a
// mixture of two, and every run either sent its job or said another run was in progress.
TEST_F(RunSafety, RunsStartedTogetherSpoolOnlyWholeJobs) {
  const std::string a = jobA_, b = jobB();
  ASSERT_FALSE(b.empty());
  ASSERT_NE(a, b);
  std::vector<pid_t> children;
  for (int i = 0; i < 6; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const Outcome r = tryPrint(dir(), i % 2 == 0 ? a_ : b_);
      std::_Exit(r.ok ? 0 : r.message.find("Another Print Run Is In Progress") != std::string::npos ? 3 : 1);
    }
    children.push_back(child);
  }
  int sent = 0;
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3) << WEXITSTATUS(status);
    sent += WEXITSTATUS(status) == 0;
  }
  EXPECT_EQ(spooledJobs(), 1 + sent);
  for (int n = 2; n <= 1 + sent; ++n) {
    const std::string job = spooled(n);
    EXPECT_TRUE(job == a || job == b) << "job " << n << " is not one whole run";
  }
  const std::string last = runStream(TempInstall::read(data() / "COPIES.TXT"), TempInstall::read(data() / "PCLPRINT.TXT"),
                                     TempInstall::read(data() / "PCLVERSE.TXT"));
  EXPECT_TRUE(last == a || last == b) << "the last run is not one whole run";
}

// A moment of a run: the `nth` operation of a kind on a file whose host path ends with `file`.
struct Moment {
  const char* name;
  EnvOp::Kind kind;
  const char* file;
  int nth;
  bool committed;  // the completion record of the new run was written before the moment
};

const Moment kMoments[] = {
    {"page job created", EnvOp::Open, "PCLPRINT.NEW", 1, false},
    {"page job half written", EnvOp::Write, "PCLPRINT.NEW", 3, false},
    {"verse job half written", EnvOp::Write, "PCLVERSE.NEW", 3, false},
    {"verse job created", EnvOp::Open, "PCLVERSE.NEW", 1, false},
    {"copies staged", EnvOp::Open, "COPIES.NEW", 1, false},
    {"record staged", EnvOp::Open, "LASTRUN.NEW", 1, false},
    {"record half written", EnvOp::Write, "LASTRUN.NEW", 1, false},
    {"copies in place", EnvOp::Rename, "COPIES.NEW", 1, true},
    {"page job in place", EnvOp::Rename, "PCLPRINT.NEW", 1, true},
    {"verse job in place", EnvOp::Rename, "PCLVERSE.NEW", 1, true},
    {"record in place", EnvOp::Rename, "LASTRUN.NEW", 1, true},
};

TEST_F(RunSafety, AKillAtAnyMomentLeavesAWholeRunAndSendsNothing) {
  const std::string b = jobB();
  const fs::path original = temp_.root() / "after-A";
  fs::copy(dir(), original, fs::copy_options::recursive);
  for (const Moment& m : kMoments) {
    SCOPED_TRACE(m.name);
    fs::remove_all(dir());
    fs::copy(original, dir(), fs::copy_options::recursive);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int seen = 0;
      FailingEnv killer([&](const EnvOp& op, std::size_t&) {
        if (op.kind == m.kind && op.path.ends_with(m.file) && ++seen == m.nth) ::raise(SIGKILL);
        return 0;
      });
      ScopedEnv use(killer);
      tryPrint(dir(), b_);
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the moment never came";
    EXPECT_EQ(spooledJobs(), 1) << "nothing reaches the spool";
    const HandoffResult again = reprint();
    ASSERT_EQ(again.outcome, HandoffOutcome::Sent) << again.message;
    // Before its record was written the new run never was; after, it is finished whole.
    EXPECT_TRUE(spooled(2) == (m.committed ? b : jobA_)) << "the reprint is not the whole "
                                                         << (m.committed ? "new" : "earlier") << " job";
  }
}

TEST_F(RunSafety, AFullDiskAtAnyFileLeavesTheLastRunAndSendsNothing) {
  for (const char* file : {"PCLPRINT.NEW", "PCLVERSE.NEW", "COPIES.NEW", "LASTRUN.NEW"}) {
    for (const std::size_t fitted : {std::size_t{0}, std::size_t{5}}) {
      SCOPED_TRACE(std::string(file) + " after " + std::to_string(fitted) + " bytes");
      FailingEnv full(FailingEnv::fullDiskAt(file, fitted));
      {
        ScopedEnv use(full);
        EXPECT_FALSE(run(b_).ok);
      }
      EXPECT_EQ(spooledJobs(), 1);
      EXPECT_TRUE(lastRunFiles() == files_) << "the last run changed";
      EXPECT_FALSE(fs::exists(data() / "PCLPRINT.NEW"));
      EXPECT_FALSE(fs::exists(data() / "LASTRUN.NEW"));
      EXPECT_EQ(lastRunState(), LastRunState::Finished);
    }
  }
  ASSERT_EQ(reprint().outcome, HandoffOutcome::Sent);
  EXPECT_TRUE(spooled(2) == jobA_) << "the reprint is not the earlier job";
}

// A calibration sheet sends its own files in the last run's place and puts them back after;
// a program killed in between leaves them aside, and the next run puts them back first.
TEST_F(RunSafety, TheLastRunPutAsideForACalibrationComesBack) {
  for (const char* name : {"COPIES.TXT", "PCLPRINT.TXT", "PCLVERSE.TXT"}) {
    fs::rename(data() / name, data() / (std::string(name) + ".SAV"));
    TempInstall::write(data() / name, "calibration sheet");
  }
  ASSERT_EQ(reprint().outcome, HandoffOutcome::Sent);
  EXPECT_TRUE(spooled(2) == jobA_) << "the reprint is not the last run";
  EXPECT_FALSE(fs::exists(data() / "PCLPRINT.TXT.SAV"));
}

// The database connection lost in the middle of the generation's reads.
class LostConnection final : public talvorin::testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  std::optional<KeyPosition> step(Direction dir, const std::optional<KeyPosition>& from, Row* out) override {
    if (out != nullptr && failing) throw BackendError(FileError::Other, "OBITDATA: server closed the connection unexpectedly");
    return inner_->step(dir, from, out);
  }
  static inline bool failing = false;
};

TEST_F(RunSafety, ALostDatabaseConnectionEndsTheRunUnsent) {
  setStoreWrapper([](std::unique_ptr<RecordBackend> store, const RecordLayout& layout) -> std::unique_ptr<RecordBackend> {
    if (layout.fileName != std::string_view("OBITDATA.DAT")) return store;
    return std::make_unique<LostConnection>(std::move(store));
  });
  LostConnection::failing = true;
  const Outcome r = run(b_);
  LostConnection::failing = false;
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("server closed the connection unexpectedly READING RECORDS"), std::string::npos) << r.message;
  EXPECT_EQ(spooledJobs(), 1);
  EXPECT_TRUE(lastRunFiles() == files_) << "the last run changed";
  ASSERT_EQ(reprint().outcome, HandoffOutcome::Sent);
  EXPECT_TRUE(spooled(2) == jobA_) << "the reprint is not the earlier job";
}

}  // namespace
}  // namespace talvorin::preview
