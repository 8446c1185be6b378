// LAYOUT in a run: the keyed font read, the progress count and lines, the short tone.

#include <gtest/gtest.h>

#include <string>

#include "jobs/job_test_data.hpp"
#include "layout/layout.hpp"
#include "screen/screen.hpp"

namespace talvorin {
namespace {

using testing::kEsc;

Decimal2 dec(std::int32_t hundredths) { return Decimal2::fromHundredths(hundredths); }

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    GLO.FormType = "B";
    window.frame(1, 1, 7, 53, 0x1F);
    OpenScreen(window);
  }
  void TearDown() override { CloseScreen(); }
  // The generation window's place: rows 5 and 6 of it are screen rows 21 and 22, column 4 is
  // screen column 5.
  std::string row(int windowRow, int length) const { return in.screen.text(16 + windowRow, 5, length); }

  testing::JobInstall in;
  Window window{7, 53, 17, 2, 0x1F};
};

TEST_F(Layout, ReadsTheFontOfEveryCallAndTakesFontZeroAsFontOne) {
  const std::string one = LAYOUT(dec(6000), dec(1700), 1, "Abc", 'C');
  EXPECT_EQ(one, kEsc + "&l0O" + kEsc + "(s1p12v0s0b4101T" + kEsc + "*p1703x850YAbc" + kEsc + "(3@");
  EXPECT_EQ(LAYOUT(dec(6000), dec(1700), 0, "Abc", 'C'), one);
  const std::string two = LAYOUT(dec(6000), dec(1700), 2, "Abc", 'C');
  EXPECT_EQ(two, kEsc + "&l0O" + kEsc + "(s1p18v1s3b4101T" + kEsc + "*p1694x850YAbc" + kEsc + "(3@");
  EXPECT_EQ(FON.Number, 2);  // the buffer holds the record read
  // A font not in the file: no selection, every width 0.
  EXPECT_EQ(LAYOUT(dec(6000), dec(1700), 3, "Abc", 'C'), kEsc + "&l0O" + kEsc + "*p1740x850YAbc" + kEsc + "(3@");
  GLO.FormType = "A";
  EXPECT_EQ(layoutDetail(dec(6000), dec(1700), 1, "Abc", 'C').x, 1803);
}

TEST_F(Layout, ZeroBytesAfterASelectionNeverReachThePrinter) {
  // Another program stored font 1's selection shorter than its 25 bytes: the rest reads as zeros.
  FON.Number = 1;
  FONTS.GetByKey();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  const std::string select = kEsc + "(s1p12v0s0b4101T";
  for (std::size_t i = 1; i <= FON.Select.size(); ++i) {
    FON.Select[i] = i <= select.size() ? static_cast<std::uint8_t>(select[i - 1]) : 0;
  }
  FONTS.PutRecord();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(LAYOUT(dec(6000), dec(1700), 1, "Abc", 'C'),
            kEsc + "&l0O" + select + kEsc + "*p1703x850YAbc" + kEsc + "(3@");
}

TEST_F(Layout, CentredLineCountsShowsProgressAndSoundsTheShortTone) {
  GLO.CharCount = 5;
  const std::string placed = LAYOUT(dec(6000), dec(1700), 1, "Abc  ", 'C');
  EXPECT_EQ(GLO.CharCount, 8);
  EXPECT_EQ(row(5, 27), "Processing Character No.: 8");
  ASSERT_EQ(in.screen.tones().size(), 1u);
  EXPECT_EQ(in.screen.tones()[0], (Tone{200, 5, false}));
  // The placed text is shown from row 6, column 4, as far as the window reaches.
  EXPECT_EQ(in.screen.ch(22, 5), 0x1B);
  EXPECT_EQ(in.screen.text(22, 6, 4), "&l0O");
}

TEST_F(Layout, LeftAlignedLineIsNotCountedNorSoundedButStillShown) {
  GLO.CharCount = 5;
  LAYOUT(dec(200), dec(480), 1, "Verse line", 'L');
  EXPECT_EQ(GLO.CharCount, 5);
  EXPECT_TRUE(in.screen.tones().empty());
  EXPECT_EQ(row(5, 27), std::string(27, ' '));
  EXPECT_EQ(in.screen.text(22, 6, 4), "&l0O");
}

TEST_F(Layout, BlankCentredLineSoundsTheToneWithoutCounting) {
  GLO.CharCount = 5;
  const std::string placed = LAYOUT(dec(6000), dec(1700), 1, "      ", 'R');
  EXPECT_EQ(placed, kEsc + "&l0O" + kEsc + "(s1p12v0s0b4101T" + kEsc + "*p1740x850Y" + kEsc + "(3@");
  EXPECT_EQ(GLO.CharCount, 5);
  EXPECT_EQ(in.screen.tones().size(), 1u);
}

TEST_F(Layout, EveryCallOverwritesTheWholeResultLine) {
  LAYOUT(dec(6000), dec(1700), 1, std::string(60, 'W'), 'L');
  LAYOUT(dec(6000), dec(1700), 3, "W", 'L');
  // "ESC&l0O ESC*p1740x850YW ESC(3@" is 22 bytes; the rest of the line is blank again.
  EXPECT_EQ(in.screen.text(22, 5 + 22, 20), std::string(20, ' '));
}

}  // namespace
}  // namespace talvorin
