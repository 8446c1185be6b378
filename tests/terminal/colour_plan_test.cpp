#include "terminal/colour_plan.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace talvorin {
namespace {

// Every attribute's colours, as the terminal will show them: the pair's colours, and bold for
// a bright foreground where the terminal has only eight.
std::pair<int, int> shown(const ColourPlan& plan, int attr, const std::map<short, std::pair<int, int>>& pairs) {
  const ColourPlan::Cell cell = plan.cellFor(attr);
  const auto it = pairs.find(cell.pair);
  EXPECT_NE(it, pairs.end()) << "attribute " << attr << " uses pair " << cell.pair << ", which is not set";
  if (it == pairs.end()) return {-1, -1};
  return {it->second.first + (cell.bold ? 8 : 0), it->second.second};
}

struct Terminal {
  const char* name;
  int colours;
  int pairs;
};

class ColourTerminals : public ::testing::TestWithParam<Terminal> {};

TEST_P(ColourTerminals, EveryAttributeShowsItsOwnColoursWithinThePairsTheTerminalHas) {
  const Terminal t = GetParam();
  const ColourPlan plan = planColours(true, t.colours, t.pairs);
  ASSERT_NE(plan.kind, ColourPlan::Kind::Monochrome) << t.name;
  std::map<short, std::pair<int, int>> pairs;
  for (const ColourPlan::Pair& p : plan.pairs) {
    EXPECT_GT(p.number, 0) << t.name;
    EXPECT_LT(p.number, t.pairs) << t.name;
    EXPECT_TRUE(pairs.emplace(p.number, std::pair{p.foreground, p.background}).second)
        << t.name << ": pair " << p.number << " set twice";
  }
  for (int attr = 0; attr < 128; ++attr) {
    const int fg = attr & 15;
    const int bg = (attr >> 4) & 7;
    // On eight colours magenta on magenta, which no screen uses, is left to the default pair.
    if (plan.kind == ColourPlan::Kind::Eight && (fg & 7) == 5 && bg == 5) continue;
    EXPECT_EQ(shown(plan, attr, pairs), (std::pair{fg, bg})) << t.name << ", attribute " << attr;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, ColourTerminals,
                         ::testing::Values(Terminal{"linux_console", 8, 64},
                                           Terminal{"eight_colours_many_pairs", 8, 256},
                                           Terminal{"xterm_256color", 256, 65536},
                                           Terminal{"sixteen_colours", 16, 256}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ColourPlan, TooFewPairsOrNoColoursIsMonochrome) {
  EXPECT_EQ(planColours(false, 8, 64).kind, ColourPlan::Kind::Monochrome);
  EXPECT_EQ(planColours(true, 8, 63).kind, ColourPlan::Kind::Monochrome);
  EXPECT_TRUE(planColours(true, 8, 63).pairs.empty());
}

TEST(ColourPlan, MonochromeKeepsHeadingsBarsAndTheEditedFieldApart) {
  const ColourPlan plan = planColours(false, 0, 0);
  struct Case {
    const char* what;
    int attr;
    bool bold, reverse, underline;
  };
  const Case cases[] = {
      {"window text, bright white on blue", 0x1F, true, false, false},
      {"list row, bright white on black", 0x0F, true, false, false},
      {"highlight bar and field being edited, black on light grey", 0x70, false, true, false},
      {"field not being edited, blue on light grey", 0x71, false, true, true},
      {"list heading, black on cyan", 0x30, false, true, false},
      {"key line, bright white on red", 0x4F, true, true, false},
  };
  for (const Case& c : cases) {
    const ColourPlan::Cell cell = plan.cellFor(c.attr);
    EXPECT_EQ(cell.pair, 0) << c.what;
    EXPECT_EQ(cell.bold, c.bold) << c.what;
    EXPECT_EQ(cell.reverse, c.reverse) << c.what;
    EXPECT_EQ(cell.underline, c.underline) << c.what;
  }
  // The bar stands out from the list it moves on, and the edited field from the others.
  EXPECT_NE(plan.cellFor(0x70).reverse, plan.cellFor(0x0F).reverse);
  EXPECT_NE(plan.cellFor(0x70).underline, plan.cellFor(0x71).underline);
}

}  // namespace
}  // namespace talvorin
