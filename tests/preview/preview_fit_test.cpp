#include "jobs/form_cards.hpp"
#include "jobs/run_fit.hpp"
#include "preview/preview_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace talvorin::preview {
namespace {

std::string esc(std::string_view rest) { return "\x1b" + std::string(rest); }

// 'a' advances 10 dots, 'b' 11 and 'c' 9, so a line's width can be set to the dot.
PclFont measuredFont() {
  PclFont f;
  f.number = 1;
  f.select = "\x1b(8U\x1b(s1p10v0s0b4101T";
  f.advance.fill(10);
  f.advance['b'] = 11;
  f.advance['c'] = 9;
  return f;
}

// A landscape job with one line starting at paper x 760 (logical 700): the second small card
// of the upper row spans paper x 750 to 1500, so 74 characters of 10 dots end on its edge.
DisplayList multiUpLine(const std::string& text) {
  const std::vector<PclFont> fonts{measuredFont()};
  return interpretPcl(esc("&l1O") + fonts[0].select + esc("*p700x300Y") + text + esc("(3@"), fonts);
}

TEST(FitCheck, AFontWhoseFaceIsOnlyEstimatedIsNamedOncePerRun) {
  std::vector<PclFont> fonts{measuredFont(), measuredFont(), measuredFont()};
  fonts[1].number = 2;
  fonts[1].select = "\x1b(10U\x1b(s1p10v0s0b16901T";  // Times New Roman: exact
  fonts[2].number = 3;
  fonts[2].select = "\x1b(10U\x1b(s1p10v0s0b4148T";   // Univers: estimated, but not printed
  const std::string line1 = fonts[0].select + esc("*p100x300Y") + "abc" + esc("(3@");
  const std::string line2 = fonts[1].select + esc("*p100x400Y") + "abc" + esc("(3@");
  const std::string line3 = fonts[0].select + esc("*p100x500Y") + "cab" + esc("(3@");
  const DisplayList list = interpretPcl(esc("&l0O") + line1 + line2 + line3 + esc("&l0O") + "\f" + line1, fonts);
  const std::vector<std::string> notes = estimatedFontNotes(list, fonts);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "font 1 selects CG Times (typeface 4101): no font file here has its widths, so its lines are "
                      "measured with estimated widths");
}

TEST(FitCheck, ALineOneDotWiderThanItsCardIsReportedOneDotNarrowerIsNot) {
  struct Case {
    std::string name;
    std::string text;
    std::string edge;  // empty: fits
    double over;
  };
  const std::string fill(73, 'a');
  const std::vector<Case> cases = {
      {"ends on the edge", fill + "a", "", 0},
      {"one dot over", fill + "b", "right", 1},
      {"one dot short", fill + "c", "", 0},
      {"trailing blanks are no ink", fill + "a      ", "", 0},
      {"far over", fill + std::string(20, 'a'), "right", 190},
  };
  for (const Case& c : cases) {
    const DisplayList list = multiUpLine(c.text);
    ASSERT_EQ(list.sheets.size(), 1u);
    const auto overlays = formOverlays(list, 'C', 1, 2);
    const auto problems = checkFit(list, overlays);
    if (c.edge.empty()) {
      EXPECT_TRUE(problems.empty()) << c.name << ": " << (problems.empty() ? "" : describe(problems[0]));
      continue;
    }
    ASSERT_EQ(problems.size(), 1u) << c.name;
    EXPECT_EQ(problems[0].edge, c.edge) << c.name;
    EXPECT_DOUBLE_EQ(problems[0].over, c.over) << c.name;
    EXPECT_EQ(problems[0].card, "upper card 2") << c.name;
  }
}

TEST(FitCheck, LinesOnNoCardAreHeldToThePrintableArea) {
  const std::vector<PclFont> fonts{measuredFont()};
  // Portrait Letter: the printable area ends 50 dots before the paper's right edge (2550).
  const std::string job = fonts[0].select + esc("*p2300x300Y") + std::string(20, 'a');
  const DisplayList list = interpretPcl(job, fonts);
  const std::vector<Overlay> none(list.sheets.size());
  const auto problems = checkFit(list, none);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].edge, "right");
  EXPECT_DOUBLE_EQ(problems[0].over, 75 + 2300 + 200 - 2500);
  EXPECT_EQ(problems[0].card, "");
}

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TALVORIN_FIXTURES) + "/preview/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FitCheck, TheFormTypeIsReadFromTheJobs) {
  struct Case {
    std::string page, verse;
    char type;
  };
  const std::vector<Case> cases = {
      {"type_a_page_one_record.pcl", "type_a_verse_one_record.pcl", 'A'},
      {"type_b_page_no_rules.pcl", "type_b_verse_quantity_12.pcl", 'B'},
      {"type_c_page_multi_up_quantity_12.pcl", "type_c_verse_multi_up.pcl", 'C'},
      {"type_d_page_two_records.pcl", "type_a_verse_one_record.pcl", 'D'},
  };
  for (const Case& c : cases) {
    const std::string page = fixture(c.page), verse = fixture(c.verse);
    ASSERT_FALSE(page.empty()) << c.page;
    const std::vector<JobPart> parts{{"COPIES.TXT", ""}, {"PCLPRINT.TXT", page}, {"PCLVERSE.TXT", verse}};
    const DisplayList list = interpretPcl(parts, {});
    EXPECT_EQ(inferFormType(list, 1), c.type) << c.page;
  }
}

