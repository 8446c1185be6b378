#include "printrun/preview_print.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/paths.hpp"
#include "jobs/picture_boxes.hpp"
#include "records/store_factory.hpp"
#include "shell/records.hpp"
#include "support/forwarding_store.hpp"
#include "support/temp_install.hpp"
#include "veldata/check.hpp"
#include "veldata/data_commands.hpp"
#include "veldata/installation.hpp"
#include "preview/person_lookup.hpp"
#include "preview/preview_job.hpp"
#include "setup/handoff.hpp"
#include "preview/tool_error.hpp"
#include "printer/job_stream.hpp"
#include "support/demo_install.hpp"

namespace talvorin::preview {
namespace {

using talvorin::testing::TempInstall;

// A demo installation of its own (forms of every type, verses, persons, real font widths).
class DemoInstall : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return demo_.dir(); }
  std::filesystem::path data() const { return demo_.data(); }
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

  // The demo's form of a type, its first verse and its first person, not sent.
  PrintChoice choice(char type) const {
    PrintChoice c;
    c.form = picks.formOfType.at(type);
    c.verse = picks.verse;
    c.name = picks.person;
    c.send = false;
    return c;
  }

  testing::DemoInstall demo_;
  const DemoPicks& picks = demo_.picks;
};

TEST_F(DemoInstall, ScriptedRunRefusesChoicesThatNameNoRecord) {
  struct Case {
    PrintChoice choice;
    std::string says;
  };
  std::vector<Case> cases(5, Case{choice('B'), ""});
  cases[0].choice.form = "No Such Form";
  cases[0].says = "no form named \"No Such Form\"";
  cases[1].choice.verse = "NOVERSE";
  cases[1].says = "no verse with the code \"NOVERSE\"";
  cases[2].choice.name = "Nobody Known";
  cases[2].says = "no person named \"Nobody Known\"";
  cases[3].choice.copies = "0";
  cases[3].says = "--copies";
  cases[4].choice.copies = "ab";
  cases[4].says = "--copies";
  for (const Case& c : cases) {
    try {
      scriptedPrint(dir(), c.choice);
      ADD_FAILURE() << "no error for " << c.says;
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(data() / "PCLPRINT.TXT"));
}

// A run written without sending is noted as the screen's runs are: the reprint question and the
// print log name its form, person and verse.
TEST_F(DemoInstall, AScriptedRunWithoutSendingIsNotedAsTheLastRun) {
  const PrintChoice c = choice('A');
  scriptedPrint(dir(), c);
  setDriveRoot(dir().string());
  const RunDescription run = describeLastRun();
  EXPECT_TRUE(run.known);
  EXPECT_EQ(run.form, c.form);
  EXPECT_EQ(run.person, c.name);
  EXPECT_EQ(run.verse, c.verse);
}

// Another program that deletes the person between the run's lookup of the choices and its check
// of them: the first read of the person by name is answered, and the record is gone after it.
class GoneAfterLookup final : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  std::optional<std::int32_t> getByKey(const Value& key, Row& out) override {
    const std::optional<std::int32_t> n = inner_->getByKey(key, out);
    if (n && !looked_) {
      looked_ = true;
      inner_->remove(*n);
    }
    return n;
  }

 private:
  bool looked_ = false;
};

// The data tool's run checks the chosen records again before it writes anything: a person gone
// since the run looked it up prints nothing and names the person.
TEST_F(DemoInstall, AScriptedRunSendsNothingForAPersonGoneSinceItWasLookedUp) {
  PrintChoice c = choice('A');
  c.send = true;
  setStoreWrapper([](std::unique_ptr<RecordBackend> store, const RecordLayout& layout) -> std::unique_ptr<RecordBackend> {
    if (layout.fileName != std::string_view("OBITDATA.DAT")) return store;
    return std::make_unique<GoneAfterLookup>(std::move(store));
  });
  std::string said;
  try {
    scriptedPrint(dir(), c);
  } catch (const ToolError& e) {
    said = e.what();
  }
  setStoreWrapper({});
  EXPECT_EQ(said, "Not Printed: Name \"" + c.name + "\" Was Deleted By Another Program");
  EXPECT_FALSE(std::filesystem::exists(data() / "PCLPRINT.TXT"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "VELDRANE" / "SPOOL" / "JOB00001.PCL"));
}

