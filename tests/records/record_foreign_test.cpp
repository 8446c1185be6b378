// A data file holding a trigger or view that the program did not make is read but never
// written: such a trigger would run with every write of ours.

#include <gtest/gtest.h>

#include <string>

#include "base/file_error.hpp"
#include "support/file_fixture.hpp"

namespace talvorin::testing {
namespace {

struct Planted {
  const char* name;
  const char* sql;
  const char* named;  // how the refusal names it
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

class ForeignObjects : public ::testing::TestWithParam<Planted> {};

TEST_P(ForeignObjects, MakeTheFileReadOnlyAndNothingIsWrittenThroughThem) {
  PeopleFile p({"Ann", "Bob", "Cid"});
  p.file.CloseFile();
  foreignChange(p, GetParam().sql, "");
  p.file.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  p.file.GetByNumber(1);
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(p.rec.Name, "Ann");
  p.rec.Note = "changed";
  p.file.PutRecord();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  EXPECT_NE(LastErrorText().find(std::string("PEOPLE.DAT holds ") + GetParam().named), std::string::npos) << LastErrorText();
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

INSTANTIATE_TEST_SUITE_P(
    Planted, ForeignObjects,
    ::testing::Values(
        Planted{"TriggerThatDeletesTheOthers",
                "CREATE TRIGGER spy AFTER UPDATE ON records BEGIN DELETE FROM records WHERE rowid <> NEW.rowid; END",
                "a trigger \"spy\" on \"records\""},
        Planted{"ViewWithAWriteTrigger",
                "CREATE VIEW names AS SELECT Name FROM records", "a view \"names\""}),
    [](const ::testing::TestParamInfo<Planted>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace talvorin::testing
