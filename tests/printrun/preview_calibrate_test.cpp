#include "printrun/preview_calibrate.hpp"
#include "setup/print_log.hpp"
#include "preview/tool_error.hpp"
#include "printer/job_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.hpp"
#include "shell/records.hpp"
#include "support/temp_install.hpp"
#include "veldata/installation.hpp"
#include "pcl/pcl_interpreter.hpp"
#include "printrun/preview_print.hpp"
#include "support/demo_install.hpp"

namespace talvorin::preview {
namespace {

using talvorin::testing::TempInstall;
using Point = std::pair<long, long>;

// Positions of the placed texts in a job file; rules (a position followed by a rule command)
// are left out.
std::set<Point> placedPositions(const std::string& job) {
  std::set<Point> points;
  const std::string head = "\x1b*p";
  for (std::size_t at = job.find(head); at != std::string::npos; at = job.find(head, at + 1)) {
    std::size_t i = at + head.size();
    auto number = [&](char end, long& value) {
      const std::size_t start = i;
      while (i < job.size() && job[i] >= '0' && job[i] <= '9') ++i;
      if (i == start || i >= job.size() || job[i] != end) return false;
      value = std::stol(job.substr(start, i - start));
      ++i;
      return true;
    };
    long x = 0, y = 0;
    if (!number('x', x) || !number('Y', y)) continue;
    if (job.compare(i, 3, "\x1b*c") == 0) continue;
    points.insert({x, y});
  }
  return points;
}

// Centres of the crosshairs on a calibration sheet: the 41 by 3 dot rule of each, as printed.
std::set<Point> crosshairs(const std::string& job) {
  std::set<Point> points;
  const DisplayList list = interpretPcl(job, {});
  for (const Rule& r : list.sheets.at(0).rules) {
    if (r.width == 41 && r.height == 3) points.insert({std::lround(r.x) + 20, std::lround(r.y) + 1});
    // One that reaches past the page's left edge is cut there by the printer.
    if (r.x == 0 && r.width < 41 && r.height == 3) points.insert({std::lround(r.width) - 21, std::lround(r.y) + 1});
  }
  return points;
}

class Calibration : public ::testing::Test {
 protected:
  void SetUp() override {
    // A person (even the name) and a verse whose texts are all empty: each placed text then stands
    // on its anchor.
    setDriveRoot(dir().string());
    OBITDATA.OpenShared();
    OBITDATA.ClearRecord();
    OBI.Name = "";
    OBITDATA.AddRecord();
    OBITDATA.CloseFile();
    VERSES.OpenShared();
    VERSES.ClearRecord();
    MCD.Code = "BLANK";
    MCD.Font = 4;
    VERSES.AddRecord();
    VERSES.CloseFile();
  }
  std::filesystem::path dir() const { return demo_.dir(); }
  testing::DemoInstall demo_;
  const DemoPicks& picks = demo_.picks;
};

TEST_F(Calibration, CrosshairsSitWhereTheGeneratorsAnchorTheirTexts) {
  for (const auto& [type, form] : picks.formOfType) {
    PrintChoice c;
    c.form = form;
    c.verse = "BLANK";
    c.name = "";
    c.send = false;
    scriptedPrint(dir(), c);
    const auto data = dir() / "VELDRANE" / "DATA";
    std::set<Point> placed = placedPositions(TempInstall::read(data / "PCLPRINT.TXT"));
    const std::set<Point> verse = placedPositions(TempInstall::read(data / "PCLVERSE.TXT"));
    placed.insert(verse.begin(), verse.end());
    ASSERT_FALSE(placed.empty()) << form;

    // A negative position is written as 0, and its crosshair stands there too (the name-only
    // form's verse, moved left of the page by its alignment); no ruler mark touches a crosshair.
    calibrate(dir(), form, false);
    const std::string sheet = TempInstall::read(dir() / "VELDRANE" / "PREVIEW" / "CALIBRAT.PCL");
    const std::set<Point> crosses = crosshairs(sheet);
    EXPECT_EQ(crosses, placed) << form;
    const DisplayList printed = interpretPcl(sheet, {});
    for (const Rule& r : printed.sheets.at(0).rules) {
      const bool arm = (r.height == 3 && r.width <= 41) || (r.width == 3 && r.height <= 41);
      if (arm) continue;
      for (const Point& p : crosses) {
        const double x = static_cast<double>(p.first), y = static_cast<double>(p.second);
        const bool touches = r.x < x + 21 && x - 20 < r.x + r.width && r.y < y + 21 && y - 20 < r.y + r.height;
        EXPECT_FALSE(touches && r.width < 100 && r.height < 100)
            << form << ": a ruler mark at (" << r.x << ", " << r.y << ") on the crosshair at (" << p.first << ", " << p.second << ")";
      }
    }
  }
}

TEST_F(Calibration, SendingPutsTheLastRunsJobFilesBack) {
  PrintChoice c;
  c.form = picks.formOfType.at('B');
  c.verse = picks.verse;
  c.name = picks.person;
  c.send = false;
  scriptedPrint(dir(), c);
  const auto data = dir() / "VELDRANE" / "DATA";
  const std::string page = TempInstall::read(data / "PCLPRINT.TXT");
  const std::string verse = TempInstall::read(data / "PCLVERSE.TXT");
  const std::string copies = TempInstall::read(data / "COPIES.TXT");

  calibrate(dir(), c.form, true);
  const std::string spooled = TempInstall::read(dir() / "VELDRANE" / "SPOOL" / "JOB00001.PCL");
  // The sheet goes as a run's job does: behind the printer set-up, followed by the reset.
  const std::string sheet = TempInstall::read(dir() / "VELDRANE" / "PREVIEW" / "CALIBRAT.PCL");
  EXPECT_TRUE(spooled == runStream("\r\r\x1b&l1X\r\n\r\r\r", sheet, ""));
  EXPECT_EQ(TempInstall::read(data / "PCLPRINT.TXT"), page);
  EXPECT_EQ(TempInstall::read(data / "PCLVERSE.TXT"), verse);
  EXPECT_EQ(TempInstall::read(data / "COPIES.TXT"), copies);
  // The sheet goes into the print log under its own form, not the last run's person.
  const std::vector<PrintLogEntry> log = readPrintLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, "calibration");
  EXPECT_EQ(log[0].form, c.form);
  EXPECT_EQ(log[0].person, "");
  EXPECT_EQ(log[0].copies, 1);
  EXPECT_EQ(log[0].sheets, 1);
  EXPECT_EQ(log[0].outcome, "sent");

  EXPECT_THROW(calibrate(dir(), "No Such Form", false), ToolError);
}

}  // namespace
}  // namespace talvorin::preview
