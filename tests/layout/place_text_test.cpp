// The dot arithmetic and assembly of a placed text, without files or screen.

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "layout/layout.hpp"

namespace talvorin {
namespace {

// A std::string and not a char, so that kEsc + "&l0O" joins text instead of doing pointer
// arithmetic on the literal.
const std::string kEsc = "\x1b";

// Coordinates are given in hundredths: dec(6000) is 60.00 and dec(1) is 0.01.
Decimal2 dec(std::int32_t hundredths) { return Decimal2::fromHundredths(hundredths); }

// A font whose only non-zero width is that of 'W', so a text "W" measures exactly `w` dots.
struct OneWidthFont {
  // The width is stored in the slot that widthSlot names for 'W', not at the character code. The
  // other slots stay 0, so blanks or other letters in a test text add nothing to the measured
  // width.
  explicit OneWidthFont(std::int16_t w, std::string select = "\x1b(s1p12v0T") : select_(std::move(select)) {
    widths_[static_cast<std::size_t>(widthSlot('W'))] = w;
  }
  // The metrics carry the address of widths_, so the font object must outlive them. That is why
  // the tests keep it in a named local variable.
  FontMetrics metrics() const { return {select_, &widths_}; }
  std::string select_;
  Array1<std::int16_t, 92> widths_{};
};

// Every slot's width is its own number, so a one-character text measures its slot.
FontMetrics slotNumberFont() {
  // Static because the returned metrics point at this table after the function has ended. The
  // lambda fills it once, at the first call.
  static const Array1<std::int16_t, 92> widths = [] {
    Array1<std::int16_t, 92> w{};
    // Array1 is indexed from 1 here, so the loop runs from 1 up to and including 92.
    for (std::size_t s = 1; s <= 92; ++s) w[s] = static_cast<std::int16_t>(s);
    return w;
  }();
  return {"", &widths};
}

// Checks the slot twice: directly through widthSlot, and through placeText, whose measured width
// equals the slot number with this font. For example 'Z' must give slot 51 and also a width of 51.
TEST(WidthSlot, EveryPrintableCharacterHasTheSlotOfTheTable) {
  const std::pair<unsigned char, int> cases[] = {
      {'A', 1},  {'a', 2},  {'B', 3},  {'b', 4},  {'I', 17}, {'i', 18}, {'Z', 51}, {'z', 52},
      {'1', 53}, {'9', 61}, {'0', 62}, {'.', 63}, {',', 64}, {'\'', 65}, {':', 66}, {';', 67},
      {'"', 68}, {' ', 69}, {'<', 70}, {'>', 70}, {'!', 71}, {'@', 72}, {'#', 73}, {'*', 74},
      {'+', 75}, {'=', 76}, {'-', 77}, {'_', 78}, {'(', 79}, {')', 79}, {'|', 80}, {'/', 81},
      {'\\', 81}, {'[', 82}, {']', 82}, {'{', 83}, {'}', 83}, {'&', 84}, {'%', 85}, {'?', 86},
      {'~', 87}, {'$', 88}, {'^', 89}, {'`', 91},
  };
  for (const auto& [code, slot] : cases) {
    EXPECT_EQ(widthSlot(code), slot) << "character '" << code << "'";
    const std::string text(1, static_cast<char>(code));
    const LayoutResult r = placeText(slotNumberFont(), dec(6000), dec(100), text, 'C', 'B', {}, {});
    // The blank is trailing and never measured; everything else measures its own slot.
    if (code != ' ') {
      EXPECT_EQ(r.width, slot) << "character '" << code << "'";
    }
  }
}

// There are 95 codes from 32 to 126, and five pairs share a slot: < >, ( ), / \, [ ] and { }. That
// leaves 90 different slots, and as the highest is 91, the two unused ones are 90 and 92.
TEST(WidthSlot, PrintableAsciiCoversEverySlotButNinetyAndNinetyTwo) {
  std::set<int> used;
  for (int c = 32; c <= 126; ++c) used.insert(widthSlot(static_cast<unsigned char>(c)));
  EXPECT_EQ(used.size(), 90u);
  EXPECT_EQ(used.count(90), 0u);
  EXPECT_EQ(used.count(92), 0u);
  EXPECT_EQ(*used.begin(), 1);
  EXPECT_EQ(*used.rbegin(), 91);
}

TEST(WidthSlot, ControlsBoxDrawingAndNoBreakSpaceMeasureAsTheBlank) {
  for (const int code : {0, 9, 10, 13, 27, 127, 176, 196, 200, 219, 223, 255})
    EXPECT_EQ(widthSlot(static_cast<unsigned char>(code)), 69) << "code " << code;
}

TEST(WidthSlot, UpperHalfLettersMeasureAsTheirBaseLetterAndSignsAsTheNearestSlot) {
  // Code page 437 codes: the accented letters of names, then signs by their nearest width.
  const std::pair<int, char> cases[] = {
      {128, 'C'}, {129, 'u'}, {130, 'e'}, {132, 'a'}, {137, 'e'}, {139, '/'}, {161, '/'}, {142, 'A'},
      {144, 'E'}, {148, 'o'}, {152, 'y'}, {153, 'O'}, {154, 'U'}, {160, 'a'}, {163, 'u'},
      {164, 'n'}, {165, 'N'}, {156, '0'}, {168, '?'}, {173, '!'}, {225, 'b'}, {241, '+'},
      {248, '"'}, {250, '.'}};
  for (const auto& [code, like] : cases)
    EXPECT_EQ(widthSlot(static_cast<unsigned char>(code)), widthSlot(static_cast<unsigned char>(like)))
        << "code " << code << " should measure as '" << like << "'";
  for (int code = 128; code <= 254; ++code) {
    const int slot = widthSlot(static_cast<unsigned char>(code));
    EXPECT_TRUE(slot >= 1 && slot <= 91 && slot != 90) << "code " << code << " slot " << slot;
  }
}

// One row of the position table. Inputs are hundredths and results are whole dots; x and y are the
// signed values placeText reports, which can differ from the printed ones when negative.
struct PlaceCase {
  // Also becomes the name of the generated test, so it must be unique in the table and hold just
  // letters, digits and underscores.
  const char* what;
  std::int16_t width;  // measured width of the text "W"
  char justify;
  char formType;
  std::int32_t across, down, rightShift, downShift;  // hundredths
  std::int32_t x, y;                                  // computed dots, before negatives become 0
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class PlaceTextPositions : public ::testing::TestWithParam<PlaceCase> {};

// Checks both forms of the position: the signed dots in x and y, and the command inside the placed
// string, where a negative value is written as 0. A case with x = -59 therefore expects "*p0x50Y",
// because a signed number in that command would mean a relative move.
TEST_P(PlaceTextPositions, ComputesTheDotPosition) {
  const PlaceCase& c = GetParam();
  OneWidthFont font(c.width);
  const LayoutResult r = placeText(font.metrics(), dec(c.across), dec(c.down), "W", c.justify,
                                   c.formType, dec(c.rightShift), dec(c.downShift));
  EXPECT_EQ(r.x, c.x);
  EXPECT_EQ(r.y, c.y);
  const std::string position = kEsc + "*p" + std::to_string(std::max(c.x, 0)) + "x" +
                               std::to_string(std::max(c.y, 0)) + "Y";
  EXPECT_NE(r.placed.find(position), std::string::npos) << r.placed;
}

// The rows follow x = across * 0.3 - 60 and y = down * 0.5, with across and down in hundredths and
// the shifts added first. Across 6000 gives 1740; centring a width of 501 takes off 250 and gives
// 1490, right alignment takes off all 501 and gives 1239. Centred and left positions round halves
// away from zero (241.5 to 242, -58.5 to -59), while right-aligned ones drop the fraction. Type A
// then adds 100 to x, and to y -44 below a down of 3000 or +25 from there on.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceTextPositions,
    ::testing::Values(
        PlaceCase{"centred_odd_width_type_b", 501, 'C', 'B', 6000, 1700, 0, 0, 1490, 850},
        PlaceCase{"centred_type_a_upper_half", 501, 'C', 'A', 6000, 1700, 0, 0, 1590, 806},
        PlaceCase{"centred_type_a_lower_half", 501, 'C', 'A', 6000, 4800, 0, 0, 1590, 2425},
        PlaceCase{"left_verse_line", 501, 'L', 'B', 200, 480, 0, 0, 0, 240},
        PlaceCase{"left_verse_line_type_a", 501, 'L', 'A', 200, 480, 0, 0, 100, 196},
        PlaceCase{"right_aligned", 501, 'R', 'B', 6000, 1700, 0, 0, 1239, 850},
        PlaceCase{"centred_half_dot_rounds_up", 0, 'C', 'B', 1005, 100, 0, 0, 242, 50},
        PlaceCase{"left_half_dot_rounds_up", 0, 'L', 'B', 1005, 100, 0, 0, 242, 50},
        PlaceCase{"right_half_dot_is_dropped", 0, 'R', 'B', 1005, 100, 0, 0, 241, 50},
        PlaceCase{"negative_half_dot_rounds_away_from_zero", 0, 'L', 'B', 5, 100, 0, 0, -59, 50},
        PlaceCase{"negative_right_truncates_toward_zero", 0, 'R', 'B', 5, 100, 0, 0, -58, 50},
        PlaceCase{"wide_centred_line_left_of_the_edge", 501, 'C', 'B', 1005, 100, 0, 0, -9, 50},
        PlaceCase{"negative_width_halves_toward_zero", -501, 'C', 'B', 6000, 1700, 0, 0, 1990, 850},
        PlaceCase{"down_half_dot_rounds_up", 0, 'L', 'B', 200, 1, 0, 0, 0, 1},
        PlaceCase{"shifts_are_added_first", 501, 'C', 'B', 6000, 1700, 500, -100, 1640, 800},
        PlaceCase{"type_a_just_above_line_30", 0, 'L', 'A', 200, 2999, 0, 0, 100, 1456},
        PlaceCase{"type_a_at_line_30", 0, 'L', 'A', 200, 3000, 0, 0, 100, 1525},
        PlaceCase{"type_a_compares_the_shifted_down", 0, 'L', 'A', 200, 2900, 0, 100, 100, 1525},
        PlaceCase{"type_c_has_no_correction", 501, 'C', 'C', 6000, 1700, 0, 0, 1490, 850},
        PlaceCase{"unknown_justification_stays_at_origin", 501, 'X', 'B', 6000, 1700, 0, 0, 0, 0},
        PlaceCase{"unknown_justification_type_a", 501, 'X', 'A', 6000, 1700, 0, 0, 100, -44}),
    [](const ::testing::TestParamInfo<PlaceCase>& p) { return std::string(p.param.what); });

// The order matters to the printer: orientation, font selection, position, text, and last the
// return to the default font. The four trailing blanks are dropped before measuring, so one
// character is measured and centring uses 501 dots.
TEST(PlaceText, AssemblesOrientationSelectionPositionTextAndReset) {
  OneWidthFont font(501);
  const LayoutResult r = placeText(font.metrics(), dec(6000), dec(1700), "W    ", 'C', 'B', {}, {});
  EXPECT_EQ(r.placed, kEsc + "&l0O" + kEsc + "(s1p12v0T" + kEsc + "*p1490x850YW" + kEsc + "(3@");
  EXPECT_EQ(r.measured, 1);
  EXPECT_TRUE(r.fontFound);
}

// Each orientation command is five bytes, which is why the first five bytes are compared. The type
// letter is case sensitive: 'A' gives portrait, while 'a' and a blank fall in with the remaining
// types and give landscape.
TEST(PlaceText, LandscapeForEveryFormTypeButABDF) {
  const std::pair<char, const char*> cases[] = {
      {'A', "\x1b&l0O"}, {'B', "\x1b&l0O"}, {'D', "\x1b&l0O"}, {'F', "\x1b&l0O"},
      {'C', "\x1b&l1O"}, {'E', "\x1b&l1O"}, {'G', "\x1b&l1O"}, {'a', "\x1b&l1O"}, {' ', "\x1b&l1O"},
  };
  OneWidthFont font(0);
  for (const auto& [type, orientation] : cases) {
    const LayoutResult r = placeText(font.metrics(), dec(6000), dec(4000), "W", 'C', type, {}, {});
    EXPECT_EQ(r.placed.substr(0, 5), orientation) << "form type '" << type << "'";
  }
}

// Leading blanks shift the visible text, so they have to count in the width: two blanks of 69, 'A'
// with 1 and 'b' with 4 make 143. The two trailing blanks are missing from both the width and the
// output.
TEST(PlaceText, LeadingBlanksAreMeasuredAndPrintedTrailingBlanksNeither) {
  const LayoutResult r = placeText(slotNumberFont(), dec(6000), dec(100), "  Ab  ", 'C', 'B', {}, {});
  EXPECT_EQ(r.width, 69 + 69 + 1 + 4);
  EXPECT_EQ(r.measured, 4);
  EXPECT_TRUE(r.placed.ends_with("Y  Ab" + kEsc + "(3@")) << r.placed;
}

// With nothing left to measure, the width is 0 and the three justifications meet at the same
// point: 6000 gives x 1740 and 100 gives y 50. The position and the font reset are still written.
TEST(PlaceText, BlankTextIsPositionedAndEmpty) {
  for (const char justify : {'C', 'R', 'L'}) {
    const LayoutResult r = placeText(slotNumberFont(), dec(6000), dec(100), "     ", justify, 'B', {}, {});
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.measured, 0);
    EXPECT_EQ(r.placed, kEsc + "&l0O" + kEsc + "*p1740x50Y" + kEsc + "(3@") << justify;
  }
}

// A left-aligned position doesn't depend on the width, so both results stay 0 although the text is
// printed. Callers can't use them as the size of such a line.
TEST(PlaceText, LeftAlignedLineIsNeverMeasured) {
  const LayoutResult r = placeText(slotNumberFont(), dec(200), dec(480), "Abc", 'L', 'B', {}, {});
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.measured, 0);
}

