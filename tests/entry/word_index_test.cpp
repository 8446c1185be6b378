// The search through the data file's word index: matches newest first, paged; the index made
// on the first search and kept current by the writes of any program; the check of foreign
// objects knows it, and still reports a trigger planted beside it.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "base/paths.hpp"
#include "entry/record_list.hpp"
#include "entry_fixture.hpp"
#include "records/foreign_objects.hpp"
#include "records/sqlite_word_index.hpp"

namespace talvorin::testing {
namespace {

// Searches through a RecordList whose words come from Body[1] and checks which record numbers its
// page holds. Cards are added through the fixture, changed through a second program's file or
// deleted through OBITDATA, and the search is repeated after the changes to show that the index
// followed them. The last test opens the data file directly with SQLite to plant a trigger there.
class WordIndex : public EntryFixture {
 protected:
  entry::ListSpec desc() {
    entry::ListSpec s;
    s.file = &OBITDATA;
    s.rowText = [] { return std::string(OBI.Name.view()); };
    s.words = [] { return std::string(OBI.Body[1].view()); };
    s.indexedSearch = true;
    return s;
  }
  // Counts down with both ends included, so range(2, 1) gives 2, 1; a start below the end gives an
  // empty list.
  static std::vector<std::int32_t> range(int from, int to) {
    std::vector<std::int32_t> out;
    for (int n = from; n >= to; --n) out.push_back(n);
    return out;
  }
};

TEST_F(WordIndex, MatchesComeNewestFirstAPageAtATime) {
  for (int i = 1; i <= 45; ++i) addCard("Name " + std::to_string(i), "", i % 2 == 1 ? "Grace Chapel" : "St. Mark");
  entry::RecordList list(desc());
  list.searchFor("CHAP* grace");
  // Odd record numbers 45, 43, ... : the newest 18 first.
  std::vector<std::int32_t> odd;
  for (int n = 45; n >= 1; n -= 2) odd.push_back(n);
  EXPECT_EQ(list.pageRecords(), std::vector<std::int32_t>(odd.begin(), odd.begin() + 18));
}

TEST_F(WordIndex, IsKeptCurrentByAnotherProgramsWrites) {
  addCard("Abel", "", "Grace Chapel");
  const std::int32_t second = addCard("Brandt", "", "Grace Chapel");
  entry::RecordList list(desc());
  list.searchFor("grace");
  EXPECT_EQ(list.pageRecords(), range(2, 1));
  {
    // One new record gains the word and record 2 loses it, so the index has to follow both an
    // insert and an update: 2, 1 becomes 3, 1.
    OtherProgram<ObiRecord> other(kObiLayout);
    other.rec = ObiRecord();
    other.rec.Name = "Evans";
    other.rec.Body[1] = "grace";
    other.file().AddRecord();
    other.file().GetByNumber(second);
    other.rec.Body[1] = "St. Mark";
    other.file().PutRecord();
  }
  list.searchFor("grace");
  EXPECT_EQ(list.pageRecords(), (std::vector<std::int32_t>{3, 1}));
  OBITDATA.GetByNumber(1);
  OBITDATA.DeleteRecord();
  list.searchFor("grace");
  EXPECT_EQ(list.pageRecords(), (std::vector<std::int32_t>{3}));
  list.searchFor("zebra");
  EXPECT_TRUE(list.pageRecords().empty());
}

TEST_F(WordIndex, IsNoForeignObjectButATriggerPlantedBesideItIs) {
  addCard("Abel", "", "Grace Chapel");
  entry::RecordList list(desc());
  // The index is made by the first search; without this one the check below would have no index to
  // pass over.
  list.searchFor("grace");
  ASSERT_EQ(list.pageRecords().size(), 1u);
  EXPECT_TRUE(foreignSqliteObjects(kObiLayout).empty());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(hostPath(kObiLayout.dosPath).c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER search_words_x AFTER INSERT ON records BEGIN SELECT 1; END", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const auto found = foreignSqliteObjects(kObiLayout);
  // A count of one shows that the trigger is reported while the index's own objects still are not.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "search_words_x");
}

// The word index's own trigger replaced under its name by one that deletes records: the file is
// then read only, and a save writes nothing through it.
TEST_F(WordIndex, AChangedCopyOfItsTriggerMakesTheFileReadOnly) {
  addCard("Abel", "", "Grace Chapel");
  addCard("Brandt", "", "St. Mark");
  entry::RecordList list(desc());
  list.searchFor("grace");
  std::string trigger;
  for (const sqlite::WordIndexObject& o : sqlite::wordIndexObjects(kObiLayout)) {
    if (o.type == "trigger" && o.sql.find("UPDATE") != std::string::npos) trigger = o.name;
  }
  ASSERT_FALSE(trigger.empty());
  OBITDATA.CloseFile();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(hostPath(kObiLayout.dosPath).c_str(), &db), SQLITE_OK);
  const std::string sql = "DROP TRIGGER \"" + trigger + "\"; CREATE TRIGGER \"" + trigger +
                          "\" AFTER UPDATE ON records BEGIN DELETE FROM records WHERE rowid <> NEW.rowid; END";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  OBITDATA.OpenShared();
  OBITDATA.GetByNumber(1);
  OBI.Line1 = "changed";
  OBITDATA.PutRecord();
  EXPECT_NE(LastErrorText().find("open for reading only"), std::string::npos) << LastErrorText();
  EXPECT_EQ(OBITDATA.RecordCount(), 2);
}

}  // namespace
}  // namespace talvorin::testing
