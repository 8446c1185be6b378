#include "preview/preview_forms.hpp"
#include "preview/preview_job.hpp"

#include <gtest/gtest.h>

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