// Default metrics stand for a font that was not found. The nine characters, inner blank included,
// are still counted as measured, but each adds 0, so the centred text starts at the centre point,
// 1740.
TEST(PlaceText, MissingFontHasNoSelectionAndZeroWidths) {
  const LayoutResult r = placeText(FontMetrics{}, dec(6000), dec(1700), "Wide text", 'C', 'B', {}, {});
  EXPECT_FALSE(r.fontFound);
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.measured, 9);
  EXPECT_EQ(r.placed, kEsc + "&l0O" + kEsc + "*p1740x850YWide text" + kEsc + "(3@");
}

// The sum is 5 bytes of orientation, 25 of selection, 13 of position ("*p1740x1500Y" after its
// escape), 65 of text and 4 of reset, which makes 112 and stays below the 180 limit.
TEST(PlaceText, SixtyFiveCharacterLineWithLongSelectionIs112Long) {
  OneWidthFont font(0, std::string(25, 'S'));
  const LayoutResult r = placeText(font.metrics(), dec(6000), dec(3000), std::string(65, 'W'), 'C', 'B', {}, {});
  EXPECT_EQ(r.placed.size(), 112u);
}

// Orientation and position take 14 bytes, so 166 of the 180 text characters fit. The cut falls in
// the text, and the closing reset is lost as a whole.
TEST(PlaceText, LongResultIsCutAt180InsideTheText) {
  const LayoutResult r = placeText(FontMetrics{}, dec(200), dec(480), std::string(180, 'x'), 'L', 'B', {}, {});
  ASSERT_EQ(r.placed.size(), 180u);
  EXPECT_EQ(r.placed.back(), 'x');
}

