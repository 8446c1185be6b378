// The record layouts match the documented record images, and the shared variables start with
// their documented values.

#include <gtest/gtest.h>

#include <vector>

#include "base/program_state.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

// One row per record layout. It drives both parameterised tests below: the first checks the
// table's offsets against the record image, the second checks the sizes of the C++ members. The
// key is never null, because its first character is read to tell whether a key is expected.
struct LayoutCase {
  const RecordLayout* layout;
  std::uint16_t length;
  const char* key;  // key component field name, "" when none
};

class RecordLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Every byte of the documented record image belongs to exactly one field element.
TEST_P(RecordLayouts, FieldsTileTheRecordImage) {
  const LayoutCase& c = GetParam();
  const RecordLayout& l = *c.layout;
  EXPECT_EQ(l.recordLength, c.length);
  // Holds, for each byte of the image, the index of the field that claimed it, or -1 while
  // unclaimed. A second claim is an overlap, and a -1 left at the end is a gap.
  std::vector<int> owner(l.recordLength, -1);
  for (std::size_t i = 0; i < l.fields.size(); ++i) {
    const FieldDesc& f = l.fields[i];
    for (std::size_t k = 0; k < f.count; ++k) {
      for (std::size_t b = 0; b < f.width; ++b) {
        // The stride is the distance between elements in the record, not their width, so arrays
        // may interleave. In OBITDATA, BodyFont starts at 365 and Body at 366; with a 1-byte font
        // and 65 characters of text the stride is 66, and 21 pairs end exactly at 365 + 21 * 66 =
        // 1751.
        const std::size_t at = f.offset + k * f.recordStride + b;
        // Must stop the test here, since the lines below index owner with this position.
        ASSERT_LT(at, owner.size()) << f.name << "[" << k + 1 << "] runs past the record";
        ASSERT_EQ(owner[at], -1) << f.name << " overlaps field " << owner[at] << " at byte " << at;
        owner[at] = static_cast<int>(i);
      }
    }
  }
  // Gaps don't end the test, so one run reports every unclaimed byte.
  for (std::size_t at = 0; at < owner.size(); ++at) EXPECT_NE(owner[at], -1) << "byte " << at << " has no field";
  if (*c.key) {
    ASSERT_TRUE(l.hasKey());
    EXPECT_EQ(l.key().name, c.key);
  } else {
    EXPECT_FALSE(l.hasKey());
  }
}

// The C++ buffer members are where the table says, with the documented element sizes.
TEST_P(RecordLayouts, MembersHoldTheirWidth) {
  const RecordLayout& l = *GetParam().layout;
  for (const FieldDesc& f : l.fields) {
    // A new FieldType needs its own case here, or its members go unchecked.
    switch (f.type) {
      case FieldType::Text: EXPECT_EQ(f.memberStride, f.width) << f.name; break;
      case FieldType::UInt8: EXPECT_EQ(f.memberStride, 1u) << f.name; break;
      case FieldType::Int16: EXPECT_EQ(f.memberStride, 2u) << f.name; break;
      case FieldType::Int32: EXPECT_EQ(f.memberStride, 4u) << f.name; break;
      case FieldType::Decimal2: EXPECT_EQ(f.memberStride, sizeof(Decimal2)) << f.name; break;
      case FieldType::Bytes: EXPECT_EQ(f.memberStride, f.width) << f.name; break;
    }
  }
}

// The prefix becomes part of the test name, so it must be unique among the rows and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(All, RecordLayouts,
                         ::testing::Values(LayoutCase{&kTitLayout, 50, "Title"},
                                           LayoutCase{&kMcdLayout, 1141, "Code"},
                                           LayoutCase{&kForLayout, 56, "Name"},
                                           LayoutCase{&kSysLayout, 106, ""},
                                           LayoutCase{&kObiLayout, 1751, "Name"},
                                           LayoutCase{&kFonLayout, 237, "Number"}),
                         [](const auto& testCase) { return std::string(testCase.param.layout->prefix); });

// The offset is that of the first element, counted from 0; count is the number of elements.
struct OffsetCase {
  const RecordLayout* layout;
  const char* field;
  std::uint16_t offset;
  std::uint16_t count;
};

// Spot checks of documented offsets, including the interleaved body lines of OBITDATA.
TEST(RecordLayouts, DocumentedOffsets) {
  const OffsetCase cases[] = {
      {&kMcdLayout, "Kind", 35, 1},     {&kMcdLayout, "Line", 36, 17},
      {&kForLayout, "RightShift", 47, 1}, {&kForLayout, "Number05", 53, 1},
      {&kSysLayout, "PrinterPort", 89, 1}, {&kSysLayout, "VerseBorder", 102, 1},
      {&kObiLayout, "Name", 52, 1},     {&kObiLayout, "Number14", 259, 1},
      {&kObiLayout, "Line3", 315, 1},   {&kObiLayout, "BodyFont", 365, 21},
      {&kObiLayout, "Body", 366, 21},   {&kFonLayout, "Select", 28, 1},
      {&kFonLayout, "Width", 53, 92},
  };
  for (const auto& c : cases) {
    const FieldDesc* found = nullptr;
    for (const FieldDesc& f : c.layout->fields)
      if (f.name == c.field) found = &f;
    // Ends the whole test on a misspelt field name, before found is dereferenced.
    ASSERT_NE(found, nullptr) << c.layout->prefix << "." << c.field;
    EXPECT_EQ(found->offset, c.offset) << c.layout->prefix << "." << c.field;
    EXPECT_EQ(found->count, c.count) << c.layout->prefix << "." << c.field;
  }
}

TEST(Globals, InitialValues) {
  // GLO is shared by the whole program, so values left by an earlier test must go first.
  resetProgramState();
  EXPECT_EQ(GLO.Action, 0);
  EXPECT_EQ(GLO.Reprint, "N");
  // The view includes the padding blank.
  EXPECT_EQ(GLO.Quantity.view(), "1 ");
  EXPECT_TRUE(GLO.FormType.blank());
  EXPECT_TRUE(GLO.ReportFile.blank());
  EXPECT_EQ(GLO.RightShift, Decimal2());
  EXPECT_EQ(GLO.CharCount, 0);
  const std::array<std::uint8_t, 32> mono = {
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x0F,
      0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x1F};
  EXPECT_EQ(GLO.MonoColors, mono);
}

TEST(Records, FindLayoutByPrefixOrFileName) {
  // Comparing addresses shows that the shared layout object itself is returned. Lower case and a
  // missing extension are accepted, and an unknown name gives null.
  EXPECT_EQ(findLayout("OBI"), &kObiLayout);
  EXPECT_EQ(findLayout("obitdata.dat"), &kObiLayout);
  EXPECT_EQ(findLayout("FONTS"), &kFonLayout);
  EXPECT_EQ(findLayout("NOPE"), nullptr);
}

}  // namespace
}  // namespace talvorin
