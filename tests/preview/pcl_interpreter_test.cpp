#include "preview/pcl_interpreter.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace talvorin::preview {
namespace {

// Both the test font and the streams take their selection from this constant, which is what makes
// the interpreter match them.
constexpr std::string_view kTimes12 = "\x1b(8U\x1b(s1p12v0s0b4101T";

// A FONTS.DAT font with distinct advances, so a run's character positions show which table
// advanced them.
PclFont times12() {
  // Characters without a width of their own advance 13 dots, a value that differs from the three
  // special ones and from the default font's 30, so a wrong table shows up in the positions.
  PclFont f;
  f.number = 4;
  f.select = std::string(kTimes12);
  for (int c = 0; c < 256; ++c) f.advance[static_cast<std::size_t>(c)] = 13;
  f.advance['H'] = 36;
  f.advance['i'] = 14;
  f.advance['W'] = 47;
  return f;
}

// Keeps the escape byte apart from what follows. In a C++ literal a hex escape takes in all hex
// digits after it, so "\x1bE" would be read as one oversized character code.
std::string esc(std::string_view rest) { return "\x1b" + std::string(rest); }

// The string LAYOUT writes for one text: orientation, selection, position, text, font reset.
std::string placed(int x, int y, std::string_view text) {
  // The closing "(3@" returns to the default font, so text after a placed string does not inherit
  // the Times selection.
  return esc("&l0O") + std::string(kTimes12) + esc("*p") + std::to_string(x) + "x" +
         std::to_string(y) + "Y" + std::string(text) + esc("(3@");
}

// The positions are running sums of the advances: 1490 + 36 = 1526, + 14 = 1540, + 47 = 1587. The
// line feed and carriage return between the two texts leave no trace, because the second one
// starts with an absolute position.
TEST(PclInterpreter, PlacedTextAdvancesByTheFontTableFromItsAbsolutePosition) {
  const std::vector<PclFont> fonts{times12()};
  const DisplayList list = interpretPcl(placed(1490, 850, "HiW") + "\n\r" + placed(10, 20, "i"), fonts);
  ASSERT_EQ(list.sheets.size(), 1u);
  const Sheet& sheet = list.sheets[0];
  ASSERT_EQ(sheet.runs.size(), 2u);
  const GlyphRun& run = sheet.runs[0];
  EXPECT_EQ(run.text, "HiW");
  EXPECT_EQ(run.fontNumber, 4);
  EXPECT_DOUBLE_EQ(run.x, 1490);
  EXPECT_DOUBLE_EQ(run.y, 850);
  EXPECT_EQ(run.xs, (std::vector<double>{1490, 1526, 1540}));
  EXPECT_DOUBLE_EQ(run.endX, 1587);
  EXPECT_DOUBLE_EQ(run.inkStart, 1490);
  EXPECT_DOUBLE_EQ(run.inkEnd, 1587);
  EXPECT_DOUBLE_EQ(sheet.runs[1].x, 10);
  EXPECT_DOUBLE_EQ(sheet.runs[1].y, 20);
  EXPECT_TRUE(list.warnings.empty()) << list.warnings[0].text;
  EXPECT_TRUE(list.unmatchedFonts.empty());
}

// A sign makes a value relative to the cursor. "AB" ends at 160, so -20 gives 140 and +10 gives
// 210; "C" ends at 170, so +5 gives 175. The last command names X alone and leaves y at 210.
TEST(PclInterpreter, SignedPositionsMoveFromWhereTheLastCharacterLeftTheCursor) {
  // Default font: Courier 10 characters per inch, 30 dots each.
  const DisplayList list = interpretPcl(esc("*p100x200YAB") + esc("*p-20x+10YC") + esc("*p+5XD"), {});
  const auto& runs = list.sheets.at(0).runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_DOUBLE_EQ(runs[1].x, 100 + 60 - 20);
  EXPECT_DOUBLE_EQ(runs[1].y, 210);
  EXPECT_DOUBLE_EQ(runs[2].x, 140 + 30 + 5);
  EXPECT_DOUBLE_EQ(runs[2].y, 210);
  EXPECT_EQ(runs[0].fontNumber, 0);
}

// The "X" starts at 1283, where the first rule began, which shows that the rule left the cursor
// alone. The second rule starts 30 dots further, after that character.
TEST(PclInterpreter, RulesKeepTheirExactSizeAndDoNotMoveTheCursor) {
  const DisplayList list =
      interpretPcl(esc("*p1283x1377Y") + esc("*c1110a1b0P") + "X" + esc("*c2g3a4b2P"), {});
  const Sheet& sheet = list.sheets.at(0);
  ASSERT_EQ(sheet.rules.size(), 2u);
  EXPECT_DOUBLE_EQ(sheet.rules[0].x, 1283);
  EXPECT_DOUBLE_EQ(sheet.rules[0].y, 1377);
  EXPECT_DOUBLE_EQ(sheet.rules[0].width, 1110);
  EXPECT_DOUBLE_EQ(sheet.rules[0].height, 1);
  EXPECT_EQ(sheet.rules[0].pattern, 0);
  ASSERT_EQ(sheet.runs.size(), 1u);
  EXPECT_DOUBLE_EQ(sheet.runs[0].x, 1283);
  EXPECT_DOUBLE_EQ(sheet.rules[1].x, 1283 + 30);
  EXPECT_EQ(sheet.rules[1].pattern, 2);
  // The g parameter carries the shade and the final P the pattern, here both 2.
  EXPECT_EQ(sheet.rules[1].shade, 2);
}

TEST(PclInterpreter, SheetsEndAtFormFeedsAndAtOrientationChangesOfMarkedPages) {
  struct Case {
    std::string name;
    std::string job;
    std::vector<Orientation> sheets;
  };
  const std::vector<Case> cases = {
      {"same orientation repeated", esc("&l0O") + "A" + esc("&l0O") + "B", {Orientation::Portrait}},
      {"change on a marked page", "A" + esc("&l1O") + "B", {Orientation::Portrait, Orientation::Landscape}},
      {"change before any ink", esc("&l1O") + "B", {Orientation::Landscape}},
      {"form feed", "A\fB", {Orientation::Portrait, Orientation::Portrait}},
      {"form feed on an empty page", "\f\f" + esc("&f4X") + "\f", {Orientation::Portrait}},
      {"blanks leave the page unmarked", "   \fA", {Orientation::Portrait}},
      {"trailing form feed", "A\f", {Orientation::Portrait}},
  };
  for (const Case& c : cases) {
    const DisplayList list = interpretPcl(c.job, {});
    ASSERT_EQ(list.sheets.size(), c.sheets.size()) << c.name;
    for (std::size_t i = 0; i < c.sheets.size(); ++i) {
      EXPECT_EQ(list.sheets[i].orientation, c.sheets[i]) << c.name << " sheet " << i;
    }
  }
}

// A macro command ends up among the sheet's notes, not the warnings. Its offset is 5 because the
// copies command before it is five bytes long.
TEST(PclInterpreter, MacroControlIsNotedWithoutInkAndCopiesAreKept) {
  const DisplayList list = interpretPcl(esc("&l3X") + esc("&f4X") + esc("*p10x10Y") + "A", {});
  const Sheet& sheet = list.sheets.at(0);
  EXPECT_EQ(sheet.copies, 3);
  ASSERT_EQ(sheet.notes.size(), 1u);
  EXPECT_EQ(sheet.notes[0].offset, 5u);
  EXPECT_NE(sheet.notes[0].text.find("macro control 4"), std::string::npos);
  EXPECT_EQ(sheet.runs.size(), 1u);
  EXPECT_TRUE(list.warnings.empty());
}

// The same unknown selection comes twice, with a return to the default font between, and must be
// listed once. Font number -1 marks text in an unmatched font, which differs from 0, the default
// font.
TEST(PclInterpreter, SelectionsThatMatchNoFontAreListedOnceAndAdvanceByAnEstimate) {
  const std::vector<PclFont> fonts{times12()};
  const std::string other = esc("(8U") + esc("(s1p14v0s3b4101T");
  const DisplayList list = interpretPcl(other + "A" + esc("(3@") + other + "B" + placed(0, 0, "H"), fonts);
  ASSERT_EQ(list.unmatchedFonts.size(), 1u);
  EXPECT_DOUBLE_EQ(list.unmatchedFonts[0].height, 14);
  EXPECT_EQ(list.unmatchedFonts[0].weight, 3);
  const auto& runs = list.sheets.at(0).runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].fontNumber, -1);
  EXPECT_EQ(runs[2].fontNumber, 4);
}

