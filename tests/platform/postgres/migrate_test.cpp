// Moving a demo installation to a database server and back: all six files, the source never
// changed, the switch made only after the copy checks out, and nothing left behind by a move
// that fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/file_error.hpp"
#include "platform/paths.hpp"
#include "platform/postgres_backend.hpp"
#include "shell/records.hpp"
#include "support/pg_test_db.hpp"
#include "support/temp_install.hpp"
#include "veldata/installation.hpp"
#include "veldata/migrate.hpp"

namespace talvorin {
namespace {

namespace fs = std::filesystem;
using testing::PgTestDb;
using testing::TempInstall;
using veldata::StoreKind;

class Migrate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
    dir_ = install_.root() / "demo";
    std::ostringstream log;
    veldata::demoInstallation(dir_, log);
  }
  fs::path data() const { return dir_ / "VELDRANE" / "DATA"; }
  fs::path config() const { return dir_ / "VELDRANE" / "DATABASE.CFG"; }

  // The record count of a file as the program sees it (through DATABASE.CFG when present).
  std::int32_t count(RecordFile& file) {
    setDriveRoot(dir_.string());
    file.OpenShared();
    EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    const std::int32_t n = file.RecordCount();
    file.CloseFile();
    return n;
  }

  PgTestDb db_;
  TempInstall install_;
  fs::path dir_;
};

TEST_F(Migrate, ToTheServerLeavesTheLocalFilesAsTheyWere) {
  const std::string before = TempInstall::read(data() / "OBITDATA.DAT");
  RecordFile people(kObiLayout, &OBI);
  const std::int32_t localCount = count(people);

  const auto r = veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_GT(r.records, 0);
  EXPECT_EQ(TempInstall::read(data() / "OBITDATA.DAT"), before);
  ASSERT_TRUE(fs::exists(config()));

  RecordFile onServer(kObiLayout, &OBI);  // a new file object picks the store anew
  EXPECT_EQ(count(onServer), localCount);

  // Moving again is refused, and so is moving back over the local files that are still there.
  EXPECT_FALSE(veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService).ok);
  const auto back = veldata::migrateInstallation(dir_.string(), StoreKind::Sqlite, "");
  EXPECT_FALSE(back.ok);
  EXPECT_NE(back.message.find("already exists"), std::string::npos) << back.message;
  EXPECT_TRUE(fs::exists(config()));

  // With the old files moved away, the way back gives the same records.
  fs::rename(data(), dir_ / "VELDRANE" / "OLD");
  fs::create_directory(data());
  const auto home = veldata::migrateInstallation(dir_.string(), StoreKind::Sqlite, "");
  ASSERT_TRUE(home.ok) << home.message;
  EXPECT_EQ(home.records, r.records);
  EXPECT_FALSE(fs::exists(config()));
  RecordFile local(kObiLayout, &OBI);
  EXPECT_EQ(count(local), localCount);
}

TEST_F(Migrate, AFailedMoveChangesNothingAndRemovesWhatItMade) {
  // Another installation's FONTS table is already on the server: the move stops there.
  ASSERT_TRUE(db_.sql("CREATE TABLE \"FONTS\" (\"RecordNumber\" integer)"));
  const auto r = veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("FONTS.DAT"), std::string::npos) << r.message;
  EXPECT_FALSE(fs::exists(config()));
  // The five tables made before the failure are gone; the one that was there is kept.
  for (const RecordLayout* layout : {&kTitLayout, &kMcdLayout, &kForLayout, &kSysLayout, &kObiLayout}) {
    EXPECT_FALSE(db_.sql("SELECT 1 FROM \"" + postgresTableName(*layout) + "\""))
        << postgresTableName(*layout) << " was left behind";
  }
  EXPECT_TRUE(db_.sql("SELECT 1 FROM \"FONTS\""));
}

TEST_F(Migrate, RefusesABadServiceNameBeforeTouchingAnything) {
  const auto r = veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, "host=evil dbname=x");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(fs::exists(config()));
}

}  // namespace
}  // namespace talvorin
