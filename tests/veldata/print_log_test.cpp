// The print log as the data tool shows it: every entry, and the sheets of each form per day or
// month for the stock count, with sends that did not go counted apart.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace talvorin