TEST(PlaceText, CutInsideTheFontResetBlanksItsStart) {
  // 14 bytes of orientation and position, 164 of text, then the 4-byte reset: 182 in all.
  const LayoutResult r = placeText(FontMetrics{}, dec(200), dec(480), std::string(164, 'x'), 'L', 'B', {}, {});
  // The text ends at byte 178, so two bytes of the reset would fit. They are replaced by blanks,
  // which keeps the length at 180 without sending half an escape sequence.
  ASSERT_EQ(r.placed.size(), 180u);
  EXPECT_EQ(r.placed.substr(176), "xx  ");
  // The search starts at 14 to step over the escapes of the orientation and the position.
  EXPECT_EQ(r.placed.find('\x1b', 14), std::string::npos);
}

// The reset occupies bytes 15 to 18 of the 19. Widths 16, 17 and 18 would split it and are pulled
// back to 15; a width of 19 or more keeps everything, and one of 15 or less cuts where it stands,
// even inside the leading commands.
TEST(KeptPlacedLength, OnlyACutInsideTheClosingResetIsPulledBack) {
  const std::string placed = kEsc + "&l0O" + kEsc + "*p0x0Yabc" + kEsc + "(3@";  // 19 bytes
  const std::pair<std::size_t, std::size_t> cases[] = {
      {25, 19}, {19, 19}, {18, 15}, {17, 15}, {16, 15}, {15, 15}, {14, 14}, {3, 3},
  };
  for (const auto& [width, kept] : cases) EXPECT_EQ(keptPlacedLength(placed, width), kept) << width;
}

// Blanks are removed wherever they stand, so "1 2" reads as 12. Text with any other non-digit
// gives 0, and larger numbers wrap as a byte does: 300 - 256 = 44.
TEST(VerseFontNumber, TextWithoutBlanksAsANumberModulo256) {
  const std::pair<const char*, int> cases[] = {
      {"12", 12}, {" 3", 3}, {"4 ", 4}, {"1 2", 12}, {"0", 0}, {"", 0}, {"  ", 0},
      {"x1", 0},  {"1x", 0}, {"300", 44}, {"256", 0}, {"99", 99},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(verseFontNumber(text), number) << '"' << text << '"';
}

}  // namespace
}  // namespace talvorin
