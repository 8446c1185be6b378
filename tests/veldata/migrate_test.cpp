// Moving a demo installation to a database server and back: all six files, the source never
// changed, the switch made only after the copy checks out, and nothing left behind by a move
// that fails.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "records/photo_store.hpp"
#include "records/postgres_backend.hpp"
#include "shell/records.hpp"
#include "records/store_factory.hpp"
#include "support/child_process.hpp"
#include "support/pg_test_db.hpp"
#include "support/temp_install.hpp"
#include "veldata/data_commands.hpp"
#include "veldata/installation.hpp"
#include "veldata/check.hpp"
#include "veldata/migrate.hpp"
#include "veldata/store_move.hpp"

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

// The earlier versions move with the records, both ways. A move numbers the records anew in key
// order, so a version of a record that moves names the record's new number (a restore rewrites
// that record), and one of a deleted record names none.
TEST_F(Migrate, CarriesTheEarlierVersionsBothWays) {
  setDriveRoot(dir_.string());
  const auto read = [](RecordFile& file, std::int32_t n) {
    file.GetByNumber(n);
    return LastErrorCode() == FileError::None;
  };
  {
    RecordFile obits(kObiLayout, &OBI);
    obits.OpenShared();
    // The last record added is far from the end of key order.
    std::int32_t last = 0;
    for (std::int32_t n = 1; n < 100; ++n) {
      if (read(obits, n)) last = n;
    }
    ASSERT_GT(last, 2);
    ASSERT_TRUE(read(obits, last));
    OBI.Line7 = "changed before the move";
    obits.PutRecord();
    ASSERT_TRUE(read(obits, 1));
    obits.DeleteRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    obits.CloseFile();
  }
  // `kept` versions newer than the two made before the first move: the restores of an earlier
  // check, which are kept in turn.
  const auto check = [&](const char* where, std::size_t kept) {
    SCOPED_TRACE(where);
    setDriveRoot(dir_.string());
    RecordFile obits(kObiLayout, &OBI);
    obits.OpenShared();
    const std::vector<RecordVersion> all = obits.History(0, 10);
    ASSERT_EQ(all.size(), kept + 2);
    const RecordVersion& deleted = all[kept];
    const RecordVersion& changed = all[kept + 1];
    EXPECT_TRUE(deleted.deleted);
    EXPECT_EQ(deleted.recordNumber, 0);
    EXPECT_EQ(changed.fields, "Line7");
    ASSERT_TRUE(read(obits, changed.recordNumber));
    EXPECT_EQ(OBI.Line7, "changed before the move");
    ASSERT_EQ(obits.RestoreVersion(changed.id, true), changed.recordNumber) << LastErrorText();
    ASSERT_TRUE(read(obits, changed.recordNumber));
    EXPECT_NE(OBI.Line7, "changed before the move");
    // Undone again, so that the record is as the next check expects.
    ASSERT_EQ(obits.RestoreVersion(obits.History(0, 1).at(0).id, true), changed.recordNumber);
    obits.CloseFile();
  };
  ASSERT_TRUE(veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService).ok);
  check("on the server", 0);
  ASSERT_TRUE(veldata::migrateInstallation(dir_.string(), StoreKind::Sqlite, "").ok);
  check("back on local files", 2);
}

