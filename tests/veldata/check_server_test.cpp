// veldata check on an installation whose records live on a database server: the schema holds
// only what the program made after a move, and tables, views, triggers and rules that another
// program added are listed as problems, a leftover of an interrupted import as a note. Also the
// imports there: keys that must name one record, and a merge that changes only what it gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/pg_test_db.hpp"
#include "support/tool_run.hpp"
#include "veldata/check.hpp"

namespace talvorin::veldata::testing {
namespace {

using talvorin::testing::PgTestDb;

class CheckOnServer : public ToolTest {
 protected:
  void SetUp() override {
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
    dir_ = demo();
    const ToolRun r = run({"migrate", dir_, "--to", "postgresql", "--service", PgTestDb::kService});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  PgTestDb db_;
  std::string dir_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

TEST_F(CheckOnServer, FindsWhatAnotherProgramAddedToTheSchema) {
  const CheckResult clean = checkInstallation(dir_);
  EXPECT_TRUE(clean.ok()) << joined(clean.problems);
  // The demo's bookmark form (type E) prints as eight-up cards: a notice, nothing else.
  EXPECT_EQ(joined(clean.notes),
            "FORMS.DAT record 1 (Bookmarks - Eight Per Sheet): type E prints as eight-up prayer cards, as type C does\n");

  ASSERT_TRUE(db_.sql("CREATE TABLE extra (a integer)")) << db_.unavailable();
  ASSERT_TRUE(db_.sql("CREATE VIEW names AS SELECT \"Name\" FROM \"OBITDATA\"")) << db_.unavailable();
  ASSERT_TRUE(db_.sql("CREATE FUNCTION spy() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$"))
      << db_.unavailable();
  ASSERT_TRUE(db_.sql("CREATE TRIGGER spy BEFORE UPDATE ON \"SYSTEM\" FOR EACH ROW EXECUTE FUNCTION spy()"))
      << db_.unavailable();
  ASSERT_TRUE(db_.sql("CREATE RULE quiet AS ON DELETE TO \"FONTS\" DO INSTEAD NOTHING")) << db_.unavailable();
  ASSERT_TRUE(db_.sql("CREATE TABLE \"OBITDATA_IMPORT_4242\" (a integer)")) << db_.unavailable();
  ASSERT_TRUE(db_.sql("CREATE POLICY mine ON \"TITLES\" USING (true)")) << db_.unavailable();
  // The change trigger's name on a trigger that fires before each row.
  ASSERT_TRUE(db_.sql("DROP TRIGGER \"VERSES_changes\" ON \"VERSES\"; CREATE TRIGGER \"VERSES_changes\" BEFORE "
                      "DELETE ON \"VERSES\" FOR EACH ROW EXECUTE FUNCTION talvorin_note_change()"))
      << db_.unavailable();

  const CheckResult r = checkInstallation(dir_);
  const std::string where = std::string("database service \"") + PgTestDb::kService + "\": ";
  const std::string problems = joined(r.problems);
  for (const std::string& expected : {
           where + "table \"extra\" was not made by the program",
           where + "view \"names\" was not made by the program",
           where + "trigger \"spy\" on \"SYSTEM\" was not made by the program and runs whenever",
           where + "rule \"quiet\" on \"FONTS\" was not made by the program",
           where + "row security policy \"mine\" on \"TITLES\" was not made by the program",
           where + "trigger \"VERSES_changes\" on \"VERSES\" was not made by the program",
       }) {
    EXPECT_NE(problems.find(expected), std::string::npos) << expected << "\nin:\n" << problems;
  }
  EXPECT_EQ(r.problems.size(), 6u) << problems;
  EXPECT_NE(joined(r.notes).find(where + "table \"OBITDATA_IMPORT_4242\" was left by an interrupted veldata run"),
            std::string::npos)
      << joined(r.notes);
}

TEST_F(CheckOnServer, ImportsKeepFormNamesUniqueAndMergeOnlyWhatIsGiven) {
  write(at("forms.json"), "[{\"Name\": \"Card\", \"Type\": \"C\"}, {\"Name\": \"Card\", \"Type\": \"A\"}]");
  const ToolRun twice = run({"import", dir_, "FORMS", at("forms.json")});
  EXPECT_EQ(twice.status, kExitFailed);
  EXPECT_NE(twice.err.find("rows 1 and 2 of the input both give the Name \"Card\""), std::string::npos) << twice.err;
  const ToolRun forms = run({"export", dir_, "FORMS", "-"});
  EXPECT_EQ(forms.out.find("\"Card\""), std::string::npos) << "the refused import changed FORMS";

  write(at("m.json"), "[{\"Name\": \"Eleanor Whitaker\", \"Line1\": \"MERGED\"}]");
  const ToolRun merged = run({"import", dir_, "OBITDATA", at("m.json"), "--merge"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  const ToolRun persons = run({"export", dir_, "OBITDATA", "-"});
  EXPECT_NE(persons.out.find("\"Line1\": \"MERGED\", \"NameFont\": 3, \"Name\": \"Eleanor Whitaker\", \"Line4Font\": 5, "
                             "\"Line4Part1\": \"Born March 3, 1931\""),
            std::string::npos) << persons.out.substr(0, 400);
}

}  // namespace
}  // namespace talvorin::veldata::testing
