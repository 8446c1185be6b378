// The field model on the six record layouts: every kind of field read and set by name through
// its text form, the edges of each range, and a refused value that leaves the buffer as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "records/field_model.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

struct SetCase {
  const RecordLayout* layout;
  const char* field;
  std::string text;       // typed or imported
  std::string expected;   // the text form read back; "" with `error` set
  const char* error;      // part of the FieldError, or nullptr when the value is taken
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.layout->prefix << "." << c.field << " = \"" << c.text << "\"";
}

class FieldModelSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(FieldModelSet, ReadsBackOrRefusesWithoutChange) {
  const SetCase& c = GetParam();
  const FieldModel model(*c.layout);
  alignas(std::max_align_t) unsigned char buffer[4096];
  std::memset(buffer, 0, sizeof buffer);
  RecordFile scratch(*c.layout, buffer);
  scratch.ClearRecord();
  unsigned char before[sizeof buffer];
  std::memcpy(before, buffer, sizeof buffer);
  if (c.error == nullptr) {
    ASSERT_NO_THROW(model.parse(buffer, c.field, c.text));
    EXPECT_EQ(model.format(buffer, c.field), c.expected);
  } else {
    try {
      model.parse(buffer, c.field, c.text);
      ADD_FAILURE() << "taken";
    } catch (const FieldError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0) << "a refused value changed the record";
  }
}

// " 32" for each of n blank bytes, as a short select command is filled.
std::string blankBytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " 32";
  return s;
}

const SetCase kSets[] = {
    {&kObiLayout, "Name", "Rosa Delgado", "Rosa Delgado", nullptr},
    {&kObiLayout, "name", "Lower-case field name", "Lower-case field name", nullptr},
    {&kObiLayout, "Name", std::string(50, 'x'), std::string(50, 'x'), nullptr},
    {&kObiLayout, "Name", std::string(51, 'x'), "", "at most 50"},
    {&kObiLayout, "Name", "trailing blanks fit   " + std::string(40, ' '), "trailing blanks fit", nullptr},
    {&kObiLayout, "Body_21", "\u00dcnal \u00bd", "\u00dcnal \u00bd", nullptr},
    {&kObiLayout, "Body_3", "price 5 \u20ac", "", "the euro sign (\"\u20ac\") cannot be printed by the card fonts"},
    // Word-processor text arrives in its printable forms.
    {&kObiLayout, "Name", "O\u2019Neill \u201cJack\u201d \u2018Jo\u2019", "O'Neill \"Jack\" 'Jo'", nullptr},
    {&kObiLayout, "Line7", "1932\u20131990 \u2014 rest\u2026", "1932-1990 - rest...", nullptr},
    {&kObiLayout, "Line7", "St.\u00a0Mark\u2009Chapel\u200b \ufb01eld \u2022 x", "St. Mark Chapel field \u00b7 x", nullptr},
    {&kForLayout, "Type", "\u2026", "", "at most 1"},  // the ellipsis's three dots must fit too
    // Controls, and characters whose only CP437 byte is the picture of one, are refused.
    {&kObiLayout, "Line1", "In Memory of\x1b&l99X", "", "an escape (ESC) (code 27) at character 13"},
    {&kTitLayout, "Title", "a\tb", "", "a tab (code 9) at character 2"},
    {&kMcdLayout, "Line_1", "x\x7f", "", "a delete control (code 127)"},
    {&kObiLayout, "Body_3", "\u263a smile", "", "cannot be printed by the card fonts"},
    {&kObiLayout, "Body_3", "\u00a7 4", "", "the section sign"},
    {&kObiLayout, "Body_3", std::string("a\0b", 3), "", "NUL byte"},
    {&kObiLayout, "Body_22", "x", "", "no field \"Body_22\""},
    {&kObiLayout, "Line1Font", "255", "255", nullptr},
    {&kObiLayout, "Line1Font", "256", "", "out of range (0 to 255)"},
    {&kObiLayout, "Line1Font", "-1", "", "out of range"},
    {&kObiLayout, "BodyFont_21", " +7 ", "7", nullptr},
    {&kObiLayout, "Number08", "-2147483648", "-2147483648", nullptr},
    {&kObiLayout, "Number08", "2147483648", "", "out of range"},
    {&kObiLayout, "Number08", "twelve", "", "not a whole number"},
    {&kObiLayout, "Number08", "", "0", nullptr},
    {&kFonLayout, "Number", "-32768", "-32768", nullptr},
    {&kFonLayout, "Width_92", "32768", "", "out of range (-32768 to 32767)"},
    {&kFonLayout, "Select", "27 40 56 85", "27 40 56 85" + blankBytes(21), nullptr},
    {&kFonLayout, "Select", "27 300", "", "byte 2 is 300"},
    {&kForLayout, "RightShift", "-999.99", "-999.99", nullptr},
    {&kForLayout, "DownShift", "1000", "", "-999.99 to 999.99"},
    {&kForLayout, "DownShift", "0.005", "", "at most two places"},
    {&kForLayout, "Type", "AB", "", "at most 1"},
    {&kSysLayout, "PrinterPort", "9", "9", nullptr},
};
INSTANTIATE_TEST_SUITE_P(SixLayouts, FieldModelSet, ::testing::ValuesIn(kSets));

// The prefix names the field, so a message read alone says where the value went.
TEST(FieldModel, ErrorsNameTheField) {
  const FieldModel model(kObiLayout);
  ObiRecord r;
  try {
    model.parse(&r, "Line1Font", "300");
    FAIL();
  } catch (const FieldError& e) {
    EXPECT_EQ(std::string(e.what()), "Line1Font: number 300 out of range (0 to 255)");
  }
  EXPECT_EQ(allowedValues(model.at("Line1Font")), "a whole number from 0 to 255");
  EXPECT_EQ(allowedValues(model.at("Body_1")), "a text of at most 65 characters");
  ASSERT_NE(model.key(), nullptr);
  EXPECT_EQ(model.key()->name, "Name");
  EXPECT_EQ(FieldModel(kSysLayout).key(), nullptr);
}

// Stored values another program wrote that the field cannot hold are cut, wrapped or clamped.
TEST(FieldModel, StoredValuesAlwaysFit) {
  const FieldModel model(kForLayout);
  ForRecord r;
  fromStored(&r, model.at("Name"), Value{0, std::string(60, 'n')});
  EXPECT_EQ(r.Name.str(), std::string(46, 'n'));
  fromStored(&r, model.at("RightShift"), Value{123456, {}});
  EXPECT_EQ(r.RightShift.hundredths(), 99999);
  Value v;
  toStored(&r, model.at("RightShift"), v);
  EXPECT_EQ(v.integer, 99999);
  const FieldModel fonts(kFonLayout);
  FonRecord f;
  fromStored(&f, fonts.at("Byte02"), Value{300, {}});
  EXPECT_EQ(f.Byte02, 300 % 256);
}

}  // namespace
}  // namespace talvorin
