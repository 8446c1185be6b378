// Page and verse blocks built with a stand-in for LAYOUT: sizes, the texts asked for and
// their order, and the settings-dependent slots.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/program_state.hpp"
#include "jobs/form_types.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "shell/globals.hpp"

namespace talvorin {
namespace {

// Builds page and verse blocks with a layout function that only records what it is asked for, so
// the tests can check positions, fonts, texts and their order without real font data. Each build
// passes standIn to the builder, which appends to the shared list calls and returns filler of
// placedLength bytes; the finished bytes land in block. The fixture resets the program state and
// both shared variables before each test, since the builders also read settings from GLO and SYS.
struct Call {
  std::int32_t across, down;  // hundredths
  std::uint8_t font;
  std::string text;
  char justify;
};

// A build appends here and clears nothing, so a test that builds twice must clear the list or look
// only at the calls of the first build.
std::vector<Call> calls;
std::size_t placedLength = 0;

// Records the call and returns a placed text of placedLength bytes ending in the font reset.
std::string standIn(Decimal2 across, Decimal2 down, std::uint8_t font, std::string_view text, char justify) {
  // Trailing blanks are trimmed, so the expected texts can be written without the padding of
  // fixed-length fields.
  calls.push_back({across.hundredths(), down.hundredths(), font, std::string(trimRight(text)), justify});
  // The font reset takes 4 bytes, so a shorter text has no room for it and is filler alone; length
  // 0 gives an empty text.
  if (placedLength < 4) return std::string(placedLength, 'p');
  return std::string(placedLength - 4, 'p') + "\x1b(3@";
}

class Blocks : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgramState();
    calls.clear();
    placedLength = 60;
    GLO.Quantity = "1";
    GLO.VerseFont = "7";
    SYS.PageRule = "Y";
    SYS.VerseBorder = "Y";
    obi.Name = "Jane Doe";
    obi.NameFont = 4;
    obi.Line1Font = 3;
    obi.Line4Part1 = "Born in";
    obi.Line4Part2 = ",";
    obi.Line6Part1 = "Died";
    obi.Line6Part2 = "1999";
    for (std::size_t k = 1; k <= 21; ++k) obi.BodyFont[k] = static_cast<std::uint8_t>(10 + k);
    obi.Body[21] = "Amen";
    for (std::size_t k = 1; k <= 17; ++k) mcd.Line[k] = "verse line " + std::to_string(k);
  }
  ObiRecord obi;
  McdRecord mcd;
  std::string block;
};

struct SizeCase {
  const char* what;
  bool verse;
  int form;
  std::size_t bytes;
  // A card has 28 texts and a verse copy 17, so two of them give 56 and 34. The multi-up forms
  // have two rows of four columns: 8 texts per card give 64, and 17 per verse give 136.
  std::size_t layoutCalls;
};

TEST_F(Blocks, EveryBlockHasItsFixedSizeWhateverItsTextsAndSettings) {
  const SizeCase cases[] = {
      {"two cards", false, static_cast<int>(PageForm::TwoCards), 5752, 56},
      {"upper card", false, static_cast<int>(PageForm::UpperCard), 2886, 28},
      {"lower card", false, static_cast<int>(PageForm::LowerCard), 2884, 28},
      {"name only", false, static_cast<int>(PageForm::NameOnly), 124, 1},
      {"multi-up page", false, static_cast<int>(PageForm::MultiUp), 6771, 64},
      {"two verse copies", true, static_cast<int>(VerseForm::TwoCopies), 3577, 34},
      {"upper verse copy", true, static_cast<int>(VerseForm::UpperCopy), 1915, 17},
      {"lower verse copy", true, static_cast<int>(VerseForm::LowerCopy), 1995, 17},
      {"multi-up verse", true, static_cast<int>(VerseForm::MultiUp), 15377, 136},
  };
  for (const SizeCase& c : cases) {
    // Nothing, a usual length, and a text longer than the whole 124-byte name-only block, so slots
    // are filled in some rounds and cut in others.
    for (const std::size_t length : {0u, 60u, 200u}) {
      for (const char* setting : {"Y", "N"}) {
        SYS.PageRule = setting;
        SYS.VerseBorder = setting;
        // The two-digit quantity is tied to one of the lengths, which tries the longer copies
        // command without a further loop.
        GLO.Quantity = length == 0 ? "12" : "1";
        calls.clear();
        placedLength = length;
        if (c.verse) buildVerseBlock(static_cast<VerseForm>(c.form), mcd, standIn, block);
        else buildPageBlock(static_cast<PageForm>(c.form), obi, standIn, block);
        // The block string is reused from round to round, so the equal sizes also show that a
        // build replaces the old content and does not append to it.
        EXPECT_EQ(block.size(), c.bytes) << c.what << ", placed texts of " << length << ", setting " << setting;
        EXPECT_EQ(calls.size(), c.layoutCalls) << c.what;
      }
    }
  }
}

