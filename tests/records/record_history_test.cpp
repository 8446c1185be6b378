// The earlier versions a record file keeps: every change and deletion keeps the record as it
// was, with who changed what; a version comes back, and the restore is kept in turn; the kept
// versions stay within their time and count.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/file_error.hpp"
#include "records/record_backend.hpp"
#include "support/file_fixture.hpp"

namespace talvorin::testing {
namespace {

// The number of earlier versions PEOPLE.DAT keeps, counted behind the runtime's back.
std::int64_t storedVersions(PeopleFile& p) {
#ifdef TALVORIN_TEST_POSTGRES
  const std::string n = p.install.value("SELECT count(*) FROM \"PEOPLE_history\"");
  return n.empty() ? -1 : std::stoll(n);
#else
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(p.path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM history", -1, &q, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::int64_t n = -1;
  if (sqlite3_step(q) == SQLITE_ROW) n = sqlite3_column_int64(q, 0);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return n;
#endif
}

TEST(RecordHistory, ChangesAndDeletionsKeepTheRecordAsItWasAndComeBack) {
  PeopleFile p({"Ann", "Bob"});
  // A change checked against the record as read, as the records program saves.
  p.file.GetByNumber(1);
  const PeoRecord asRead = p.rec;
  p.rec.Note = "new note";
  p.rec.Tag[2] = 7;
  ASSERT_TRUE(p.file.PutRecordIfUnchanged(1, &asRead).empty()) << LastErrorText();
  // A rewrite with the same values keeps nothing.
  p.file.GetByNumber(1);
  p.file.PutRecord();
  p.file.GetByNumber(2);
  p.file.DeleteRecord();

  std::vector<RecordVersion> v = p.file.History(0, 10);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_TRUE(v[0].deleted);
  EXPECT_EQ(v[0].recordNumber, 2);
  EXPECT_EQ(v[0].key, "Bob");
  EXPECT_EQ(v[0].fields, "");
  EXPECT_FALSE(v[1].deleted);
  EXPECT_EQ(v[1].key, "Ann");
  EXPECT_EQ(v[1].fields, "Note, Tag");
  EXPECT_EQ(v[1].program, program_invocation_short_name);
  EXPECT_EQ(v[1].workstation, hostName());
  EXPECT_GT(v[0].id, v[1].id);
  EXPECT_EQ(p.file.History(v[0].id, 10).size(), 1u);  // the older ones only

  ASSERT_TRUE(p.file.ReadVersion(v[1].id));
  EXPECT_EQ(p.rec.Note, "note Ann");
  EXPECT_EQ(p.file.RecordNumber(), 0);

  // The deleted record is added again; the changed one rewritten, its present state kept.
  const std::int32_t bob = p.file.RestoreVersion(v[0].id, true);
  ASSERT_GT(bob, 2) << LastErrorText();
  p.file.GetByNumber(bob);
  EXPECT_EQ(p.rec.Note, "note Bob");
  ASSERT_EQ(p.file.RestoreVersion(v[1].id, true), 1) << LastErrorText();
  p.file.GetByNumber(1);
  EXPECT_EQ(p.rec.Note, "note Ann");
  v = p.file.History(0, 10);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].fields, "Note, Tag");
  ASSERT_TRUE(p.file.ReadVersion(v[0].id));
  EXPECT_EQ(p.rec.Note, "new note");
}

TEST(RecordHistory, ARestoreIsRefusedWithAReason) {
  PeopleFile p({"Ann"});
  p.file.GetByNumber(1);
  p.file.DeleteRecord();
  const std::int64_t id = p.file.History(0, 1).at(0).id;
  p.add("Ann");
  // Where a key names one record, a version does not come back beside another of its key.
  EXPECT_EQ(p.file.RestoreVersion(id, true), 0);
  EXPECT_NE(LastErrorText().find("holds that Name now"), std::string::npos) << LastErrorText();
  EXPECT_EQ(p.file.RecordCount(), 1);
  EXPECT_EQ(p.file.RestoreVersion(id + 100, false), 0);
  EXPECT_EQ(LastErrorCode(), FileError::RecordNotFound);
  EXPECT_FALSE(p.file.ReadVersion(id + 100));
}

// Where records may share a key, a deleted record restored once is not added a second time
// beside itself (each run of its key would print it twice); another record of the key does not
// stop it coming back.
TEST(RecordHistory, ADeletedRecordRestoredTwiceComesBackOnce) {
  PeopleFile p({"Ann", "Bob"});
  p.file.GetByNumber(1);
  p.file.DeleteRecord();
  const std::int64_t id = p.file.History(0, 1).at(0).id;
  p.add("Ann");  // another record of the key, with other fields
  const std::int32_t back = p.file.RestoreVersion(id, false);
  ASSERT_NE(back, 0) << LastErrorText();
  EXPECT_EQ(p.file.RecordCount(), 3);
  EXPECT_EQ(p.file.RestoreVersion(id, false), 0);
  EXPECT_NE(LastErrorText().find("record " + std::to_string(back) + " already holds this version"), std::string::npos)
      << LastErrorText();
  EXPECT_EQ(p.file.RecordCount(), 3);
}

// A file made before versions were kept gets its history table when opened for writing; the
// kept versions are cut to the newest ones once their number or age passes what is kept.
TEST(RecordHistory, OldFilesGetAHistoryAndOldVersionsAreDropped) {
  PeopleFile p({"Ann"});
  p.file.CloseFile();
  foreignChange(p, "DROP TABLE history", "DROP TABLE \"PEOPLE_history\"");
  p.file.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_TRUE(p.file.History(0, 10).empty());
  const std::string columns =
      " (HistoryRecord, HistoryDeleted, HistoryAt, HistoryProgram, HistoryWorkstation, HistoryFields, Name) ";
  const std::string many = std::to_string(kHistoryMost + 100);
  foreignChange(p,
                "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + many +
                    ") INSERT INTO history" + columns + "SELECT 1, 0, 0, 'old', 'ws', 'Note', 'Ann' FROM c",
                "INSERT INTO \"PEOPLE_history\" (\"HistoryRecord\", \"HistoryDeleted\", \"HistoryAt\", "
                "\"HistoryProgram\", \"HistoryWorkstation\", \"HistoryFields\", \"Name\") SELECT 1, 0, 0, 'old', "
                "'ws', 'Note', 'Ann' FROM generate_series(1, " +
                    many + ")");
  p.file.GetByNumber(1);
  p.rec.Note = "changed";
  p.file.PutRecord();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  // All of them are older than the days kept: the newest kHistoryLeast stay, and the new one.
  EXPECT_EQ(storedVersions(p), kHistoryLeast + 1);
  EXPECT_EQ(p.file.History(0, 1).at(0).fields, "Note");
}

}  // namespace
}  // namespace talvorin::testing
