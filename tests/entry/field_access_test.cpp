// Setting record fields from typed text: what each field type takes and refuses, and that a
// refused value leaves the record as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "entry/field_access.hpp"
#include "shell/records.hpp"

namespace talvorin::testing {
namespace {

// One row of the table: the text typed into a field, and either the refusal expected or the text
// the field reads back. Elements count from 1, and a field that is not an array passes 1.
struct SetCase {
  const char* layout;  // prefix
  const char* field;
  std::size_t element;
  const char* typed;
  const char* error;  // "" = taken
  const char* shown;  // fieldText afterwards (trailing blanks dropped)
};

class SetField : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetField, TakesWhatTheFieldHoldsAndRefusesTheRest) {
  const SetCase& c = GetParam();
  const RecordLayout& layout = *findLayout(c.layout);
  // Raw storage in which one of the placement news below builds the record, so it must be large
  // enough and aligned for each of the four types. A row with another prefix would need its own
  // line here.
  alignas(16) unsigned char buffer[4096];
  // A buffer of the layout, filled from the record struct's own blank value.
  if (layout.prefix == "OBI") new (buffer) ObiRecord();
  if (layout.prefix == "FOR") new (buffer) ForRecord();
  if (layout.prefix == "SYS") new (buffer) SysRecord();
  if (layout.prefix == "FON") new (buffer) FonRecord();
  // Read before the set, because a refused value is judged against it.
  const std::string before = entry::fieldText(layout, buffer, c.field, c.element);
  const std::string err = entry::setField(layout, buffer, c.field, c.element, c.typed);
  EXPECT_EQ(err, c.error);
  std::string shown = entry::fieldText(layout, buffer, c.field, c.element);
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  // A refused row must read as it did before, so its shown column is not used: "256" in NameFont
  // leaves the old number. A taken row may read back in another form: " 12 " as "12", empty text
  // as "0", "-2.5" as "-2.50".
  EXPECT_EQ(shown, *c.error ? std::string(trimRight(before)) : std::string(c.shown));
}

// Several rows sit just past a limit: 26 characters where 25 fit, 256 over 255, -32769 under
// -32768. The index in the test name keeps names unique, as NameFont occurs five times (the first
// is 3_NameFont).
INSTANTIATE_TEST_SUITE_P(
    Fields, SetField,
    ::testing::Values(
        SetCase{"OBI", "Name", 1, "Rosa Delgado", "", "Rosa Delgado"},
        SetCase{"OBI", "Body", 21, "At rest", "", "At rest"},
        SetCase{"OBI", "Line4Part1", 1, "xxxxxxxxxxxxxxxxxxxxxxxxxx", "Text too long: 26 characters, at most 25", ""},
        SetCase{"OBI", "NameFont", 1, " 12 ", "", "12"},
        SetCase{"OBI", "NameFont", 1, "256", "Number 256 out of range (0 to 255)", ""},
        SetCase{"OBI", "NameFont", 1, "1a", "\"1a\" is not a whole number: a whole number from 0 to 255", ""},
        SetCase{"OBI", "NameFont", 1, "-1", "Number -1 out of range (0 to 255)", ""},
        SetCase{"OBI", "NameFont", 1, "", "", "0"},
        SetCase{"SYS", "PrinterPort", 1, "-32769", "Number -32769 out of range (-32768 to 32767)", ""},
        SetCase{"FON", "Width", 92, "-40", "", "-40"},
        SetCase{"FOR", "RightShift", 1, "-2.5", "", "-2.50"},
        SetCase{"FOR", "DownShift", 1, "1000", "\"1000\" is not a decimal from -999.99 to 999.99 with at most two places", ""},
        SetCase{"FOR", "DownShift", 1, "0.125", "\"0.125\" is not a decimal from -999.99 to 999.99 with at most two places", ""}),
    [](const ::testing::TestParamInfo<SetCase>& p) { return std::to_string(p.index) + "_" + p.param.field; });

TEST(ChangedFields, NamesEachDifferingFieldAndArrayElement) {
  ObiRecord a, b;
  b.Name = "Other";
  b.Body[3] = "changed";
  b.BodyFont[21] = 2;
  // The vectors compare in order, so BodyFont 21 must come before Body 3 although Body was changed
  // first. Array elements carry their index; Name stands alone.
  EXPECT_EQ(entry::changedFields(kObiLayout, &a, &b),
            (std::vector<std::string>{"Name", "BodyFont 21", "Body 3"}));
  EXPECT_TRUE(entry::changedFields(kObiLayout, &a, &a).empty());
}

}  // namespace
}  // namespace talvorin::testing
