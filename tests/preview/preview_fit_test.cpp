#include "jobs/form_cards.hpp"
#include "jobs/run_fit.hpp"
#include "preview/preview_job.hpp"
#include "jobs/page_jobs.hpp"
#include "layout/layout.hpp"
#include "shell/records.hpp"
#include "support/test_case.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// A landscape job with one line that ends, at 74 characters of 10 dots, on the right edge of
// the second small card of the upper row (paper x = logical x + 60 in landscape).
DisplayList multiUpLine(const std::string& text) {
  const std::vector<PclFont> fonts{measuredFont()};
  const Box card = formCards('C', true, true)[1].box;
  const long start = std::lround(card.right()) - 60 - 740;
  return interpretPcl(esc("&l1O") + fonts[0].select + esc("*p" + std::to_string(start) + "x300Y") + text + esc("(3@"),
                      fonts);
}

// The interpreter's font table holds each font's select command as the layout sends it, so a
// record another program padded with zero bytes still selects its font.
TEST(FitCheck, TheInterpretersFontHoldsTheSelectCommandTheLayoutSends) {
  const std::string command = "\x1b(s1p12v0s0b4101T";
  const std::vector<testing::TestCase<std::string, std::string>> cases = {
      {command + std::string(25 - command.size(), ' '), command},
      {command + std::string(25 - command.size(), '\0'), command},
      {command + std::string(3, '\0') + std::string(25 - command.size() - 3, ' '), command},
      {std::string(25, ' '), ""},
      {"\x1b(8U\x1b(s1p10v0s0b4101TXYZ", "\x1b(8U\x1b(s1p10v0s0b4101TXYZ"},
  };
  testing::expectEveryCase(cases, [](const std::string& stored) {
    FonRecord record;
    for (std::size_t i = 1; i <= 25; ++i) record.Select[i] = static_cast<std::uint8_t>(stored[i - 1]);
    const std::string sent = selectCommandOf(record);
    EXPECT_EQ(fontFromRecord(record).select, sent) << "the interpreter and the layout differ";
    return sent;
  });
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

// Off every card a line is held to the printable area and to the logical page, whichever is
// nearer: in portrait Letter the page (75 to 2475 on the paper) is inside the area (50 to 2500).
TEST(FitCheck, LinesOnNoCardAreHeldToThePrintableAreaAndThePage) {
  const std::vector<PclFont> fonts{measuredFont()};
  const std::string job = fonts[0].select + esc("*p2300x300Y") + std::string(20, 'a');
  const DisplayList list = interpretPcl(job, fonts);
  const std::vector<Overlay> none(list.sheets.size());
  const auto problems = checkFit(list, none);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].edge, "right");
  EXPECT_DOUBLE_EQ(problems[0].over, 75 + 2300 + 200 - 2475);
  EXPECT_EQ(problems[0].card, "");
  EXPECT_EQ(problems[0].edgeOf, "the page");
  EXPECT_EQ(describe(problems[0]), "right edge of the page by 100 dots (0.33 in)");
}

// The layout's placement with a font whose every character is 20 dots wide.
Array1<std::int16_t, 92> twentyDots() {
  Array1<std::int16_t, 92> w;
  for (std::size_t k = 1; k <= 92; ++k) w[k] = 20;
  return w;
}
char placingType = 'A';
Decimal2 placingShift;
std::string placeTwenty(Decimal2 across, Decimal2 down, std::uint8_t, std::string_view text, char justify) {
  static const Array1<std::int16_t, 92> widths = twentyDots();
  return placeText({"\x1b(8U\x1b(s1p12v4101T", &widths}, across, down, text, justify, placingType, placingShift,
                   Decimal2())
      .placed;
}