TEST_F(Blocks, CardTextsAreCentredOnSixtyInTheirOwnFontsAndLines) {
  buildPageBlock(PageForm::TwoCards, obi, standIn, block);
  ASSERT_EQ(calls.size(), 56u);
  const std::int32_t upperDown[] = {100, 250, 350, 450, 530, 610, 690, 900};  // ... Body 1
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(calls[i].down, upperDown[i]) << i;
    // The lower card repeats the upper one 31.00 further down: its first text, call 28, lies at
    // 100 + 3100 = 3200.
    EXPECT_EQ(calls[i + 28].down, upperDown[i] + 3100) << i;
  }
  for (const Call& c : calls) {
    EXPECT_EQ(c.across, 6000);
    EXPECT_EQ(c.justify, 'C');
  }
  EXPECT_EQ(calls[0].font, 3);
  EXPECT_EQ(calls[1].text, "Jane Doe");
  EXPECT_EQ(calls[1].font, 4);
  EXPECT_EQ(calls[3].text, "Born in ,");  // the two parts are always joined here
  EXPECT_EQ(calls[5].text, "Died 1999");
  // Seven heading texts come first, so Body 1 is call 7 and Body 21 is call 27, with font 10 + 21
  // = 31.
  EXPECT_EQ(calls[27].text, "Amen");
  EXPECT_EQ(calls[27].down, 2900);
  EXPECT_EQ(calls[27].font, 31);
  EXPECT_EQ(calls[55].down, 6000);
}

TEST_F(Blocks, NameOnlyCardIsCentredOnFiftyOneAndAHalfAndEndsTheSheet) {
  buildPageBlock(PageForm::NameOnly, obi, standIn, block);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].across, 5150);
  EXPECT_EQ(calls[0].down, 2300);
  EXPECT_EQ(block.substr(block.size() - 4), "\x0c\r\n\r");
}

TEST_F(Blocks, MultiUpCardsGoLineByLineAcrossTheFourColumnsThenTheLowerRow) {
  buildPageBlock(PageForm::MultiUp, obi, standIn, block);
  ASSERT_EQ(calls.size(), 64u);
  const std::int32_t across[] = {900, 3400, 5900, 8400};
  // The call number is 32 x row + 4 x line + column, so the column is the remainder by 4 and the
  // lower row starts at call 32.
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(calls[i].across, across[i % 4]) << i;
  const std::int32_t down[] = {0, 180, 300, 400, 500, 600, 700, 1900};
  // The last entry is 1 although Body 21 has font 31 in the record: this form does not use the
  // record's font for that line.
  const std::uint8_t font[] = {3, 4, 1, 2, 2, 2, 2, 1};
  for (std::size_t line = 0; line < 8; ++line) {
    EXPECT_EQ(calls[line * 4].down, down[line]) << line;
    EXPECT_EQ(calls[32 + line * 4].down, down[line] + 2500) << line;
    EXPECT_EQ(calls[line * 4].font, font[line]) << line;
  }
  EXPECT_EQ(calls[12].text, "Born in");  // a lone comma as second part is left out
  EXPECT_EQ(calls[20].text, "Died 1999");
  EXPECT_EQ(calls[28].text, "Amen");
  // The 5-byte command is blank-filled to 100 bytes. The next expected text starts at 102, which
  // leaves room for a two-byte line separator.
  EXPECT_EQ(block.substr(0, 100), "\x1b&l1X" + std::string(95, ' '));
  EXPECT_EQ(block.substr(102, 12), "\x1b&l1O\x1b*t300R");
  // These are 5 bytes of command, 95 blanks and the 3 bytes that end a block, 103 in all.
  EXPECT_EQ(block.substr(block.size() - 103), "\x1b&f4X" + std::string(95, ' ') + "\r\n\r");
}