// The photos go with the records both ways: on the server in its table, back in PHOTOS.DB (the
// stale local store of before the first move set aside, not mixed in).
TEST_F(Migrate, CarriesThePhotosBothWays) {
  setDriveRoot(dir_.string());
  const std::string image("\x89PNG\0 the picture's bytes", 26);
  makePhotoStore()->put(PhotoEntry{"Rosa Delgado", image, "rosa.jpg", 1767225600});
  const auto r = veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService);
  ASSERT_TRUE(r.ok) << r.message;
  setDriveRoot(dir_.string());
  {
    const std::unique_ptr<PhotoStore> onServer = makePhotoStore();
    EXPECT_EQ(onServer->describe(), "the photos table on the server");
    ASSERT_TRUE(onServer->get("Rosa Delgado"));
    EXPECT_EQ(onServer->get("Rosa Delgado")->image, image);
    // Changed on the server: the move back brings this, not the local copy of before.
    onServer->put(PhotoEntry{"Harold Brennan", "new on the server", "h.png", 1});
    onServer->remove("Rosa Delgado");
  }
  const auto back = veldata::migrateInstallation(dir_.string(), StoreKind::Sqlite, "");
  ASSERT_TRUE(back.ok) << back.message;
  setDriveRoot(dir_.string());
  const std::unique_ptr<PhotoStore> local = makePhotoStore();
  EXPECT_EQ(local->describe(), "PHOTOS.DB");
  // The demo's own photo of Thomas O'Neill went to the server and back unchanged.
  EXPECT_EQ(local->names(), (std::vector<std::string>{"Harold Brennan", "Thomas O'Neill"}));
  EXPECT_EQ(local->get("Harold Brennan")->image, "new on the server");
}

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

  // Moving again is refused.
  EXPECT_FALSE(veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService).ok);
  EXPECT_TRUE(fs::exists(config()));

  // The way back sets the stale local files aside in the backup folder, byte for byte, and
  // gives the same records.
  const auto home = veldata::migrateInstallation(dir_.string(), StoreKind::Sqlite, "");
  ASSERT_TRUE(home.ok) << home.message;
  EXPECT_NE(home.message.find("moved to VELDRANE/BACKUP/"), std::string::npos) << home.message;
  EXPECT_EQ(home.records, r.records);
  EXPECT_FALSE(fs::exists(config()));
  RecordFile local(kObiLayout, &OBI);
  EXPECT_EQ(count(local), localCount);
  int setAside = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "VELDRANE" / "BACKUP")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("OBITDATA.DAT.", 0) == 0 && e.path().extension() == ".unused") {
      EXPECT_EQ(TempInstall::read(e.path()), before);
      ++setAside;
    }
  }
  EXPECT_EQ(setAside, 1);
}

// A second workstation joins the filled server with one command: a new installation that
// reads the server's records, whose empty local files check does not go on about; a server
// without the tables is refused before anything is written.
TEST_F(Migrate, ASecondWorkstationJoinsTheFilledServer) {
  const fs::path second = install_.root() / "second";
  std::ostringstream log;
  const auto early = veldata::joinServer(second.string(), PgTestDb::kService, log);
  EXPECT_FALSE(early.ok);
  EXPECT_NE(early.message.find("has no"), std::string::npos) << early.message;
  EXPECT_NE(early.message.find("veldata migrate"), std::string::npos) << early.message;
  EXPECT_FALSE(fs::exists(second / "VELDRANE" / "DATABASE.CFG"));

  RecordFile people(kObiLayout, &OBI);
  const std::int32_t localCount = count(people);
  ASSERT_TRUE(veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService).ok);
  const auto joined = veldata::joinServer(second.string(), PgTestDb::kService, log);
  ASSERT_TRUE(joined.ok) << joined.message;
  EXPECT_NE(joined.message.find("0 records) were left as they were"), std::string::npos) << joined.message;
  ASSERT_TRUE(fs::exists(second / "VELDRANE" / "DATABASE.CFG"));
  setDriveRoot(second.string());
  RecordFile seen(kObiLayout, &OBI);
  seen.OpenShared();
  EXPECT_EQ(seen.RecordCount(), localCount);
  seen.CloseFile();
  for (const std::string& n : veldata::checkInstallation(second).notes) {
    EXPECT_EQ(n.find("differ"), std::string::npos) << n;
  }
  EXPECT_FALSE(veldata::joinServer(second.string(), PgTestDb::kService, log).ok);  // nothing to do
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