// After the symbol set, several parameters share one escape: a lower-case letter ends a value and
// lets the sequence go on, and the upper-case T closes it. So 1p is the spacing, 18v the height,
// 1s the style, 0b the weight and 4101T the typeface.
TEST(PclInterpreter, ParsesFontsDatSelectCommands) {
  const FontSelection s = parseSelection("\x1b(8U\x1b(s1p18v1s0b4101T");
  EXPECT_EQ(s.symbolSetValue, 8);
  EXPECT_EQ(s.symbolSetLetter, 'U');
  EXPECT_EQ(s.spacing, 1);
  EXPECT_DOUBLE_EQ(s.height, 18);
  EXPECT_EQ(s.style, 1);
  EXPECT_EQ(s.weight, 0);
  EXPECT_EQ(s.typeface, 4101);
  EXPECT_TRUE(parseSelection("").sameFont(FontSelection{}));
}

// Malformed input never stops the interpreter: it yields a page and warnings naming offsets.
TEST(PclInterpreter, MalformedInputGivesWarningsAndAPage) {
  std::mt19937 rng(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(rng() & 0xFF);
  std::string allBytes(256, '\0');
  std::iota(allBytes.begin(), allBytes.end(), '\0');
  struct Case {
    std::string name;
    std::string job;
    std::optional<std::size_t> warningAt;  // offset of the first warning, when one is due
  };
  const std::vector<Case> cases = {
      {"empty file", "", std::nullopt},
      {"lone escape", "\x1b", 0},
      {"escape cut in its value", "AB" + esc("*p12"), 2},
      {"escape cut after a combined parameter", esc("*p12x"), 0},
      {"value without a letter", esc("&l3.0000") + "   text", 0},
      {"unknown command", "AB" + esc("&k2G") + "C", 2},
      {"unknown two-byte escape", esc("Q") + "A", 0},
      {"escape before a control byte", esc("\x01") + "A", 0},
      {"control byte", "A\x05" "B", 1},
      {"transparent data longer than the file", esc("&p500X") + "AB", 0},
      {"binary noise", noise, std::nullopt},
      {"every byte value", allBytes, std::nullopt},
      {"escape after escape", std::string(100, '\x1b'), 0},
      {"huge values", esc("*p99999999999999999999x-99999999999999999999Y") + "A" + esc("*c99999999a99999999b0P"), std::nullopt},
  };
  for (const Case& c : cases) {
    const DisplayList list = interpretPcl(c.job, {});
    EXPECT_GE(list.sheets.size(), 1u) << c.name;
    EXPECT_LE(list.warnings.size(), kMaxWarnings + 1) << c.name;
    if (c.warningAt) {
      ASSERT_FALSE(list.warnings.empty()) << c.name;
      EXPECT_EQ(list.warnings[0].offset, *c.warningAt) << c.name << ": " << list.warnings[0].text;
    }
  }
}

TEST(PclInterpreter, PartsAreOneStreamAndWarningsNameTheirPart) {
  const std::string copies = esc("&l2X");
  const std::string page = esc("*p100x100Y") + "A";
  const std::string verse = "B" + esc("&k1G") + "\f";
  const std::vector<JobPart> parts{{"COPIES.TXT", copies}, {"PCLPRINT.TXT", page}, {"PCLVERSE.TXT", verse}};
  const DisplayList list = interpretPcl(parts, {});
  ASSERT_EQ(list.sheets.size(), 1u);
  EXPECT_EQ(list.sheets[0].copies, 2);
  ASSERT_EQ(list.sheets[0].runs.size(), 2u);
  EXPECT_DOUBLE_EQ(list.sheets[0].runs[1].x, 130);
  EXPECT_EQ(list.sheets[0].runs[1].part, 2u);
  ASSERT_EQ(list.warnings.size(), 1u);
  EXPECT_EQ(list.warnings[0].part, 2u);
  EXPECT_EQ(list.warnings[0].offset, 1u);
}

}  // namespace
}  // namespace talvorin::preview