TEST_F(Blocks, RulesAndCopiesStandInTheirSlots) {
  buildPageBlock(PageForm::TwoCards, obi, standIn, block);
  const std::string upperRule = "\x1b*p1283x1377Y\x1b*c1110a1b0P";
  const std::string lowerRule = "\x1b*p1283x2995Y\x1b*c1110a1b0P";
  EXPECT_EQ(block.substr(0, 8), "\x1b&l1X \n\r");
  // The rule stands in a slot of 40 bytes, so blanks must follow the command up to that width.
  EXPECT_NE(block.find(upperRule + std::string(40 - upperRule.size(), ' ')), std::string::npos);
  EXPECT_NE(block.find(lowerRule), std::string::npos);
  SYS.PageRule = "N";
  buildPageBlock(PageForm::TwoCards, obi, standIn, block);
  // Both rules end in this same command, so one search shows that neither the upper nor the lower
  // one is left.
  EXPECT_EQ(block.find("\x1b*c1110a1b0P"), std::string::npos);
  // The upper card alone carries no copies command: the verse job of that form does.
  buildPageBlock(PageForm::UpperCard, obi, standIn, block);
  EXPECT_EQ(block.substr(0, 12), "\x1b&l0O\x1b*t300R");
  EXPECT_EQ(block.find("\x1b&l1X"), std::string::npos);
}

TEST_F(Blocks, VerseLinesAreLeftAlignedAtTwoInTheVerseFont) {
  buildVerseBlock(VerseForm::TwoCopies, mcd, standIn, block);
  ASSERT_EQ(calls.size(), 34u);
  const std::int32_t down[] = {480, 720, 840, 960};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].down, down[i]);
    EXPECT_EQ(calls[17 + i].down, down[i] + 3100);
  }
  EXPECT_EQ(calls[16].down, 2520);
  EXPECT_EQ(calls[33].down, 5620);
  for (const Call& c : calls) {
    EXPECT_EQ(c.across, 200);
    EXPECT_EQ(c.font, 7);
    EXPECT_EQ(c.justify, 'L');
  }
  EXPECT_EQ(block.substr(block.size() - 9), "\x0c\x1b&f5X\r\n\r");
}

TEST_F(Blocks, UpperVerseCopyCarriesTheCopiesCommandInFrontOfTheHeading) {
  GLO.Quantity = "12";
  buildVerseBlock(VerseForm::UpperCopy, mcd, standIn, block);
  EXPECT_EQ(block.substr(0, 6), "\x1b&l12X");
  // With two digits the command takes 6 bytes, so the heading starts at byte 6: 56 filler bytes,
  // followed by the 4-byte reset.
  EXPECT_EQ(block.substr(6, 56), std::string(56, 'p'));
  EXPECT_EQ(block.substr(block.size() - 13), "\x0c\x1b&f5X\x1b(3@\r\n\r");
  // The heading's placed text is cut with the command in front of it, never in its reset.
  placedLength = 107;
  buildVerseBlock(VerseForm::UpperCopy, mcd, standIn, block);
  // The 103 filler bytes fill bytes 6 to 108 and the reset would begin at byte 109. It does not
  // fit whole, so that byte must be a blank and not a lone ESC.
  EXPECT_EQ(block.substr(6, 104), std::string(103, 'p') + " ");
}

TEST_F(Blocks, LowerVerseCopyHasTheBorderOrBlanks) {
  buildVerseBlock(VerseForm::LowerCopy, mcd, standIn, block);
  const std::string border =
      "\x1b*p75x0Y\x1b*c975a1b0P\x1b*p75x0Y\x1b*c1a1350b0P\x1b*p1050x0Y\x1b*c1a1350b0P"
      "\x1b*p75x1351Y\x1b*c976a1b0P";
  ASSERT_EQ(border.size(), 83u);
  // The border takes 83 bytes and 67 blanks fill its slot of 150.
  EXPECT_EQ(block.substr(102, 150), border + std::string(67, ' '));
  // The first line lies at 480 + 3100, the place it has in the second copy of the two-copy form.
  EXPECT_EQ(calls.front().down, 3580);
  SYS.VerseBorder = "N";
  buildVerseBlock(VerseForm::LowerCopy, mcd, standIn, block);
  // Without a border the slot keeps its 150 bytes, so nothing behind it moves.
  EXPECT_EQ(block.substr(102, 150), std::string(150, ' '));
}

