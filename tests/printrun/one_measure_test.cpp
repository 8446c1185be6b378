// The fit line of the records program, the set-up screen's warning, the data tool's fit check
// and the preview judge a line by one measure: fed the same records, they give the same
// verdict, line by line, on every form type.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "entry/fit_check.hpp"
#include "jobs/form_cards.hpp"
#include "jobs/picture_boxes.hpp"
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
                                        {demo_.picks.person, demo_.picks.verse, {}, {}, {}});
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

// A photo box on the multi-up form, its bottom edge set against the ink of the top line on
// one row of cards: a little clear of it, touching it, one dot into it. The stock's top row
// starts where the printer can ink, below the layout's own card top, so the box stands
// differently against the text on the two rows: each check must name the cards where the ink
// meets the box, and only those.
class PhotoBoxMeasure : public OneMeasure {
 protected:
  static constexpr const char* kTopLine = "In Loving Memory";

  struct BoxVerdicts {
    std::set<std::string> checkFit;  // the cards check-fit names for the top line
    std::size_t checkFitInto = 0;    // its count of record lines that run into the box
    std::string warning;             // the set-up screen's
    bool live = false;               // the records program's fit line says it runs into the box
    std::string liveLine;
    std::set<std::string> preview;   // the cards the preview names for the top line
    int previewStatus = 0;           // 1: the preview found a problem on paper
  };

  // The run as printed, read back by the preview with the run's form and alignment.
  PreviewModel preview(char type, const FitFonts& fonts, Decimal2 right, Decimal2 down) {
    const PrintChoice c = choice(type);
    scriptedPrint(demo_.dir(), c);
    const auto data = demo_.data();
    copies_ = TempInstall::read(data / "COPIES.TXT");
    page_ = TempInstall::read(data / "PCLPRINT.TXT");
    verse_ = TempInstall::read(data / "PCLVERSE.TXT");
    return buildPreview(runParts(copies_, page_, verse_, setup_), fonts.printer, type,
                        {demo_.picks.person, demo_.picks.verse, c.form, right, down});
  }

  BoxVerdicts judgeBox(char type) {
    BoxVerdicts v;
    const PrintChoice c = choice(type);
    const FitReport report = checkFitRecords(demo_.dir(), c);
    v.checkFitInto = report.intoBox;
    for (const RunLine& r : report.over) {
      if (r.record == 1 && r.fit.line == "Line 1" && !r.fit.into.empty()) v.checkFit.insert(r.fit.card);
    }
    openUnattended(demo_.dir(), false);
    FORMS.ClearRecord();
    FOR.Name = c.form;
    FORMS.GetByKey();
    GLO.FormName = FOR.Name;
    GLO.FormType = FOR.Type;
    GLO.RightShift = FOR.RightShift;
    GLO.DownShift = FOR.DownShift;
    const Decimal2 right = FOR.RightShift, down = FOR.DownShift;
    VERSES.ClearRecord();
    MCD.Code = c.verse;
    VERSES.GetByKey();
    OBITDATA.ClearRecord();
    OBI.Name = c.name;
    OBITDATA.GetByKey();
    v.warning = runFitWarning();
    entry::FitCheck fit;
    fit.loadFonts();
    fit.setForm(c.form, type, right, down);
    const entry::LineFit f = fit.cardLine(OBI, 0);
    v.live = !f.into.empty();
    v.liveLine = entry::FitCheck::describe(f, fit.unit());
    const FitFonts fonts = fitFontsOfFile();
    closeAllFiles();
    const PreviewModel m = preview(type, fonts, right, down);
    PreviewReport shown;
    addToReport(m, shown);
    v.previewStatus = shown.problems() ? 1 : 0;
    for (const std::string& l : m.fit) {
      const std::size_t of = l.find("runs into the photo box of ");
      if (of == std::string::npos || l.find(" record 1, ") == std::string::npos ||
          l.find("\"" + std::string(kTopLine) + "\"") == std::string::npos) {
        continue;
      }
      const std::size_t from = of + std::string_view("runs into the photo box of ").size();
      v.preview.insert(l.substr(from, l.find(" (move", from) - from));
    }
    return v;
  }

  std::string copies_, page_, verse_, setup_;
};