// --name finds a person as the lists' type-ahead does: without case or accents.
TEST_F(DemoInstall, APersonIsFoundByNameWithoutCaseOrAccents) {
  const std::string zoe = "Zo\x89 Lindqvist";
  const struct {
    const char* given;
    std::string found;
  } cases[] = {{"zoe lindqvist", zoe}, {"ZOE LINDQ", zoe}, {"lindqvist", zoe}, {"Zo\x89 Lindqvist", zoe},
               {"zoe lindqvistt", "zoe lindqvistt"}};
  for (const auto& c : cases) EXPECT_EQ(resolvePersonName(dir(), c.given), c.found) << c.given;
}

TEST_F(DemoInstall, ScriptedRunStopsWhenThePrinterIsNotReady) {
  // The reason, a sentence of its own, is joined to the rest without its full stop.
  for (const char* map : {"LPT1=offline\n", "LPT1=laser in the back office\n"}) {
    TempInstall::write(dir() / "VELDRANE" / "PRINTERS.CFG", map);
    PrintChoice c = choice('B');
    c.send = true;
    try {
      scriptedPrint(dir(), c);
      ADD_FAILURE() << "no error";
    } catch (const ToolError& e) {
      const std::string what = e.what();
      EXPECT_TRUE(what.starts_with("the printer is not ready: ")) << what;
      EXPECT_TRUE(what.ends_with("; nothing was generated or sent")) << what;
      EXPECT_EQ(what.find(".;"), std::string::npos) << what;
    }
    EXPECT_FALSE(std::filesystem::exists(data() / "PCLPRINT.TXT"));
  }
}

TEST_F(DemoInstall, ScriptedRunSendsTheJobThroughTheBatchCommand) {
  PrintChoice c = choice('A');
  c.send = true;
  c.copies = "3";
  const PrintResult r = scriptedPrint(dir(), c);
  EXPECT_EQ(r.commands, std::vector<std::string>{"\\VELDRANE\\LOADPCL.BAT 1"});
  EXPECT_EQ(job("COPIES.TXT").substr(0, 8), "\r\r\x1b&l3X ");
  // The demo's printer map spools: the job arrives there as the three files in order, between
  // the printer set-up and the reset.
  const std::string spooled = TempInstall::read(dir() / "VELDRANE" / "SPOOL" / "JOB00001.PCL");
  EXPECT_EQ(spooled, runStream(job("COPIES.TXT"), job("PCLPRINT.TXT"), job("PCLVERSE.TXT")));
}

// Every demo form, through the kit into the spool: the sheets the printer prints per copy are
// the ones the form intends (one for the folders, single cards and eight-up cards, two records
// of one name on the same sheet; for the name insert one per record and one for the verse),
// and the preview of the run and of the spooled job show the same.
TEST_F(DemoInstall, EveryFormPrintsOnTheSheetsItsFormIntends) {
  struct Person {
    std::string name;
    std::size_t records;
  };
  const std::vector<Person> persons = {{picks.person, 1}, {"Harold Brennan", 2}};
  setDriveRoot(dir().string());
  const std::vector<PclFont> fonts = loadFonts();
  std::size_t spooledJobs = 0;
  for (const auto& [type, form] : picks.formOfType) {
    for (const Person& person : persons) {
      PrintChoice c = choice(type);
      c.name = person.name;
      c.send = true;
      scriptedPrint(dir(), c);
      char spoolName[32];
      std::snprintf(spoolName, sizeof spoolName, "JOB%05zu.PCL", ++spooledJobs);
      const std::filesystem::path spooled = dir() / "VELDRANE" / "SPOOL" / spoolName;
      const std::string stream = TempInstall::read(spooled);
      const std::size_t intended = type == 'D' ? person.records + 1 : 1;
      const std::string what = form + ", " + person.name;
      EXPECT_EQ(interpretPcl(stream, fonts).sheetCount, intended) << what;
      // The demo's card lines read as written: no blank left before a comma where two parts join.
      EXPECT_EQ(job("PCLPRINT.TXT").find(" ,"), std::string::npos) << what;

      PreviewOptions options;
      options.dpis = {};
      options.pdf = false;
      const PreviewReport run = writePreview(dir(), options);
      EXPECT_EQ(run.sheets, intended) << what;
      EXPECT_TRUE(run.paper.empty()) << what << ": " << ::testing::PrintToString(run.paper);
      options.file = spooled;
      EXPECT_EQ(writePreview(dir(), options).sheets, intended) << what;

      // The same job files sent without the set-up, as a printer in its power-on state prints
      // them: the sheets observed on a PCL 5 printer emulator for one and two records.
      const std::string bare = job("COPIES.TXT") + job("PCLPRINT.TXT") + job("PCLVERSE.TXT");
      const std::map<char, std::pair<std::size_t, std::size_t>> unprepared = {
          {'A', {3, 5}}, {'B', {1, 1}}, {'C', {4, 7}}, {'D', {2, 3}}, {'E', {4, 7}}, {'F', {2, 3}}};
      const auto& [one, two] = unprepared.at(type);
      EXPECT_EQ(interpretPcl(bare, fonts).sheetCount, person.records == 1 ? one : two) << what;
    }
  }
}