// The problems on paper name the eject of every extra sheet by file, byte and line; with the
// kit's set-up in front the same job prints as its form intends.
TEST(FitCheck, ExtraSheetsAreExplainedByTheirEjects) {
  const std::string page = fixture("type_a_page_one_record.pcl"), verse = fixture("type_a_verse_one_record.pcl");
  const std::vector<JobPart> bare{{"COPIES.TXT", ""}, {"PCLPRINT.TXT", page}, {"PCLVERSE.TXT", verse}};
  const PreviewModel m = buildPreview(bare, {}, 'A', {}, {1, 2});
  ASSERT_EQ(m.list.sheetCount, 2u);
  ASSERT_GE(m.paper.size(), 2u) << ::testing::PrintToString(m.paper);
  EXPECT_EQ(m.paper[0], "the run prints on 2 sheets per copy where its form intends 1; where each sheet ends:");
  const Sheet& first = m.list.sheets[0];
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(first.endOffset), '\n'));
  EXPECT_EQ(m.paper[1], "sheet 1 ends at PCLPRINT.TXT byte " + std::to_string(first.endOffset) + " (line " +
                            std::to_string(line) + "): a line feed below the bottom of the text area (perforation skip is on)");
  EXPECT_EQ(page[first.endOffset], '\n');

  std::string setup;
  const PreviewModel prepared = buildPreview(runParts("", page, verse, setup), {}, 'A');
  EXPECT_EQ(prepared.list.sheetCount, 1u);
  EXPECT_TRUE(prepared.paper.empty()) << ::testing::PrintToString(prepared.paper);
}

// A letter that the font's symbol set has no glyph for is named with its record line.
TEST(FitCheck, CharactersTheSymbolSetCannotPrintAreNamed) {
  const std::string roman8 = esc("&l0O") + esc("(8U") + esc("(s1p12v0s0b4101T") + esc("*p1490x850YZo\x89 Lindqvist") + esc("(3@");
  const std::string pc8 = esc("&l0O") + esc("(10U") + esc("(s1p12v0s0b4101T") + esc("*p1490x850YZo\x89 Lindqvist") + esc("(3@");
  for (const std::string& job : {roman8, pc8}) {
    const std::vector<JobPart> parts{{"COPIES.TXT", ""}, {"PCLPRINT.TXT", job}, {"PCLVERSE.TXT", ""}};
    const PreviewModel m = buildPreview(parts, {}, 'B', {}, {1, 2});
    if (job == pc8) {
      EXPECT_TRUE(m.paper.empty()) << ::testing::PrintToString(m.paper);
      continue;
    }
    ASSERT_EQ(m.paper.size(), 1u) << ::testing::PrintToString(m.paper);
    // The job holds one placed text: the generator's first, Line 1.
    EXPECT_EQ(m.paper[0], "record 1, Line 1, PCLPRINT.TXT byte " + std::to_string(job.find('\x89')) +
                              " (line 1): the character \x89 (byte 0x89) has no glyph in Roman-8 (8U): the printer "
                              "prints nothing there");
  }
}

// The printer's font decides the paper, the width table the layout: a line whose end the two
// put apart is listed with the dots it moves, one where they agree is not.
TEST(FitCheck, LinesWhoseEndThePrintersFontMovesAreListed) {
  PclFont font = measuredFont();  // the table: 'a' 10 dots, 'b' 11
  font.hasFace = true;
  font.face.fill(10);
  font.face['b'] = 12;  // the face: 'b' one dot wider
  const std::string select = font.select;
  const std::string job = esc("&l0O") + select + esc("*p1500x900Y") + "aaaa" + esc("(3@") + esc("&l0O") + select +
                          esc("*p1500x960Y") + "abbb" + esc("(3@");
  const std::vector<JobPart> parts{{"COPIES.TXT", ""}, {"PCLPRINT.TXT", job}, {"PCLVERSE.TXT", ""}};
  const PreviewModel m = buildPreview(parts, {font}, 'B', {}, {1, 2});
  ASSERT_EQ(m.widths.size(), 1u) << ::testing::PrintToString(m.widths);
  EXPECT_NE(m.widths[0].find("\"abbb\": on paper its end moves 3 dots right of where font 1's width table puts it"),
            std::string::npos) << m.widths[0];
  const GlyphRun& run = m.list.sheets.at(0).runs.at(1);
  EXPECT_DOUBLE_EQ(run.endX - run.x, 10 + 3 * 12);
}

TEST(FitCheck, PlacedTextsThatTheirSlotCutAreFound) {
  const std::string select = "\x1b(8U\x1b(s1p12v0s0b4101T";
  const std::string whole = esc("&l0O") + select + esc("*p1490x850YIn Loving Memory") + esc("(3@") + "   ";
  const std::string cut = esc("&l0O") + select + esc("*p1490x900YIn Loving Mem");
  const std::string rules = esc("&l0O") + esc("*t300R") + "    \n\r" + esc("*p75x0Y") + esc("*c975a1b0P");
  struct Case {
    std::string name;
    std::string job;
    std::vector<CutText> found;
  };
  const std::vector<Case> cases = {
      {"intact", whole + "\n\r" + whole, {}},
      {"cut", whole + "\n\r" + cut + "\n\r" + whole, {{whole.size() + 2, "In Loving Mem"}}},
      {"cut at the end of the file", whole + cut, {{whole.size(), "In Loving Mem"}}},
      {"set-up and rules are no placed text", rules + "\n\r" + whole, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cutPlacedTexts(c.job), c.found) << c.name;
}

}  // namespace
}  // namespace talvorin::preview