TEST_F(Blocks, MultiUpVersesGiveFourHeadingsThenEachLineAcrossTheColumns) {
  buildVerseBlock(VerseForm::MultiUp, mcd, standIn, block);
  ASSERT_EQ(calls.size(), 136u);
  // A row takes 68 calls, 4 headings and 16 lines in 4 columns, so the second row starts at call
  // 68.
  for (const std::size_t row : {0u, 68u}) {
    const std::int32_t rowDown = row == 0 ? 900 : 3400;
    const std::int32_t headingAcross[] = {900, 3400, 5900, 8400};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(calls[row + i].across, headingAcross[i]);
      EXPECT_EQ(calls[row + i].down, rowDown);
      EXPECT_EQ(calls[row + i].font, 2);
      EXPECT_EQ(calls[row + i].justify, 'C');
    }
    const std::int32_t lineAcross[] = {0, 2500, 5000, 7500};
    for (std::size_t i = 4; i < 68; ++i) {
      const std::size_t k = 2 + (i - 4) / 4;
      EXPECT_EQ(calls[row + i].across, lineAcross[(i - 4) % 4]);
      EXPECT_EQ(calls[row + i].down, rowDown + 50 * static_cast<std::int32_t>(k));
      EXPECT_EQ(calls[row + i].text, "verse line " + std::to_string(k));
      EXPECT_EQ(calls[row + i].font, 1);
      EXPECT_EQ(calls[row + i].justify, 'L');
    }
  }
  EXPECT_EQ(block.substr(112, 5), "\x1b&f4X");
  // The end is counted as 1 + 9 + 2 + 5 + 15 + 1 = 33 bytes; this block closes with a single
  // carriage return.
  EXPECT_EQ(block.substr(block.size() - 33), "\x0c" + std::string(9, ' ') + "\n\r\x1b&f5X" + std::string(15, ' ') + "\r");
}

TEST(FormFor, LettersChooseTheirBlocks) {
  EXPECT_EQ(pageFormFor('A'), PageForm::TwoCards);
  EXPECT_EQ(pageFormFor('B'), PageForm::UpperCard);
  EXPECT_EQ(pageFormFor('D'), PageForm::NameOnly);
  EXPECT_EQ(pageFormFor('F'), PageForm::LowerCard);
  EXPECT_EQ(verseFormFor('A'), VerseForm::TwoCopies);
  // The name-only page has no verse block of its own; its letter gives the two-copy verse.
  EXPECT_EQ(verseFormFor('D'), VerseForm::TwoCopies);
  EXPECT_EQ(verseFormFor('B'), VerseForm::UpperCopy);
  EXPECT_EQ(verseFormFor('F'), VerseForm::LowerCopy);
  // The letters are case-sensitive: 'a' is not taken for 'A'.
  for (const char other : {'C', 'E', 'a', ' '}) {
    EXPECT_EQ(pageFormFor(other), PageForm::MultiUp) << other;
    EXPECT_EQ(verseFormFor(other), VerseForm::MultiUp) << other;
  }
  // "C" is the eight-up letter of its own; every letter outside the table falls to it.
  EXPECT_FALSE(fallsToEightUp('C'));
  for (const char other : {'E', 'a', ' '}) EXPECT_TRUE(fallsToEightUp(other)) << other;
  // Comparing addresses shows that the lookup returns the table's own entry; a letter listed twice
  // would fail for its second entry.
  for (const FormKind& k : formKinds()) EXPECT_EQ(&formKindOf(k.letter), &k) << k.letter;
  // The records program shows each text after a form's name on an 80-column screen.
  for (const FormKind& k : formKinds()) EXPECT_LT(k.prints.size(), 60u) << k.letter;
}

}  // namespace
}  // namespace talvorin