// Every demo form, person and number of copies, read by the interpreter with the faces the
// printer uses: each centred line of the card stands where the layout centred it, within 1 dot
// plus 1 per 10 characters, and the preview finds a problem exactly when check-fit does.
TEST_F(DemoInstall, EveryDemoRunCentresItsLinesAndPassesNoLineThatRunsOver) {
  setDriveRoot(dir().string());
  std::vector<std::pair<std::string, char>> forms;
  FORMS.OpenShared();
  FORMS.ClearRecord(ClearMode::Lowest);
  FORMS.PositionByKey();
  while (!FORMS.AtEnd()) {
    FORMS.NextRecord();
    forms.emplace_back(FOR.Name.str(), FOR.Type.view()[0]);
  }
  FORMS.CloseFile();
  std::vector<std::string> persons;
  OBITDATA.OpenShared();
  OBITDATA.ClearRecord(ClearMode::Lowest);
  OBITDATA.PositionByKey();
  while (!OBITDATA.AtEnd()) {
    OBITDATA.NextRecord();
    if (persons.empty() || persons.back() != OBI.Name.str()) persons.push_back(OBI.Name.str());
  }
  OBITDATA.CloseFile();
  ASSERT_GE(forms.size(), 6u);
  ASSERT_GE(persons.size(), 3u);
  const std::vector<PclFont> fonts = loadFonts();
  std::size_t centred = 0;
  for (const auto& [form, type] : forms) {
    for (const std::string& person : persons) {
      for (const char* copies : {"1", "2"}) {
        PrintChoice c = choice(type);
        c.form = form;
        c.name = person;
        c.copies = copies;
        const std::string what = form + ", " + person + ", " + copies;
        const FitReport fit = checkFitRecords(dir(), c);
        scriptedPrint(dir(), c);
        const std::string copiesJob = job("COPIES.TXT"), page = job("PCLPRINT.TXT"), verse = job("PCLVERSE.TXT");
        std::string setup;
        const PreviewModel m = buildPreview(runParts(copiesJob, page, verse, setup), fonts, type);
        PreviewReport report;
        addToReport(m, report);
        EXPECT_EQ(fit.lines.empty(), !report.problems())
            << what << ": " << ::testing::PrintToString(fit.lines) << ::testing::PrintToString(report.fit)
            << ::testing::PrintToString(report.paper) << ::testing::PrintToString(report.warnings);
        for (const Sheet& sheet : m.list.sheets) {
          for (const GlyphRun& r : sheet.runs) {
            if (!r.hasInk() || r.part != kPagePart) continue;
            // The layout centres the width table's sum; the printer's face advances the text.
            const double anchor = r.x + std::floor((r.tableEndX - r.x) / 2);
            const double printed = (r.x + r.endX) / 2;
            EXPECT_LE(std::abs(printed - anchor), 1 + static_cast<double>(r.text.size()) / 10)
                << what << ": \"" << r.text << "\" centred at " << anchor << ", printed about " << printed;
            ++centred;
          }
        }
      }
    }
  }
  EXPECT_GE(centred, 500u);
}

