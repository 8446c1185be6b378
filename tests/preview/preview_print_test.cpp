#include "veldata/preview_print.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "shell/records.hpp"
#include "support/temp_install.hpp"
#include "veldata/installation.hpp"
#include "veldata/preview_job.hpp"

namespace talvorin::preview {
namespace {

using talvorin::testing::TempInstall;

// A demo installation of its own (forms of every type, verses, persons, real font widths).
class DemoInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ostringstream log;
    veldata::demoInstallation(dir(), log);
  }
  std::filesystem::path dir() const { return temp_.root() / "demo"; }
  std::filesystem::path data() const { return dir() / "VELDRANE" / "DATA"; }
  std::string job(const char* name) const { return TempInstall::read(data() / name); }

  // Replaces one text of the first OBITDATA record of `name`.
  void setBody(const std::string& name, std::size_t k, const std::string& text) {
    setDriveRoot(dir().string());
    OBITDATA.OpenShared();
    OBITDATA.ClearRecord();
    OBI.Name = name;
    OBITDATA.GetByKey();
    ASSERT_EQ(OBI.Name.str(), name);
    OBI.Body[k] = text;
    OBITDATA.PutRecord();
    OBITDATA.CloseFile();
  }

  TempInstall temp_;
};

PrintChoice choice(std::string form, std::string verse = "PSALM23", std::string name = "Rosa Delgado") {
  PrintChoice c;
  c.form = std::move(form);
  c.verse = std::move(verse);
  c.name = std::move(name);
  c.send = false;
  return c;
}

TEST_F(DemoInstall, ScriptedRunRefusesChoicesThatNameNoRecord) {
  struct Case {
    PrintChoice choice;
    std::string says;
  };
  PrintChoice zero = choice("Single Card - Upper Half");
  zero.copies = "0";
  PrintChoice letters = choice("Single Card - Upper Half");
  letters.copies = "ab";
  const std::vector<Case> cases = {
      {choice("No Such Form"), "no form named \"No Such Form\""},
      {choice("Single Card - Upper Half", "NOVERSE"), "no verse with the code \"NOVERSE\""},
      {choice("Single Card - Upper Half", "PSALM23", "Nobody Known"), "no person named \"Nobody Known\""},
      {zero, "--copies"},
      {letters, "--copies"},
  };
  for (const Case& c : cases) {
    const PrintResult r = scriptedPrint(dir(), c.choice);
    EXPECT_FALSE(r.ok) << c.says;
    EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
  }
  EXPECT_FALSE(std::filesystem::exists(data() / "PCLPRINT.TXT"));
}

TEST_F(DemoInstall, ScriptedRunStopsWhenThePrinterIsNotReady) {
  TempInstall::write(dir() / "VELDRANE" / "PRINTERS.CFG", "LPT1=offline\n");
  PrintChoice c = choice("Single Card - Upper Half");
  c.send = true;
  const PrintResult r = scriptedPrint(dir(), c);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("printer is not ready"), std::string::npos) << r.message;
  EXPECT_TRUE(r.commands.empty());
  EXPECT_FALSE(std::filesystem::exists(data() / "PCLPRINT.TXT"));
}

TEST_F(DemoInstall, ScriptedRunSendsTheJobThroughTheBatchCommand) {
  PrintChoice c = choice("Memorial Folder - Two Cards Per Sheet");
  c.send = true;
  c.copies = "3";
  const PrintResult r = scriptedPrint(dir(), c);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.commands, std::vector<std::string>{"\\VELDRANE\\LOADPCL.BAT 1"});
  EXPECT_EQ(job("COPIES.TXT").substr(0, 8), "\r\r\x1b&l3X ");
  // The demo's printer map spools: the job arrives there as the three files in order.
  const std::string spooled = TempInstall::read(dir() / "VELDRANE" / "SPOOL" / "JOB00001.PCL");
  EXPECT_EQ(spooled, job("COPIES.TXT") + job("PCLPRINT.TXT") + job("PCLVERSE.TXT"));
}