// A table staged by an import that was killed (nobody holds it open) goes at the next import.
TEST_F(Migrate, ImportOnTheServerDropsTablesOfKilledImports) {
  ASSERT_TRUE(veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService).ok);
  ASSERT_TRUE(db_.sql("CREATE TABLE \"FORMS_IMPORT_424242\" (\"RecordNumber\" integer)"));
  const std::string in = (install_.root() / "forms.json").string();
  TempInstall::write(in, "[{\"Name\": \"Only Form\", \"Type\": \"A\"}]");
  std::string said;
  ASSERT_EQ(tool({"import", dir_.string(), "FORMS", in}, said), veldata::kExitOk) << said;
  EXPECT_FALSE(db_.sql("SELECT 1 FROM \"FORMS_IMPORT_424242\"")) << "the staged table of a killed import was kept";
  EXPECT_TRUE(db_.sql("SELECT 1 FROM \"FORMS\""));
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

// Where the local files stay beside the server's tables, check compares every file with its
// copy and names those that differ.
TEST_F(Migrate, CheckComparesTheLocalFilesWithTheServer) {
  ASSERT_TRUE(veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService).ok);
  auto notes = [&] {
    std::string all;
    for (const std::string& n : veldata::checkInstallation(dir_).notes) all += n + "\n";
    return all;
  };
  EXPECT_EQ(notes().find("differ"), std::string::npos) << notes();
  ASSERT_TRUE(db_.sql("DELETE FROM \"FORMS\" WHERE \"RecordNumber\" = (SELECT min(\"RecordNumber\") FROM \"FORMS\")"));
  const std::string after = notes();
  EXPECT_NE(after.find("FORMS.DAT: the local file"), std::string::npos) << after;
  EXPECT_NE(after.find("differ; the installation uses database service"), std::string::npos) << after;
  EXPECT_EQ(after.find("OBITDATA.DAT: the local file"), std::string::npos) << after;
}

// The six files as the program sees them now (through DATABASE.CFG when present).
std::map<std::string, veldata::Fingerprint> installationSeen(const fs::path& dir) {
  setDriveRoot(dir.string());
  std::map<std::string, veldata::Fingerprint> seen;
  for (int i = 0; i < kDataFileCount; ++i) {
    auto store = makeRecordBackend(*allLayouts()[i]);
    store->open(OpenMode::Shared);
    seen[std::string(allLayouts()[i]->fileName)] = veldata::fingerprintOf(*store);
    store->close();
  }
  return seen;
}

struct KillMoment {
  const char* name;
  StoreKind to;
  const char* step;  // the move is killed the `nth` time it reaches this step
  int nth;
  bool switched;     // the installation was switched over before the kill
};

void PrintTo(const KillMoment& m, std::ostream* os) { *os << m.name; }

class MigrateKilled : public Migrate, public ::testing::WithParamInterface<KillMoment> {};

// A move killed at any moment leaves one installation holding every record: the source until
// the switch, the target after it. `veldata check` names an interrupted move, and the next move
// finishes the job without anything cleared by hand.
TEST_P(MigrateKilled, LeavesOneWholeInstallationAndTheNextMoveWorks) {
  const KillMoment& m = GetParam();
  if (m.to == StoreKind::Sqlite) {
    ASSERT_TRUE(veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService).ok);
    fs::remove_all(data());  // the way back needs the local names free
    fs::create_directory(data());
  }
  const auto before = installationSeen(dir_);
  const bool configBefore = fs::exists(config());

  testing::Child child([&](testing::Child&) {
    int seen = 0;
    veldata::setMoveObserver([&](std::string_view step) {
      if (step == m.step && ++seen == m.nth) ::raise(SIGKILL);
    });
    veldata::migrateInstallation(dir_.string(), m.to, PgTestDb::kService);
    return 0;
  });
  ASSERT_EQ(child.wait(), -SIGKILL) << "the move never reached " << m.step;
  // The server ends the killed move's session, and with it its locks, a moment later. This
  // process's own connection, kept from the move before, is ended first so as not to count.
  endIdlePostgresConnections();
  db_.sessionsBecome(0);

  EXPECT_EQ(fs::exists(config()), m.switched ? !configBefore : configBefore);
  EXPECT_EQ(installationSeen(dir_), before) << "the installation lost or changed records";
  if (!m.switched) {
    const veldata::CheckResult checked = veldata::checkInstallation(dir_);
    bool named = false;
    for (const std::string& p : checked.problems) named = named || p.find("was interrupted") != std::string::npos;
    EXPECT_TRUE(named) << "check did not report the interrupted move";
  }

  const auto again = veldata::migrateInstallation(dir_.string(), m.to, PgTestDb::kService);
  EXPECT_EQ(again.ok, !m.switched) << again.message;
  EXPECT_TRUE(fs::exists(config()) == (m.to == StoreKind::Postgres));
  EXPECT_EQ(installationSeen(dir_), before);
  EXPECT_FALSE(fs::exists(dir_ / "VELDRANE" / "MIGRATE.TXT")) << "the move journal was left";
  // The data files, and the demo's photo store and picture boxes: nothing the move made for itself.
  for (const auto& e : fs::directory_iterator(data())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(e.path().extension() == ".DAT" || name == "PHOTOS.DB" || name == "PICBOXES.TXT")
        << e.path() << " was left";
  }
}

