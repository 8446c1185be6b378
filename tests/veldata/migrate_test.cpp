// Moving a demo installation to a database server and back: all six files, the source never
// changed, the switch made only after the copy checks out, and nothing left behind by a move
// that fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "records/postgres_backend.hpp"
#include "shell/records.hpp"
#include "support/pg_test_db.hpp"
#include "support/temp_install.hpp"
#include "veldata/data_commands.hpp"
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

// The data tool's command line; its standard and error output together.
int tool(std::vector<std::string> args, std::string& said) {
  args.insert(args.begin(), "veldata");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = veldata::runDataTool(static_cast<int>(argv.size()), argv.data(), out, err);
  said = out.str() + err.str();
  return status;
}

TEST_F(Migrate, ImportOnTheServerReplacesEveryRecordOrNone) {
  ASSERT_TRUE(veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService).ok);
  fs::remove_all(data());  // from now on only the server holds the records
  fs::create_directory(data());
  const std::string before = (install_.root() / "before.csv").string();
  std::string said;
  ASSERT_EQ(tool({"export", dir_.string(), "FORMS", before}, said), veldata::kExitOk) << said;
  std::string csv = TempInstall::read(before);
  const std::size_t at = csv.find("Name Insert Only");
  ASSERT_NE(at, std::string::npos) << csv;
  csv.replace(at, 16, "Name Band Insert");
  const std::string changed = (install_.root() / "changed.csv").string();
  TempInstall::write(changed, csv);

  // While another workstation has the file open, nothing changes.
  ForRecord otherBuffer;
  RecordFile other(kForLayout, &otherBuffer);
  setDriveRoot(dir_.string());
  other.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(tool({"import", dir_.string(), "FORMS", changed}, said), veldata::kExitFailed);
  EXPECT_NE(said.find("in use by another program"), std::string::npos) << said;
  other.CloseFile();
  const std::string after = (install_.root() / "after.csv").string();
  ASSERT_EQ(tool({"export", dir_.string(), "FORMS", after}, said), veldata::kExitOk) << said;
  EXPECT_EQ(TempInstall::read(after), TempInstall::read(before));

  // A bad row stops the import before anything is written.
  TempInstall::write(changed + ".bad", csv + "\"Too long a form name for its forty-six characters, far too long\",A,0.00,0.00,0.00\r\n");
  EXPECT_EQ(tool({"import", dir_.string(), "FORMS", changed + ".bad"}, said), veldata::kExitFailed);
  ASSERT_EQ(tool({"export", dir_.string(), "FORMS", after}, said), veldata::kExitOk) << said;
  EXPECT_EQ(TempInstall::read(after), TempInstall::read(before));

  // Once it is free, the import replaces every record, and the program reads the new ones.
  ASSERT_EQ(tool({"import", dir_.string(), "FORMS", changed}, said), veldata::kExitOk) << said;
  ASSERT_EQ(tool({"export", dir_.string(), "FORMS", after}, said), veldata::kExitOk) << said;
  EXPECT_EQ(TempInstall::read(after), csv);
  RecordFile forms(kForLayout, &FOR);
  setDriveRoot(dir_.string());
  forms.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  FOR.Name = "Name Band Insert";
  forms.GetByKey();
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  forms.CloseFile();
  EXPECT_TRUE(fs::is_empty(data()));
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
