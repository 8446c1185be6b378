// veldata history and restore: the earlier versions every change and deletion keeps, listed
// newest first with who changed what, and one of them put back.

#include <gtest/gtest.h>

#include <string>

#include "support/tool_run.hpp"
#include "veldata/data_store.hpp"
#ifdef TALVORIN_TEST_POSTGRES
#include "support/pg_test_db.hpp"
#endif

namespace talvorin::veldata::testing {
namespace {

// Built with TALVORIN_TEST_POSTGRES, the same tests run with the demo's files moved to the test
// database server.
class History : public ToolTest {
 protected:
#ifdef TALVORIN_TEST_POSTGRES
  void SetUp() override {
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
  }
  std::string demo() {
    const std::string dir = ToolTest::demo();
    const ToolRun r = run({"migrate", dir, "--to", "postgresql", "--service", talvorin::testing::PgTestDb::kService});
    EXPECT_EQ(r.status, 0) << r.err;
    return dir;
  }
  talvorin::testing::PgTestDb db_;
#endif
  // The number of the version a line of `veldata history` shows ("#12  ...").
  static std::string versionOf(const std::string& line) { return line.substr(1, line.find(' ') - 1); }
  static std::string line(const std::string& out, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = out.find('\n', at) + 1;
    return out.substr(at, out.find('\n', at) - at);
  }
  std::string nameOf(const std::string& dir, int recno) {
    const ToolRun r = run({"export", dir, "OBITDATA", "-", "--record-numbers"});
    const std::string key = "\"RecordNumber\": " + std::to_string(recno) + ",";
    const std::size_t at = r.out.find(key);
    if (at == std::string::npos) return "";
    const std::size_t name = r.out.find("\"Name\": \"", at) + 9;
    return r.out.substr(name, r.out.find('"', name) - name);
  }
};

TEST_F(History, ListsChangesAndDeletionsNewestFirstAndRestoresEither) {
  const std::string dir = demo();
  EXPECT_EQ(run({"history", dir, "OBITDATA"}).out, "OBITDATA.DAT: no earlier versions are kept yet\n");
  const std::string before = nameOf(dir, 1);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(run({"update", dir, "OBITDATA", "{\"RecordNumber\": 1, \"Name\": \"Changed Name\", \"Line7\": \"x\"}"}).status, 0);
  ASSERT_EQ(run({"delete", dir, "OBITDATA", "{\"RecordNumber\": 2}"}).status, 0);

  ToolRun h = run({"history", dir, "OBITDATA"});
  ASSERT_EQ(h.status, 0) << h.err;
  const std::string deleted = line(h.out, 0), changed = line(h.out, 1);
  EXPECT_NE(deleted.find("deleted  record 2 ("), std::string::npos) << h.out;
  EXPECT_NE(changed.find("changed  record 1 (" + before + ")  by "), std::string::npos) << h.out;
  EXPECT_NE(changed.find(": Name, Line7"), std::string::npos) << h.out;
  EXPECT_EQ(line(h.out, 2), "");

  // The change undone: record 1 is as it was, and the undone change is kept in turn.
  ToolRun r = run({"restore", dir, "OBITDATA", versionOf(changed)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "OBITDATA.DAT record 1: restored as it was before the change #" + versionOf(changed) + "\n");
  EXPECT_EQ(nameOf(dir, 1), before);
  EXPECT_NE(line(run({"history", dir, "OBITDATA"}).out, 0).find("changed  record 1 (Changed Name)"), std::string::npos);

  // The deleted record comes back under a new number.
  r = run({"restore", dir, "OBITDATA", "#" + versionOf(deleted)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("OBITDATA.DAT record 2:"), std::string::npos) << r.out;

  // A version nobody kept changes nothing.
  r = run({"restore", dir, "OBITDATA", "999999"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("no earlier version #999999 is kept (nothing was changed)"), std::string::npos) << r.err;
}

// A whole-file import keeps the versions from before it; as it numbered the records anew, a
// version comes back as a new record instead of over whichever record took its number.
TEST_F(History, AWholeFileImportKeepsTheVersionsFromBeforeIt) {
  const std::string dir = demo();
  const std::string before = nameOf(dir, 1);
  ASSERT_EQ(run({"update", dir, "OBITDATA", "{\"RecordNumber\": 1, \"Name\": \"Changed Name\"}"}).status, 0);
  const std::string file = at("obits.json");
  ASSERT_EQ(run({"export", dir, "OBITDATA", file}).status, 0);
  const ToolRun imported = run({"import", dir, "OBITDATA", file});
  ASSERT_EQ(imported.status, 0) << imported.err;

  const ToolRun h = run({"history", dir, "OBITDATA"});
  const std::string kept = line(h.out, 0);
  EXPECT_NE(kept.find("changed  an earlier record (" + before + ")  by "), std::string::npos) << h.out;
  EXPECT_EQ(line(h.out, 1), "");
  const ToolRun r = run({"restore", dir, "OBITDATA", versionOf(kept)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("record 1:"), std::string::npos) << r.out;
  EXPECT_EQ(nameOf(dir, 1), "Changed Name");
}

// A form name names one form: a deleted form does not come back while another form has its name.
TEST_F(History, ARestoreKeepsAUniqueKeyUnique) {
  const std::string dir = demo();
  ASSERT_EQ(run({"add", dir, "FORMS", "{\"Name\": \"Spare\", \"Type\": \"A\"}"}).status, 0);
  ASSERT_EQ(run({"delete", dir, "FORMS", "{\"Name\": \"Spare\"}"}).status, 0);
  ASSERT_EQ(run({"add", dir, "FORMS", "{\"Name\": \"Spare\", \"Type\": \"C\"}"}).status, 0);
  const std::string id = versionOf(line(run({"history", dir, "FORMS"}).out, 0));
  const ToolRun r = run({"restore", dir, "FORMS", id});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("holds that Name now"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace talvorin::veldata::testing
