/*
 * Adds two records through PeopleFile, finds one again by its key and then walks the file in key
 * order.
 */
#include <gtest/gtest.h>

#include "file_fixture.hpp"

namespace talvorin::testing {
namespace {

TEST(RecordFileSmoke, AddReadBack) {
  PeopleFile p({"Smith", "Adams"});
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(p.file.RecordCount(), 2);
  p.file.ClearRecord();
  p.rec.Name = "Smith";
  p.file.GetByKey();
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(p.file.RecordNumber(), 1);
  EXPECT_EQ(p.rec.Note, "note Smith");
  // Starting from the lowest key, the first record read is Adams, although Smith was added first.
  p.file.ClearRecord(ClearMode::Lowest);
  p.file.PositionByKey();
  p.file.NextRecord();
  EXPECT_EQ(p.rec.Name, "Adams");
}

}  // namespace
}  // namespace talvorin::testing
