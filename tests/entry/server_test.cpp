// The records program on a database server, as two workstations use one installation: a save
// is refused after the other workstation changed the record, and a search, made by the server
// through its word index, finds the other workstation's change.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <sstream>
#include <string>

#include "base/paths.hpp"
#include "base/program_state.hpp"
#include "entry/record_list.hpp"
#include "entry/record_save.hpp"
#include "screen/headless.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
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

class OnTheServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
    std::ostringstream log;
    root_ = install_.root() / "shared";
    veldata::demoInstallation(root_, log);
    const auto moved = veldata::migrateInstallation(root_.string(), veldata::StoreKind::Postgres, PgTestDb::kService);
    ASSERT_TRUE(moved.ok) << moved.message;
    fs::remove_all(root_ / "VELDRANE" / "DATA");
    fs::create_directory(root_ / "VELDRANE" / "DATA");
    resetProgramState();
    InstallHeadless();
    setDriveRoot(root_.string());
    G_OPENFILES();
  }
  void TearDown() override { resetProgramState(); }

  PgTestDb db_;
  TempInstall install_;
  fs::path root_;
};

TEST_F(OnTheServer, SaveAfterTheOtherWorkstationsChangeIsRefusedAndSearchFindsTheChange) {
  OBITDATA.ClearRecord(ClearMode::Lowest);
  OBITDATA.PositionByKey();
  OBITDATA.NextRecord();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  const std::int32_t n = OBITDATA.RecordNumber();
  const ObiRecord original = OBI;
  ObiRecord edited = original;
  edited.Line7 = "Mine";
  {
    ObiRecord theirs;
    RecordFile other(kObiLayout, &theirs);
    other.OpenShared();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    other.GetByNumber(n);
    theirs.Line1 = "Theirs";
    other.PutRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    other.CloseFile();
  }
  std::int32_t recno = n;
  const entry::SaveOutcome refused = entry::saveRecord(OBITDATA, recno, original, edited, false);
  EXPECT_EQ(refused.kind, entry::SaveOutcome::ChangedElsewhere);
  EXPECT_EQ(refused.changed, std::vector<std::string>{"Line1"});
  OBITDATA.GetByNumber(n);
  EXPECT_EQ(OBI.Line1, "Theirs");
  EXPECT_EQ(OBI.Line7, original.Line7);

  entry::ListSpec desc;
  desc.file = &OBITDATA;
  desc.rowText = [] { return std::string(OBI.Name.view()); };
  desc.words = [] { return std::string(OBI.Name.view()) + " " + std::string(OBI.Line1.view()); };
  desc.indexedSearch = true;
  entry::RecordList list(std::move(desc));
  const auto found = OBITDATA.SearchWords({"theirs"}, 0, 18);
  ASSERT_TRUE(found.has_value()) << "the server searches its own word index";
  EXPECT_EQ(*found, std::vector<std::int32_t>{n});
  list.searchFor("THEIRS");
  EXPECT_EQ(list.pageRecords(), std::vector<std::int32_t>{n});
}

// A list that fits on one page shows a record the other workstation added, with no key
// pressed: its change announcement reaches the list's next idle run.
TEST_F(OnTheServer, AListShowsARecordTheOtherWorkstationAddedWithoutAKey) {
  HeadlessBackend& screen = InstallHeadless();
  entry::ListSpec desc;
  desc.file = &OBITDATA;
  desc.rowText = [] { return std::string(OBI.Name.view()); };
  entry::RecordList list(std::move(desc));
  RegisterIdle([] {}, 0.33);
  const std::string name = "AAA FROM THE OTHER WORKSTATION";
  bool added = false;
  std::string shown;
  // The announcement travels over the network: the list is given up to ten seconds of real time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  screen.setWaitHook([&] {
    if (screen.keysLeft() > 0) return;
    if (!added) {
      added = true;
      ASSERT_TRUE(db_.sql("INSERT INTO \"OBITDATA\" (\"Name\") VALUES ('" + name + "')"));
      return;
    }
    shown = screen.dump(true);
    if (shown.find(name) != std::string::npos || std::chrono::steady_clock::now() > deadline) {
      screen.press(key::Escape);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  list.run();
  EXPECT_NE(shown.find("\n " + name + "\n"), std::string::npos) << shown;
}

}  // namespace
}  // namespace talvorin