// A form feed in a card text ejects the sheet in the middle of the job: check-fit, the preview
// and veldata check name the extra sheet and where it ends; an offline port is reported too.
TEST_F(DemoInstall, AnExtraSheetIsReportedByEveryCheck) {
  setBody(picks.person, 2, "before\fafter");
  PrintChoice c = choice('B');
  const FitReport fit = checkFitRecords(dir(), c);
  const std::string extra = "the run prints on 2 sheets per copy where its form intends 1";
  auto has = [](const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has(fit.lines, extra)) << ::testing::PrintToString(fit.lines);
  EXPECT_TRUE(has(fit.lines, "sheet 1 ends at the page job byte")) << ::testing::PrintToString(fit.lines);

  scriptedPrint(dir(), c);
  PreviewOptions options;
  options.dpis = {};
  options.pdf = false;
  const PreviewReport report = writePreview(dir(), options);
  EXPECT_EQ(report.sheets, 2u);
  EXPECT_TRUE(has(report.paper, extra)) << ::testing::PrintToString(report.paper);
  EXPECT_TRUE(has(report.paper, ": a form feed")) << ::testing::PrintToString(report.paper);

  TempInstall::write(dir() / "VELDRANE" / "PRINTERS.CFG", "LPT1=offline\n");
  const veldata::CheckResult check = veldata::checkInstallation(dir());
  EXPECT_TRUE(has(check.problems, "last run: " + extra)) << ::testing::PrintToString(check.problems);
  EXPECT_TRUE(has(check.problems, "LPT1, the port the settings print to: LPT1 is set to 'offline'"))
      << ::testing::PrintToString(check.problems);
}

// Every form type previews: the form type read from the job, its sheets, the files written.
TEST_F(DemoInstall, EveryFormTypePreviewsFromTheScriptedRunsJobFiles) {
  struct Case {
    char type;
    std::size_t sheets;  // the name-only form prints its names and its verse on separate sheets
  };
  const std::vector<Case> cases = {{'A', 1}, {'B', 1}, {'C', 1}, {'D', 2}, {'F', 1}};
  for (const Case& c : cases) {
    scriptedPrint(dir(), choice(c.type));
    PreviewOptions options;
    options.dpis = {150};
    const PreviewReport report = writePreview(dir(), options);
    EXPECT_EQ(report.formType, c.type);
    EXPECT_EQ(report.sheets, c.sheets) << c.type;
    ASSERT_EQ(report.files.size(), 1 + c.sheets) << c.type;
    for (const std::string& f : report.files) EXPECT_GT(std::filesystem::file_size(f), 1000u) << f;
  }
}

