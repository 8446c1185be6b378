// The report writer: replace versus append, page header and footer, counters.

#include <gtest/gtest.h>

#include <string>

#include "textfiles/report.hpp"
#include "base/text.hpp"
#include "support/temp_install.hpp"

namespace talvorin::testing {
namespace {

// The reports get a reference to the device name and pointers to the counters, so these members
// must outlive any Report a test makes.
class ReportTest : public ::testing::Test {
 protected:
  std::string contents() { return TempInstall::read(install.data() / "JOB.TXT"); }

  TempInstall install;
  Text<30> device = "\\VELDRANE\\DATA\\JOB.TXT";
  std::int16_t page = 0;
  std::int16_t line = 0;
};

// The copies file sequence: a creation report replaces the file, then "+" appends a report
// with header and footer.
TEST_F(ReportTest, ReplaceThenAppendWithHeaderAndFooter) {
  TempInstall::write(install.data() / "JOB.TXT", "left over from the last run");
  {
    Report create(device.ref());
    create.PrintDetail("\r");
    create.CloseReport();
    EXPECT_FALSE(create.failed());
  }
  EXPECT_EQ(contents(), "\r");

  device = "+\\VELDRANE\\DATA\\JOB.TXT";
  Report job(device.ref(), Report::Options{&page, &line, "\r", "\r"});
  job.OpenReport();
  EXPECT_EQ(page, 1);
  EXPECT_EQ(line, 0);
  job.PrintDetail(std::string("\x1B&l3X ") + "\r\n\r");
  job.PrintDetail("\r");
  // Two PrintDetail calls make 2, although their text holds three carriage returns; the header did
  // not count either.
  EXPECT_EQ(line, 2);
  job.CloseReport();
  EXPECT_FALSE(job.failed());
  // In order: "\r" from the creation report, the "\r" header, nine bytes of the first detail, "\r"
  // from the second and the "\r" footer, 1 + 1 + 9 + 1 + 1 = 13.
  EXPECT_EQ(contents(), "\r\r\x1B&l3X \r\n\r\r\r");
  EXPECT_EQ(contents().size(), 13u);
}

struct ModeCase {
  const char* device;
  bool openFirst;      // OpenReport before the detail (header) or the detail opens it
  const char* expect;  // file holding "old" before
};

TEST_F(ReportTest, PlusAppendsOtherwiseReplaces) {
  const ModeCase cases[] = {
      {"\\VELDRANE\\DATA\\JOB.TXT", true, "HdF"},
      {"\\VELDRANE\\DATA\\JOB.TXT", false, "dF"},
      {"+\\VELDRANE\\DATA\\JOB.TXT", true, "oldHdF"},
      {"+\\VELDRANE\\DATA\\JOB.TXT", false, "olddF"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + (c.openFirst ? " opened" : " by detail"));
    // Written afresh for each case, so that one case's output cannot count as the old contents of
    // the next.
    TempInstall::write(install.data() / "JOB.TXT", "old");
    device = c.device;
    Report r(device.ref(), Report::Options{&page, &line, "H", "F"});
    // Without this call PrintDetail opens the file itself and no header is written, but
    // CloseReport still adds the footer: "dF" instead of "HdF".
    if (c.openFirst) r.OpenReport();
    r.PrintDetail("d");
    r.CloseReport();
    EXPECT_EQ(contents(), c.expect);
  }
}

TEST_F(ReportTest, DeviceIsReadWhenTheReportOpens) {
  Report r(device.ref());
  // Changed after construction but before anything is printed: the report must follow the
  // variable, not a copy taken earlier.
  device = "\\VELDRANE\\DATA\\OTHER.TXT";
  r.PrintDetail("x");
  r.CloseReport();
  EXPECT_EQ(TempInstall::read(install.data() / "OTHER.TXT"), "x");
}

TEST_F(ReportTest, UnwritableDeviceIsReported) {
  device = "\\VELDRANE\\NOFOLDER\\JOB.TXT";
  Report r(device.ref());
  r.PrintDetail("x");
  EXPECT_TRUE(r.failed());
  EXPECT_FALSE(r.isOpen());
  EXPECT_NE(LastErrorCode(), FileError::None);
  EXPECT_NE(LastErrorText().find("JOB.TXT"), std::string::npos) << LastErrorText();
  r.CloseReport();  // harmless
}

TEST_F(ReportTest, DestructorWritesTheFooter) {
  {
    // The counters may be null. Leaving the block without CloseReport must still complete the
    // file.
    Report r(device.ref(), Report::Options{nullptr, nullptr, "H", "F"});
    r.OpenReport();
    r.PrintDetail("d");
  }
  EXPECT_EQ(contents(), "HdF");
}

}  // namespace
}  // namespace talvorin::testing