// The cards are the ones the generators centre the text on: the centre of each centred line's
// ink is its card's centre, and every card of every form lies where the printer can ink. The
// multi-up stock is laid against the layout by the form's right shift, and its cards with it.
TEST(FitCheck, EveryCardIsCentredOnTheAnchorOfItsCentredLinesInsideThePrintableArea) {
  PclFont font;
  font.number = 1;
  font.select = "\x1b(8U\x1b(s1p12v4101T";
  font.advance.fill(20);
  const std::vector<PclFont> fonts{font};
  ObiRecord obi;
  obi.Line1 = "In Memory of";
  obi.Name = "Rosa Delgado";
  obi.Line7 = "1931 - 2026";
  obi.Body[21] = "Dayton";
  const std::vector<std::pair<char, Decimal2>> forms = {
      {'A', Decimal2()}, {'B', Decimal2()}, {'C', Decimal2()}, {'C', Decimal2::fromInt(4)},
      {'C', Decimal2::fromHundredths(-150)}, {'D', Decimal2()}, {'F', Decimal2()}};
  for (const auto& [type, shift] : forms) {
    placingType = type;
    placingShift = shift;
    std::string block;
    buildPageBlock(pageFormFor(type), obi, &placeTwenty, block);
    const DisplayList list = interpretPcl(block, fonts);
    const std::vector<Overlay> overlays = formOverlays(list, type, 0, 1);
    std::size_t judged = 0;
    for (std::size_t si = 0; si < list.sheets.size(); ++si) {
      const Sheet& sheet = list.sheets[si];
      const Box printable = printableArea(sheet);
      for (const Overlay::Outline& card : overlays[si].cards) {
        EXPECT_GE(card.box.x, printable.x) << type << " " << card.name;
        EXPECT_GE(card.box.y, printable.y) << type << " " << card.name;
        EXPECT_LE(card.box.right(), printable.right()) << type << " " << card.name;
        EXPECT_LE(card.box.bottom(), printable.bottom()) << type << " " << card.name;
      }
      for (const GlyphRun& r : sheet.runs) {
        if (!r.hasInk()) continue;
        const InkPlace at = placeInk(sheet, r, &overlays[si]);
        ASSERT_NE(at.card, nullptr) << type << " \"" << r.text << "\"";
        ++judged;
        EXPECT_NEAR(at.ink.x + at.ink.width / 2, at.card->box.x + at.card->box.width / 2, 1.0)
            << type << " shift " << shift << " " << at.card->name << " \"" << r.text << "\"";
      }
    }
    EXPECT_GE(judged, type == 'D' ? 1u : 4u) << type;
  }
  placingShift = Decimal2();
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
// A font whose face prints other widths than its table gets one note, with the line it moves
// furthest, however many of its lines move.
TEST(FitCheck, LinesWhoseEndThePrintersFontMovesAreNotedOncePerFont) {
  PclFont font = measuredFont();  // the table: 'a' 10 dots, 'b' 11
  font.hasFace = true;
  font.face.fill(10);
  font.face['b'] = 12;  // the face: 'b' one dot wider
  const std::string select = font.select;
  auto line = [&](int y, const std::string& text) {
    return esc("&l0O") + select + esc("*p1500x" + std::to_string(y) + "Y") + text + esc("(3@");
  };
  const std::string job = line(900, "aaaa") + line(960, "abbb") + line(1020, "abaa");
  const std::vector<JobPart> parts{{"COPIES.TXT", ""}, {"PCLPRINT.TXT", job}, {"PCLVERSE.TXT", ""}};
  const PreviewModel m = buildPreview(parts, {font}, 'B', {}, {1, 2});
  ASSERT_EQ(m.widths.size(), 1u) << ::testing::PrintToString(m.widths);
  EXPECT_EQ(m.widths[0].rfind("font 1: on paper 2 lines end elsewhere than its width table puts them, by up to 3 dots right (", 0), 0u)
      << m.widths[0];
  EXPECT_NE(m.widths[0].find("\"abbb\")"), std::string::npos) << m.widths[0];
  const GlyphRun& run = m.list.sheets.at(0).runs.at(1);
  EXPECT_DOUBLE_EQ(run.endX - run.x, 10 + 3 * 12);
}

// The first line of a preview counts the sheets as the printer puts them out, each sheet with
// its own copies, and a run is a problem when it does not print as its form intends.
TEST(FitCheck, APreviewCountsEachSheetWithItsCopiesAndFindsItsProblems) {
  const PclFont font = measuredFont();
  const std::string line = esc("&l0O") + font.select + esc("*p1500x900Y") + "aaaa" + esc("(3@");
  const std::string wide = esc("&l0O") + font.select + esc("*p1700x900Y") + std::string(68, 'a') + esc("(3@");
  struct Case {
    std::string name;
    std::string stream;
    std::string sheets;
    bool problems;
    std::string why;  // the start of the summary
  };
  const std::vector<Case> cases = {
      {"one sheet", line, "1 sheet", false, ""},
      {"copies of the one sheet", esc("&l3X") + line, "3 sheets: 1 sheet, 3 copies", false, ""},
      {"copies per sheet", esc("&l1X") + line + "\f" + esc("&l3X") + line,
       "4 sheets: sheet 1 1 copy, sheet 2 3 copies", true, "problems on paper"},
      {"runs of equal copies", esc("&l2X") + line + "\f" + line + "\f" + esc("&l1X") + line,
       "5 sheets: sheets 1-2 2 copies each, sheet 3 1 copy", true, "problems on paper"},
      {"a line past its card", wide, "1 sheet", true, "1 line does not fit"},
      {"a command the printer does not know", line + esc("&d0D"), "1 sheet", true,
       "1 command is not followed as the printer does"},
      {"text over other text", line + esc("&l0O") + font.select + esc("*p1500x900Y") + "abcd" + esc("(3@"),
       "1 sheet", true, "1 text is printed over another"},
      {"the same text again in its place", line + line, "1 sheet", false, ""},
      {"nothing printed", esc("&l0O"), "0 sheets", true, "problems on paper"},
  };
  for (const Case& c : cases) {
    const std::vector<JobPart> parts{{"COPIES.TXT", ""}, {"PCLPRINT.TXT", c.stream}, {"PCLVERSE.TXT", ""}};
    PreviewReport report;
    addToReport(buildPreview(parts, {font}, 'B', {}, {1, 2}), report);
    EXPECT_EQ(describeSheets(report), c.sheets) << c.name;
    EXPECT_EQ(report.problems(), c.problems) << c.name << ": " << ::testing::PrintToString(report.paper)
                                             << ::testing::PrintToString(report.warnings);
    if (c.problems) {
      EXPECT_EQ(problemSummary(report).rfind(c.why, 0), 0u) << c.name << ": " << problemSummary(report);
    }
  }
}

TEST(FitCheck, PlacedTextsThatTheirSlotCutAreFound) {
  const std::string select = "\x1b(8U\x1b(s1p12v0s0b4101T";
  const std::string whole = esc("&l0O") + select + esc("*p1490x850YIn Loving Memory") + esc("(3@") + "   ";
  const std::string cut = esc("&l0O") + select + esc("*p1490x900YIn Loving Mem");
  const std::string rules = esc("&l0O") + esc("*t300R") + "    \n\r" + esc("*p75x0Y") + esc("*c975a1b0P");
  const std::string picture = esc("&l1O") + esc("*t300R") + "   " + esc("*p0x0Y") + esc("*p12x-45Y") + esc("*t600R") +
                              esc("*r16s1A") + esc("*b2M") + esc("*b3W") + std::string("\x01\xff\x0f", 3) + esc("*rC");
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
      {"a picture is no placed text", picture + "\n\r" + whole, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cutPlacedTexts(c.job), c.found) << c.name;
}

}  // namespace
}  // namespace talvorin::preview