// Every form type previews: the form type read from the job, its sheets, the files written.
TEST_F(DemoInstall, EveryFormTypePreviewsFromTheScriptedRunsJobFiles) {
  struct Case {
    std::string form;
    char type;
    std::size_t sheets;
  };
  const std::vector<Case> cases = {
      {"Memorial Folder - Two Cards Per Sheet", 'A', 1},
      {"Single Card - Upper Half", 'B', 1},
      {"Prayer Cards - Eight Per Sheet", 'C', 1},
      {"Name Insert Only", 'D', 2},
      {"Single Card - Lower Half, Verse Border", 'F', 1},
      {"Bookmarks - Eight Per Sheet", 'E', 1},
  };
  for (const Case& c : cases) {
    const PrintResult r = scriptedPrint(dir(), choice(c.form));
    ASSERT_TRUE(r.ok) << c.form << ": " << r.message;
    PreviewOptions options;
    options.dpis = {150};
    PreviewReport report;
    std::string error;
    ASSERT_TRUE(writePreview(dir(), options, report, error)) << error;
    const char expectedType = c.type == 'E' ? 'C' : c.type;  // any other letter is multi-up
    EXPECT_EQ(report.formType, expectedType) << c.form;
    EXPECT_EQ(report.sheets, c.sheets) << c.form;
    ASSERT_EQ(report.files.size(), 1 + c.sheets) << c.form;
    for (const std::string& f : report.files) EXPECT_GT(std::filesystem::file_size(f), 1000u) << f;
  }
}

TEST_F(DemoInstall, FitCheckNamesTheRecordTheLineAndTheOverrun) {
  const PrintChoice c = choice("Single Card - Upper Half");
  FitReport clean = checkFitRecords(dir(), c);
  ASSERT_TRUE(clean.ok) << (clean.lines.empty() ? "" : clean.lines[0]);
  EXPECT_TRUE(clean.lines.empty()) << clean.lines.front();
  EXPECT_EQ(clean.records, 1u);

  setBody("Rosa Delgado", 3, std::string(50, 'W'));
  setBody("Rosa Delgado", 5, std::string(65, 'i'));
  const FitReport r = checkFitRecords(dir(), c);
  ASSERT_TRUE(r.ok);
  bool wide = false, cut = false;
  for (const std::string& line : r.lines) {
    if (line.find("Body 3") != std::string::npos && line.find("edge of upper card by") != std::string::npos) wide = true;
    if (line.find("Body 5") != std::string::npos && line.find("its slot cuts") != std::string::npos) cut = true;
    EXPECT_EQ(line.rfind("record ", 0), 0u) << line;
  }
  EXPECT_TRUE(wide) << ::testing::PrintToString(r.lines);
  EXPECT_TRUE(cut) << ::testing::PrintToString(r.lines);

  // The preview of the printed job names the same record and line, on both cards of a folder.
  ASSERT_TRUE(scriptedPrint(dir(), choice("Memorial Folder - Two Cards Per Sheet")).ok);
  PreviewOptions options;
  options.dpis = {};
  options.pdf = false;
  PreviewReport report;
  std::string error;
  ASSERT_TRUE(writePreview(dir(), options, report, error)) << error;
  std::vector<std::string> named;
  for (const std::string& line : report.fit) {
    for (const char* want : {"Rosa Delgado record 1, upper Body 3, ", "Rosa Delgado record 1, lower Body 3, ",
                             "Rosa Delgado record 1, upper Body 5, ", "Rosa Delgado record 1, lower Body 5, "}) {
      if (line.find(want) != std::string::npos) named.push_back(want);
    }
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  EXPECT_EQ(named.size(), 4u) << ::testing::PrintToString(report.fit);
}

}  // namespace
}  // namespace talvorin::preview
