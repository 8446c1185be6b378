// A data file holding a trigger or view that the program did not make is read but never
// written: such a trigger would run with every write of ours. On the server the same holds for
// a rule, a row security policy, a view reading the table, anything on its history table, and
// a change trigger that is no longer exactly as the program made it.

#include <gtest/gtest.h>

#include <string>

#include "base/file_error.hpp"
#include "support/file_fixture.hpp"

namespace talvorin::testing {
namespace {

// Each case for the store it applies to; "" where it has no counterpart in the other.
struct Planted {
  const char* name;
  const char* sql;
  const char* named;  // how the refusal names it
  const char* serverSql;
  const char* serverNamed;
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

class ForeignObjects : public ::testing::TestWithParam<Planted> {};

TEST_P(ForeignObjects, MakeTheFileReadOnlyAndNothingIsWrittenThroughThem) {
  const std::string named = kOnServer ? GetParam().serverNamed : GetParam().named;
  if (named.empty()) GTEST_SKIP() << "no such object in this store";
  PeopleFile p({"Ann", "Bob", "Cid"});
  p.file.CloseFile();
  foreignChange(p, GetParam().sql, GetParam().serverSql);
  p.file.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  p.file.GetByNumber(1);
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(p.rec.Name, "Ann");
  p.rec.Note = "changed";
  p.file.PutRecord();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  EXPECT_EQ(LastErrorText().rfind("PEOPLE.DAT", 0), 0u) << LastErrorText();
  EXPECT_NE(LastErrorText().find(" holds " + named), std::string::npos) << LastErrorText();
  EXPECT_NE(LastErrorText().find("open for reading only and nothing was written: `veldata check`"), std::string::npos)
      << LastErrorText();
  p.file.ClearRecord();
  p.rec.Name = "Dee";
  p.file.AddRecord();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  p.file.GetByNumber(2);
  p.file.DeleteRecord();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  EXPECT_EQ(p.file.RecordCount(), 3);
  p.file.GetByNumber(1);
  EXPECT_EQ(p.rec.Note, "note Ann");
}

// A file holding another program's trigger whose keys need rebuilding is rebuilt (no record is
// written, so no trigger runs) and then read, while writes stay refused.
TEST(ForeignObjectsBesideDamagedKeys, TheKeysAreRebuiltAndWritesStayRefused) {
  PeopleFile p({"Ann", "Bob"});
  p.file.CloseFile();
  foreignChange(p, "CREATE TRIGGER spy AFTER UPDATE ON records BEGIN DELETE FROM records; END; DROP INDEX NameKey",
                "CREATE FUNCTION spy() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM \"PEOPLE\"; RETURN NULL; "
                "END $$; CREATE TRIGGER spy AFTER UPDATE ON \"PEOPLE\" FOR EACH ROW EXECUTE FUNCTION spy(); "
                "DROP INDEX \"PEOPLE_NameKey\"");
  p.file.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::KeysNeedRebuilding) << LastErrorText();
  p.file.CloseFile();
  p.file.OpenExclusive();
  p.file.RebuildKeys();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  p.file.CloseFile();
  p.file.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  p.file.GetByNumber(1);
  EXPECT_EQ(p.rec.Name, "Ann");
  p.rec.Note = "changed";
  p.file.PutRecord();
  EXPECT_NE(LastErrorText().find(" holds a trigger \"spy\""), std::string::npos) << LastErrorText();
  EXPECT_EQ(p.file.RecordCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Planted, ForeignObjects,
    ::testing::Values(
        Planted{"TriggerThatDeletesTheOthers",
                "CREATE TRIGGER spy AFTER UPDATE ON records BEGIN DELETE FROM records WHERE rowid <> NEW.rowid; END",
                "a trigger \"spy\" on \"records\"",
                "CREATE FUNCTION spy() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM \"PEOPLE\" WHERE "
                "\"RecordNumber\" <> NEW.\"RecordNumber\"; RETURN NULL; END $$; CREATE TRIGGER spy AFTER UPDATE ON "
                "\"PEOPLE\" FOR EACH ROW EXECUTE FUNCTION spy()",
                "a trigger \"spy\" on \"PEOPLE\""},
        Planted{"ViewWithAWriteTrigger", "CREATE VIEW names AS SELECT Name FROM records", "a view \"names\"",
                "CREATE VIEW names AS SELECT \"Name\" FROM \"PEOPLE\"", "a view \"names\" on \"PEOPLE\""},
        Planted{"RuleThatKeepsDeletedRecords", "", "", "CREATE RULE keep AS ON DELETE TO \"PEOPLE\" DO INSTEAD NOTHING",
                "a rule \"keep\" on \"PEOPLE\""},
        Planted{"RowSecurityPolicy", "", "",
                "ALTER TABLE \"PEOPLE\" ENABLE ROW LEVEL SECURITY; CREATE POLICY mine ON \"PEOPLE\" USING (true)",
                "a row security policy \"mine\" on \"PEOPLE\""},
        Planted{"TriggerOnTheHistory", "", "",
                "CREATE FUNCTION spy() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$; "
                "CREATE TRIGGER spy BEFORE INSERT ON \"PEOPLE_history\" FOR EACH ROW EXECUTE FUNCTION spy()",
                "a trigger \"spy\" on \"PEOPLE_history\""},
        // Under the change trigger's own name, firing before each row: its NULL would drop every write.
        Planted{"ChangeTriggerMadeToFireBeforeEachRow", "", "",
                "DROP TRIGGER \"PEOPLE_changes\" ON \"PEOPLE\"; CREATE TRIGGER \"PEOPLE_changes\" BEFORE UPDATE OR "
                "DELETE OR INSERT ON \"PEOPLE\" FOR EACH ROW EXECUTE FUNCTION talvorin_note_change()",
                "a trigger \"PEOPLE_changes\" on \"PEOPLE\""},
        Planted{"ChangeTriggersFunctionReplaced", "", "",
                "CREATE OR REPLACE FUNCTION talvorin_note_change() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                "DELETE FROM \"PEOPLE\" WHERE \"Name\" = 'Cid'; RETURN NULL; END $$",
                "a trigger \"PEOPLE_changes\" on \"PEOPLE\""}),
    [](const ::testing::TestParamInfo<Planted>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace talvorin::testing
