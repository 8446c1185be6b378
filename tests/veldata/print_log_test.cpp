// The print log as the data tool shows it: every entry, and the sheets of each form per day or
// month for the stock count, with sends that did not go counted apart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/print_log.hpp"
#include "support/tool_run.hpp"

namespace talvorin {
namespace {

using testing::ToolRun;
using testing::ToolTest;

PrintLogEntry entry(const char* when, const char* form, int sheets, int reported, const char* outcome) {
  return {when, "run", form, "Rosa Delgado", "PSALM23", 2, sheets, reported, "LPT1 (10.0.0.9:9100)", "front-desk", outcome};
}

class PrintLogTest : public ToolTest {
 protected:
  void SetUp() override {
    dir = init();
    std::string text;
    for (const PrintLogEntry& e : {entry("2026-12-30 09:10:00", "Memorial Folder", 4, 4, "sent"),
                                   entry("2026-12-30 11:00:00", "Memorial Folder", 2, -1, "sent"),
                                   entry("2026-12-31 08:00:00", "Prayer Cards - Eight Per Sheet", 3, -1, "failed"),
                                   entry("2027-01-01 10:00:00", "Memorial Folder", 6, 6, "sent")}) {
      text += printLogLine(e) + "\n";
    }
    text += "a line that is no entry\n";
    write(std::string(dir) + "/VELDRANE/DATA/PRINTLOG.TXT", text);
  }
  std::string dir;
};

TEST_F(PrintLogTest, StockCountsTheSheetsOfEachFormPerDayAndMonth) {
  ToolRun r = run({"stock", dir});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "2026-12-30  Memorial Folder: 6 sheets, 4 reported printed by the printer\n"
            "2026-12-31  Prayer Cards - Eight Per Sheet: 0 sheets, 3 sheets in sends that failed or were stopped\n"
            "2027-01-01  Memorial Folder: 6 sheets, 6 reported printed by the printer\n");
  r = run({"stock", dir, "--by", "month", "--since", "2026-12"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "2026-12  Memorial Folder: 6 sheets, 4 reported printed by the printer\n"
            "2026-12  Prayer Cards - Eight Per Sheet: 0 sheets, 3 sheets in sends that failed or were stopped\n"
            "2027-01  Memorial Folder: 6 sheets, 6 reported printed by the printer\n");
  r = run({"stock", dir, "--since", "2027-02"});
  EXPECT_EQ(r.out, "The print log holds nothing since 2027-02.\n");
}

TEST_F(PrintLogTest, PrintLogListsEveryEntry) {
  const ToolRun r = run({"print-log", dir, "--since", "2027-01-01"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "2027-01-01 10:00:00  run  Memorial Folder, Rosa Delgado, verse PSALM23, 2 copies, 6 sheets (6 reported "
            "printed), LPT1 (10.0.0.9:9100), front-desk: sent\n");
  EXPECT_NE(run({"print-log", at("nowhere")}).status, 0);
}

// A field from outside (a name with a tab or an escape) never breaks a line or reaches the
// terminal raw.
TEST(PrintLogLine, FieldsAreCleanedAndReadBack) {
  PrintLogEntry e = entry("2027-01-01 10:00:00", "Folder\tTwo", 2, -1, "sent");
  e.person = "Rosa\x1b]0;owned\x07 Delgado";
  PrintLogEntry back;
  ASSERT_TRUE(parsePrintLogLine(printLogLine(e), back));
  EXPECT_EQ(back.form, "Folder Two");
  EXPECT_EQ(back.person, "Rosa ]0;owned Delgado");
  EXPECT_EQ(back.reported, -1);
  EXPECT_EQ(back.sheets, 2);
}


// The copies a run's files leave in effect, read whole and read in pieces cut at every byte: the
// last command of 1 or more wins, 0 counts only when no other is asked, other ESC & l commands
// (orientation, perforation skip) are no copies command, and a command cut by a piece's end is
// read whole.
TEST(CopiesInEffect, ReadInPiecesGivesTheCopiesOfTheWholeFiles) {
  struct Case {
    const char* name;
    std::string copies, page, verse;
    int expected;
  };
  const std::vector<Case> cases = {
      {"copies file only", "\r\r\x1b&l3X \r\n\r\r\r", "\x1b&l0O\x1b*t300R text", "\f\x1b&f5X", 3},
      {"the page job's own command wins", "\r\r\x1b&l3X \r\n\r\r\r",
       "\x1b&l12X\n\r\x1b&l0O\x1b*t300Rtext\x1b&l12X\n\r\x1b&l0O", "\f", 12},
      {"zero after a count is not acted on", "\x1b&l7X", "\x1b&l0X\x1b&l0O", "", 7},
      {"zero alone", "\x1b&l0X", "\x1b&l0L\x1b&l1O", "", 0},
      {"none", "\r\r", "\x1b&l0O\x1b&l0L", "\f", 1},
      {"a command without its letter", "\x1b&l5X", "\x1b&l99", "\x1b&l9 X", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copiesOfRun(c.copies, c.page, c.verse), c.expected) << c.name;
    for (std::size_t cut = 0; cut <= c.page.size(); ++cut) {
      CopiesInEffect pieces;
      pieces.feed(c.copies);
      pieces.endFile();
      pieces.feed(std::string_view(c.page).substr(0, cut));
      pieces.feed(std::string_view(c.page).substr(cut));
      pieces.endFile();
      pieces.feed(c.verse);
      pieces.endFile();
      EXPECT_EQ(pieces.copies(), c.expected) << c.name << ", page cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace talvorin