TEST_F(PhotoBoxMeasure, EveryCheckNamesTheCardsWhereTheTopLineMeetsThePhotoBox) {
  const char type = 'C';
  setLine(0, kTopLine);
  // Where the top line's ink stands on every card, from the run without a box.
  openUnattended(demo_.dir(), false);
  FORMS.ClearRecord();
  FOR.Name = choice(type).form;
  FORMS.GetByKey();
  const Decimal2 right = FOR.RightShift, down = FOR.DownShift;
  const FitFonts fonts = fitFontsOfFile();
  closeAllFiles();
  std::map<std::string, Box> inkOf;
  {
    const PreviewModel m = preview(type, fonts, right, down);
    ASSERT_FALSE(m.list.sheets.empty());
    const Sheet& sheet = m.list.sheets[0];
    for (const GlyphRun& r : sheet.runs) {
      if (!r.hasInk() || r.text.rfind(kTopLine, 0) != 0) continue;
      const InkPlace at = placeInk(sheet, r, &m.overlays[0]);
      ASSERT_NE(at.card, nullptr);
      inkOf[at.card->name] = at.ink;
    }
  }
  ASSERT_EQ(inkOf.size(), 8u) << "the top line on each small card";
  const std::vector<DotBox> cards = pageCards(type);
  ASSERT_EQ(cards.size(), 8u);
  const std::vector<std::string> cardNames = {"upper card 1", "upper card 2", "upper card 3", "upper card 4",
                                              "lower card 1", "lower card 2", "lower card 3", "lower card 4"};

  // A box from each card's top down to `bottom` dots (1/600 inch) on the sheet on the row of
  // `card`, across the middle of the card, typed in millimetres (finer than a dot).
  auto boxTo = [&](std::size_t card, int bottom) {
    PictureBox box;
    box.unit = BoxUnit::Millimetres;
    box.left = Decimal2::fromHundredths(635);
    box.width = Decimal2::fromHundredths(5080);
    const int height = bottom - cards[card].y - static_cast<int>(std::lround(down.hundredths() * 1.0));
    for (std::int64_t h = height * 2540 / 600 - 5; h < height * 2540 / 600 + 6; ++h) {
      box.height = Decimal2::fromHundredths(h);
      if (boxDots(box).height == height) break;
    }
    EXPECT_EQ(boxesOnSheet(type, box, right, down)[card].y + boxDots(box).height, bottom);
    return box;
  };

  struct Case {
    const char* what;
    std::size_t card;  // the row of this card
    int dots;          // the box's bottom against the ink's top, in dots of 1/600 inch
  };
  const std::vector<Case> cases = {
      {"clear of the upper row", 1, -2}, {"touching the upper row", 1, 0}, {"into the upper row", 1, 1},
      {"clear of the lower row", 5, -2}, {"touching the lower row", 5, 0}, {"into the lower row", 5, 1},
  };
  for (const Case& c : cases) {
    const int inkTop = static_cast<int>(std::floor(2 * inkOf.at(cardNames[c.card]).y));
    const PictureBox box = boxTo(c.card, inkTop + c.dots);
    {
      PictureBoxTable t;
      FormPictures p;
      p.photo = box;
      t.set(choice(type).form, p);
      std::string error;
      ASSERT_TRUE(savePictureBoxes(t, error)) << error;
    }
    // The cards where the box's bottom (on its row) lies below the top of the line's ink.
    std::set<std::string> meets;
    const std::vector<DotBox> placed = boxesOnSheet(type, box, right, down);
    for (std::size_t i = 0; i < 8; ++i) {
      if ((placed[i].y + placed[i].height) / 2.0 > inkOf.at(cardNames[i]).y) meets.insert(cardNames[i]);
    }
    const BoxVerdicts v = judgeBox(type);
    const std::string what = std::string(c.what) + " (" + v.liveLine + ", warning \"" + v.warning + "\")";
    EXPECT_EQ(meets.count(cardNames[c.card]), c.dots > 0 ? 1u : 0u) << what;
    EXPECT_EQ(v.checkFit, meets) << what;
    EXPECT_EQ(v.preview, meets) << what;
    EXPECT_EQ(v.live, !meets.empty()) << what;
    EXPECT_EQ(v.previewStatus, meets.empty() ? 0 : 1) << what;
    if (meets.empty()) {
      EXPECT_EQ(v.warning.find("Photo"), std::string::npos) << what;
    } else {
      EXPECT_EQ(v.checkFitInto, 1u) << what;
      EXPECT_EQ(v.warning, "1 Line Runs Into The Photo Box: Line 1") << what;
    }
  }
}

}  // namespace
}  // namespace talvorin::preview