TEST_F(DemoInstall, FitCheckNamesTheRecordTheLineAndTheOverrun) {
  const PrintChoice c = choice('B');
  const FitReport before = checkFitRecords(dir(), c);
  EXPECT_GE(before.records, 1u);
  for (const std::string& line : before.lines) EXPECT_EQ(line.find("Body 3 "), std::string::npos) << line;

  setBody(picks.person, 3, std::string(50, 'W'));
  setBody(picks.person, 5, std::string(65, 'i'));
  const FitReport r = checkFitRecords(dir(), c);
  bool wide = false, cut = false;
  for (const std::string& line : r.lines) {
    EXPECT_TRUE(line.rfind("record 1 (number ", 0) == 0 || line.find(" record 1, ") != std::string::npos) << line;
    if (line.find("Body 3 ") != std::string::npos && line.find("edge of upper card by") != std::string::npos) wide = true;
    if (line.find("Body 5 ") != std::string::npos && line.find("its slot cuts") != std::string::npos) {
      cut = true;
      // Counted in the line's own characters, not in the bytes of the command and blanks before it.
      EXPECT_NE(line.find(" of its 65 characters ("), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(wide) << ::testing::PrintToString(r.lines);
  EXPECT_TRUE(cut) << ::testing::PrintToString(r.lines);

  // The preview of the printed job names the same record and line, on both cards of a folder.
  scriptedPrint(dir(), choice('A'));
  PreviewOptions options;
  options.dpis = {};
  options.pdf = false;
  const PreviewReport report = writePreview(dir(), options);
  std::vector<std::string> named;
  for (const std::string& line : report.fit) {
    for (const char* want : {"upper Body 3, ", "lower Body 3, ", "upper Body 5, ", "lower Body 5, "}) {
      if (line.find(picks.person + " record 1, " + want) != std::string::npos) named.push_back(want);
    }
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  EXPECT_EQ(named.size(), 4u) << ::testing::PrintToString(report.fit);
}

// The data tool's commands: what they print and the exit status a script can rely on.
TEST_F(DemoInstall, CommandsReportThroughTheirExitStatus) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after "veldata"
    int status;
    std::string says;  // in the standard output, or in the error output on failure
  };
  const std::string d = dir().string();
  const PrintChoice a = choice('A'), b = choice('B');
  const std::string odd = (dir() / "odd.pcl").string();
  {
    std::ofstream out(odd, std::ios::binary);
    out << "\x1b&l0O\x1b*p1500x900YIn Memory\x1b&d0D";
  }
  const std::vector<Case> cases = {
      {"preview before any run", {"preview", d}, veldata::kExitFailed, "no job files"},
      {"print naming nobody", {"print", d, "--form", a.form, "--verse", a.verse, "--name", "Nobody Known", "--no-send"},
       veldata::kExitFailed, "no person named"},
      {"print without sending", {"print", d, "--form", a.form, "--verse", a.verse, "--name", a.name, "--no-send"},
       veldata::kExitOk, "nothing sent"},
      {"preview", {"preview", d, "--type", "A"}, veldata::kExitOk, "PREVIEW.PDF"},
      {"preview counts the sheets", {"preview", d, "--type", "A"}, veldata::kExitOk, "form type A, 1 sheet\n"},
      {"print three copies",
       {"print", d, "--form", a.form, "--verse", a.verse, "--name", a.name, "--copies", "3", "--no-send"},
       veldata::kExitOk, "nothing sent"},
      {"preview counts the copies", {"preview", d}, veldata::kExitOk, ", 3 sheets: 1 sheet, 3 copies\n"},
      {"preview of a stream with a command the printer does not know", {"preview", d, "--file", odd, "--type", "B"},
       veldata::kExitFailed, "1 command is not followed as the printer does"},
      {"calibrate", {"calibrate", d, "--form", b.form}, veldata::kExitOk, "CALIBRAT.PCL"},
      {"check-fit of a form that is missing", {"check-fit", d, "--form", "No Such Form", "--name", b.name},
       veldata::kExitFailed, "no form named"},
      // Names come from the command line in UTF-8; the demo's "Zoë Lindqvist" is CP437 89 in the file.
      {"print naming a person with a letter above ASCII",
       {"print", d, "--form", a.form, "--verse", a.verse, "--name", "Zo\u00EB Lindqvist", "--no-send"},
       veldata::kExitOk, "nothing sent"},
      {"check-fit naming nobody, shown as typed", {"check-fit", d, "--form", b.form, "--name", "Zo\u00EB Nobody"},
       veldata::kExitFailed, "no person named \"Zo\u00EB Nobody\""},
      {"print with a name the data files cannot hold",
       {"print", d, "--form", a.form, "--verse", a.verse, "--name", "\u4E2D", "--no-send"},
       veldata::kExitFailed, "cannot hold"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"veldata"};
    for (const std::string& arg : c.args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    ::testing::internal::CaptureStdout();
    const int status = veldata::runDataTool(static_cast<int>(argv.size()), argv.data(), out, err);
    const std::string printed = ::testing::internal::GetCapturedStdout() + out.str();
    EXPECT_EQ(status, c.status) << c.name << "\n" << printed << err.str();
    const std::string& where = status == veldata::kExitOk ? printed : err.str();
    EXPECT_NE(where.find(c.says), std::string::npos) << c.name << "\n" << printed << err.str();
  }

  // A line too wide for its card makes check-fit fail, naming it.
  setBody(b.name, 3, std::string(50, 'W'));
  const std::vector<std::string> args{"veldata", "check-fit", d, "--form", b.form, "--name", b.name};
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  ::testing::internal::CaptureStdout();
  const int status = veldata::runDataTool(static_cast<int>(argv.size()), argv.data(), out, err);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, veldata::kExitFailed);
  EXPECT_NE(printed.find("does not fit: record 1 (number "), std::string::npos) << printed;
  EXPECT_NE(err.str().find("not fit"), std::string::npos) << err.str();
}

// The preview of the kit's files judges them on the form of the run that wrote them, with its
// photo box, as check-fit does: the name-only form's verse prints on a sheet of its own, so a
// box that reaches down the name band's sheet keeps no verse line out.
TEST_F(DemoInstall, PreviewAndCheckFitFailALineInThePhotoBoxOfTheLastRunsForm) {
  const auto tool = [](const std::vector<std::string>& args) {
    std::vector<const char*> argv{"veldata"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    ::testing::internal::CaptureStdout();
    const int status = veldata::runDataTool(static_cast<int>(argv.size()), argv.data(), out, err);
    return std::tuple{status, ::testing::internal::GetCapturedStdout() + out.str(), err.str()};
  };
  struct Case {
    char type;
    int height;                // inches, from the card's top left corner, 4 inches wide
    std::string previewSays;   // a line of the preview's report
  };
  const std::vector<Case> cases = {
      {'A', 5, "\": runs into the photo box of upper card (move the line or the box)"},
      {'D', 6, "Name, PCLPRINT.TXT byte 64 \"" + picks.person + "\": runs into the photo box of name band"},
  };
  const std::string d = dir().string();
  for (const Case& c : cases) {
    const PrintChoice chosen = choice(c.type);
    SCOPED_TRACE(chosen.form);
    {
      setDriveRoot(d);
      PictureBoxTable t;
      FormPictures p;
      PictureBox box;
      box.width = Decimal2::fromInt(4);
      box.height = Decimal2::fromInt(c.height);
      p.photo = box;
      t.set(chosen.form, p);
      std::string error;
      ASSERT_TRUE(savePictureBoxes(t, error)) << error;
    }
    {
      const auto [status, out, err] =
          tool({"print", d, "--form", chosen.form, "--verse", chosen.verse, "--name", chosen.name, "--no-send"});
      ASSERT_EQ(status, veldata::kExitOk) << out << err;
    }
    {
      const auto [status, out, err] =
          tool({"check-fit", d, "--form", chosen.form, "--name", chosen.name, "--verse", chosen.verse});
      EXPECT_EQ(status, veldata::kExitFailed) << out;
      // Each card the line runs into the box on is named.
      EXPECT_NE(out.find("Name \"" + picks.person + "\": runs into the photo box of "), std::string::npos) << out;
      EXPECT_EQ(out.find("runs into the photo box (move"), std::string::npos) << out;
      if (c.type == 'D') {
        EXPECT_EQ(out.find("verse " + chosen.verse), std::string::npos) << out;
      }
    }
    {
      // No --form: the form the last run noted.
      const auto [status, out, err] = tool({"preview", d});
      EXPECT_EQ(status, veldata::kExitFailed) << out;
      EXPECT_NE(out.find(c.previewSays), std::string::npos) << out;
      EXPECT_EQ(out.find("every line fits its card"), std::string::npos) << out;
      EXPECT_NE(err.find("not fit"), std::string::npos) << err;
      if (c.type == 'D') {
        const std::size_t first = out.find("runs into the photo box");
        EXPECT_EQ(out.find("runs into the photo box", first + 1), std::string::npos) << "the name alone\n" << out;
      }
    }
  }
  // Another form named: its own boxes (none), so nothing is kept out of a photo box.
  const auto [status, out, err] = tool({"preview", d, "--form", choice('B').form, "--type", "D"});
  EXPECT_EQ(out.find("photo box"), std::string::npos) << out;
}

}  // namespace
}  // namespace talvorin::preview