const KillMoment kKillMoments[] = {
    {"ToServerJournalWritten", StoreKind::Postgres, "journal written", 1, false},
    {"ToServerFirstFileCopied", StoreKind::Postgres, "file copied", 1, false},
    {"ToServerLastFileCopied", StoreKind::Postgres, "file copied", 6, false},
    {"ToServerTablesCommitted", StoreKind::Postgres, "tables committed", 1, false},
    {"ToServerSwitched", StoreKind::Postgres, "switched", 1, true},
    {"ToLocalJournalWritten", StoreKind::Sqlite, "journal written", 1, false},
    {"ToLocalFirstFileCopied", StoreKind::Sqlite, "file copied", 1, false},
    {"ToLocalLastFileCopied", StoreKind::Sqlite, "file copied", 6, false},
    {"ToLocalFirstFileRenamed", StoreKind::Sqlite, "file renamed", 1, false},
    {"ToLocalLastFileRenamed", StoreKind::Sqlite, "file renamed", 6, false},
    {"ToLocalSwitched", StoreKind::Sqlite, "switched", 1, true},
};
INSTANTIATE_TEST_SUITE_P(Moments, MigrateKilled, ::testing::ValuesIn(kKillMoments),
                         [](const ::testing::TestParamInfo<KillMoment>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace talvorin

namespace talvorin {
namespace {

// A workstation whose database role may only read prints all the same: the run cannot note the
// name in the settings record, says so, and sends the job; nothing stops it.
TEST_F(Migrate, ARoleThatMayOnlyReadPrintsWithoutNotingTheName) {
  ASSERT_TRUE(veldata::migrateInstallation(dir_.string(), StoreKind::Postgres, PgTestDb::kService).ok);
  const std::string role = "reader_" + db_.database();
  ASSERT_TRUE(db_.sql("CREATE ROLE " + role + " LOGIN"));
  ASSERT_TRUE(db_.sql("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role));
  std::ofstream(std::getenv("PGSERVICEFILE"), std::ios::app)
      << "[reader]\nhost=" << db_.socketDir() << "\ndbname=" << db_.database() << "\nuser=" << role << "\n";
  std::ofstream(config()) << "reader\n";

  auto lastName = [&] {
    setDriveRoot(dir_.string());
    RecordFile settings(kSysLayout, &SYS);
    settings.OpenShared();
    settings.GetByNumber(1);
    const std::string name(SYS.LastName.view());
    settings.CloseFile();
    return name;
  };
  const std::string before = lastName();
  std::string said;
  const int status = tool({"print", dir_.string(), "--form", "Memorial Folder - Two Cards Per Sheet", "--verse",
                           "PSALM23", "--name", "Rosa Delgado"},
                          said);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(lastName(), before);
  int jobs = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "VELDRANE" / "SPOOL")) {
    EXPECT_NE(TempInstall::read(e.path()).find("Rosa Delgado"), std::string::npos);
    ++jobs;
  }
  EXPECT_EQ(jobs, 1);

  endIdlePostgresConnections();
  ASSERT_TRUE(db_.sql("DROP OWNED BY " + role + "; DROP ROLE " + role));
}

}  // namespace
}  // namespace talvorin
