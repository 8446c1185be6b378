// The set-up screen's warning counts the lines that run past the card and the lines that run
// into the photo box apart, names the first of each kind, and fits its 40 columns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/run_fit.hpp"

namespace talvorin::preview {
namespace {

// A placed text that runs `over` dots past its card, runs into the photo box, or both.
RunLine placed(std::size_t record, const std::string& line, int over, bool intoBox, std::size_t lost = 0) {
  RunLine r;
  r.record = record;
  r.fit.line = line;
  r.fit.printed = true;
  r.fit.overRight = over;
  r.fit.lostBytes = lost;
  if (intoBox) r.fit.into = "the photo box";
  return r;
}

TEST(FitWarning, CountsLinesPastTheCardAndLinesIntoThePhotoBoxEachInItsOwnWords) {
  struct Case {
    const char* what;
    std::vector<RunLine> over;
    std::size_t pastCard, intoBox;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"one line past the card", {placed(1, "Body 4", 12, false)}, 1, 0, "1 Line Runs Past The Card: Body 4"},
      {"its slot cuts it", {placed(1, "Body 5", 0, false, 9)}, 1, 0, "1 Line Runs Past The Card: Body 5"},
      {"a verse line, shortened to the row",
       {placed(0, "Line 13", 4, false)}, 12, 0, "12 Lines Run Past Card: Verse Line 13"},
      {"one line into the box", {placed(1, "Line 5", 0, true)}, 0, 1, "1 Line Runs Into The Photo Box: Line 5"},
      {"the first into the box is named, not the first that does not fit",
       {placed(1, "Line 3", 0, true), placed(2, "Line 6", 0, true)}, 0, 2,
       "2 Lines Run Into The Photo Box: Line 3"},
      {"into the box on a long verse line name",
       {placed(0, "Line 13", 0, true)}, 0, 12, "12 Lines Run Into Photo Box: Verse Line"},
      {"both kinds: each counted",
       {placed(1, "Line 5", 0, true), placed(1, "Body 4", 20, false)}, 1, 1,
       "1 Line Past Card, 1 Into The Photo Box"},
      {"one line past the card and into the box counts in both",
       {placed(1, "Line 5", 20, true)}, 1, 1, "1 Line Past Card, 1 Into The Photo Box"},
  };
  for (const Case& c : cases) {
    FitReport r;
    r.over = c.over;
    r.pastCard = c.pastCard;
    r.intoBox = c.intoBox;
    r.sheets = r.intended = 1;
    const std::string w = warningOf(r);
    EXPECT_EQ(w, c.warning) << c.what;
    EXPECT_LE(w.size(), kWarningWidth) << c.what;
  }
  FitReport sheets;
  sheets.sheets = 3;
  sheets.intended = 1;
  EXPECT_EQ(warningOf(sheets), "Prints On 3 Sheets Instead Of 1");
}

}  // namespace
}  // namespace talvorin::preview
