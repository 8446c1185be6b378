// The fit line of the records program, the set-up screen's warning, the data tool's fit check
// and the preview judge a line by one measure: fed the same records, they give the same
// verdict, line by line, on every form type.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "entry/fit_check.hpp"
#include "jobs/form_cards.hpp"
#include "jobs/run_fit.hpp"
#include "preview/preview_job.hpp"
#include "printrun/preview_print.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/demo_install.hpp"
#include "support/temp_install.hpp"

namespace talvorin::preview {
namespace {

using talvorin::testing::TempInstall;

class OneMeasure : public ::testing::Test {
 protected:
  // Puts `text` in card line `line` (Line 1 or a body line) of the chosen person's first record.
  void setLine(int line, const std::string& text) {
    setDriveRoot(demo_.dir().string());
    OBITDATA.OpenShared();
    OBITDATA.ClearRecord();
    OBI.Name = demo_.picks.person;
    OBITDATA.GetByKey();
    ASSERT_EQ(OBI.Name.str(), demo_.picks.person);
    if (line == 0) OBI.Line1 = text;
    else OBI.Body[static_cast<std::size_t>(line - 6)] = text;
    OBITDATA.PutRecord();
    OBITDATA.CloseFile();
  }

  PrintChoice choice(char type) const {
    PrintChoice c;
    c.form = demo_.picks.formOfType.at(type);
    c.verse = demo_.picks.verse;
    c.name = demo_.picks.person;
    c.send = false;
    return c;
  }

  struct Verdicts {
    bool checkFit = false;  // veldata check-fit lists the line of record 1
    int warned = 0;         // the set-up screen's count of lines that run past the card
    bool live = false;      // the records program's fit line says it does not fit
    std::string liveLine;
    bool preview = false;   // the preview of the printed job lists the line of record 1
  };

  static int countIn(const std::string& warning) {
    if (warning.find("Line") == std::string::npos) return 0;
    return std::stoi(warning);
  }

  Verdicts judge(char type, int line) {
    Verdicts v;
    const std::string name = cardLineName(line);
    const PrintChoice c = choice(type);
    const FitReport report = checkFitRecords(demo_.dir(), c);
    v.checkFit = std::any_of(report.over.begin(), report.over.end(),
                             [&](const RunLine& r) { return r.record == 1 && r.fit.line == name; });

    // The set-up screen and the records program, on the installation's open files.
    openUnattended(demo_.dir(), false);
    FORMS.ClearRecord();
    FOR.Name = c.form;
    FORMS.GetByKey();
    GLO.FormType = FOR.Type;
    GLO.RightShift = FOR.RightShift;
    GLO.DownShift = FOR.DownShift;
    VERSES.ClearRecord();
    MCD.Code = c.verse;
    VERSES.GetByKey();
    OBITDATA.ClearRecord();
    OBI.Name = c.name;
    OBITDATA.GetByKey();
    v.warned = countIn(runFitWarning());
    entry::FitCheck fit;
    fit.loadFonts();
    fit.setForm(c.form, type, FOR.RightShift, FOR.DownShift);
    const entry::LineFit f = fit.cardLine(OBI, line);
    v.live = !f.fits();
    v.liveLine = entry::FitCheck::describe(f, fit.unit());
    const FitFonts fonts = fitFontsOfFile();
    closeAllFiles();

    // The preview of the job files the run writes, read with the same fonts.
    scriptedPrint(demo_.dir(), c);
    const auto data = demo_.data();
    const std::string copies = TempInstall::read(data / "COPIES.TXT");
    const std::string page = TempInstall::read(data / "PCLPRINT.TXT");
    const std::string verse = TempInstall::read(data / "PCLVERSE.TXT");
    std::string setup;
    const PreviewModel m = buildPreview(runParts(copies, page, verse, setup), fonts.printer, type,
                                        {demo_.picks.person, demo_.picks.verse});
    for (const std::string& l : m.fit) {
      if (l.find(" record 1, ") != std::string::npos && l.find(" " + name + ", ") != std::string::npos) v.preview = true;
    }
    return v;
  }

  testing::DemoInstall demo_;
};

TEST_F(OneMeasure, EveryCheckGivesTheSameVerdictOnEveryLineOfATableOfLongRecords) {
  struct Case {
    const char* what;
    int line;  // 0 is Line 1, 7.. the body lines, 27 the foot line
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a short line", 9, "In loving memory"},
      {"wider than every card", 9, std::string(60, 'W')},
      {"the foot line wider than a small card", 27, std::string(40, 'M')},
      {"narrow letters that fill the slot", 11, std::string(65, 'i')},
      {"the top line far too wide", 0, std::string(50, 'W')},
      {"a line of the width of a folder's card", 9, std::string(48, 'e')},
  };
  for (const char type : {'A', 'B', 'C', 'D', 'F'}) {
    // The chosen person's other lines as the demo has them: the warning counts lines, so the
    // case's line adds one or none.
    for (const Case& c : cases) setLine(c.line, "");
    const int before = judge(type, 9).warned;
    for (const Case& c : cases) {
      setLine(c.line, c.text);
      const Verdicts v = judge(type, c.line);
      const std::string what = std::string(1, type) + ": " + c.what + " (" + v.liveLine + ")";
      EXPECT_EQ(v.live, v.checkFit) << what;
      EXPECT_EQ(v.preview, v.checkFit) << what;
      EXPECT_EQ(v.warned - before, v.checkFit ? 1 : 0) << what;
      // The name-only and the multi-up forms leave the body lines (but the foot line) out.
      if (c.line == 9 && c.text.size() == 60) {
        EXPECT_EQ(v.checkFit, type != 'C' && type != 'D') << what;
      }
      setLine(c.line, "");
    }
  }
}

}  // namespace
}  // namespace talvorin::preview
