// The whole program on a database server, as the workstations of one installation use it: the
// generators write the same job files as from the local files, start-up connects once, and a
// start-up while another workstation has a file to itself stops with the start-up's own message.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/program_state.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "screen/headless.hpp"
#include "base/paths.hpp"
#include "records/postgres_backend.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "shell/talvorin.hpp"
#include "support/pg_test_db.hpp"
#include "support/temp_install.hpp"
#include "veldata/installation.hpp"
#include "veldata/migrate.hpp"

namespace talvorin {
namespace {

namespace fs = std::filesystem;
using testing::PgTestDb;
using testing::TempInstall;

// The page and verse job of every form of the demo for its first person and first verse,
// generated from the installation in `dir`.
std::string jobsOfEveryForm(const fs::path& dir) {
  resetProgramState();
  InstallHeadless();
  setDriveRoot(dir.string());
  G_OPENFILES();
  // The demo's forms in key order, then each form's jobs.
  std::vector<std::string> forms;
  FORMS.ClearRecord(ClearMode::Lowest);
  FORMS.PositionByKey();
  while (!FORMS.AtEnd()) {
    FORMS.NextRecord();
    forms.emplace_back(FOR.Name.trimmed());
  }
  OBITDATA.ClearRecord(ClearMode::Lowest);
  OBITDATA.PositionByKey();
  OBITDATA.NextRecord();
  const std::string name(OBI.Name.trimmed());
  VERSES.ClearRecord(ClearMode::Lowest);
  VERSES.PositionByKey();
  VERSES.NextRecord();
  std::string all;
  for (const std::string& formName : forms) {
    FOR.Name = formName;
    FORMS.GetByKey();
    GLO.FormType = FOR.Type;
    GLO.Quantity = "2";
    GLO.Name = name;
    GLO.VerseCode = MCD.Code;
    GLO.VerseFont = std::to_string(MCD.Font);
    OBI.Name = name;
    OBITDATA.GetByKey();
    const char type = FOR.Type.data()[0];
    StringJobSink page, verse;
    EXPECT_TRUE(runPageJob(pageFormFor(type), page));
    EXPECT_TRUE(runVerseJob(verseFormFor(type), verse));
    all += "== form " + formName + "\n" + page.bytes() + verse.bytes();
  }
  closeDataFiles();
  return all;
}

class Workstations : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
    std::ostringstream log;
    local_ = install_.root() / "local";
    shared_ = install_.root() / "shared";
    veldata::demoInstallation(local_, log);
    veldata::demoInstallation(shared_, log);
    const auto moved = veldata::migrateInstallation(shared_.string(), veldata::StoreKind::Postgres,
                                                    PgTestDb::kService);
    ASSERT_TRUE(moved.ok) << moved.message;
    // From now on the shared installation has no local files at all.
    fs::remove_all(shared_ / "VELDRANE" / "DATA");
    fs::create_directory(shared_ / "VELDRANE" / "DATA");
  }

  PgTestDb db_;
  TempInstall install_;
  fs::path local_, shared_;
};

TEST_F(Workstations, GeneratorsWriteTheSameJobsAsFromTheLocalFiles) {
  // The data files keep the store they were first opened on for the life of the process, so
  // the local installation's jobs are made by a child process.
  const fs::path fromFilesPath = install_.root() / "from-files.bin";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TempInstall::write(fromFilesPath, jobsOfEveryForm(local_));
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string fromFiles = TempInstall::read(fromFilesPath);
  const std::string fromServer = jobsOfEveryForm(shared_);
  ASSERT_NE(fromFiles.find("== form "), std::string::npos);
  EXPECT_EQ(fromServer.size(), fromFiles.size());
  EXPECT_TRUE(fromServer == fromFiles);
  EXPECT_TRUE(fs::is_empty(shared_ / "VELDRANE" / "DATA")) << "the server installation made local files";
}

// Start-up reads the settings file and closes it before it opens the six: all of it on one
// connection, which the program's end ends.
TEST_F(Workstations, StartUpConnectsOnceAndTheEndOfTheProgramEndsTheConnection) {
  endIdlePostgresConnections();  // none left from setting up
  ASSERT_TRUE(db_.sessionsBecome(0)) << db_.unavailable();
  setDriveRoot(shared_.string());
  resetProgramState();
  InstallHeadless();
  static std::uint64_t connectsAtMainScreen = 0;
  const std::uint64_t before = pg::Connection::connectsMade();
  TALVORIN([] { connectsAtMainScreen = pg::Connection::connectsMade(); });
  EXPECT_EQ(connectsAtMainScreen - before, 1u);
  EXPECT_TRUE(SYSTEM.isOpen() && OBITDATA.isOpen());
  EXPECT_TRUE(db_.sessionsBecome(1)) << db_.unavailable();
  closeDataFiles();
  EXPECT_TRUE(db_.sessionsBecome(0)) << db_.unavailable();
}

TEST_F(Workstations, StartUpWhileAnotherWorkstationHoldsAFileAlone) {
  setDriveRoot(shared_.string());
  ForRecord otherBuffer;
  auto other = makePostgresBackend(kForLayout, PgTestDb::kService);
  other->open(OpenMode::Exclusive);  // another workstation rebuilding FORMS

  resetProgramState();
  HeadlessBackend& screen = InstallHeadless();
  std::string shown;
  RegisterIdle([&] { shown = screen.dump(true); }, 0.33);
  screen.pressAfterIdle('Y', 1);
  bool reached = false;
  static bool* reachedFlag = nullptr;
  reachedFlag = &reached;
  try {
    TALVORIN([] { *reachedFlag = true; });
    ADD_FAILURE() << "start-up went on";
  } catch (const ProgramEnded&) {
  }
  closeDataFiles();
  EXPECT_FALSE(reached);
  EXPECT_NE(shown.find("Cannot Share \\VELDRANE\\DATA\\FORMS.DAT"), std::string::npos) << shown;
  EXPECT_NE(shown.find("- Error: FORMS.DAT"), std::string::npos) << shown;
  other->close();
}

}  // namespace
}  // namespace talvorin
