// The fit of a run worked out a few records at a time, as the set-up screen does between keys for
// a person of many records: it gives the report the whole walk gives, however the slices fall and
// whatever the screen reads between them, and leaves the person's file where it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "jobs/form_cards.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/run_fit.hpp"
#include "layout/layout.hpp"
#include "printrun/preview_print.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/demo_install.hpp"

namespace talvorin::preview {
namespace {

constexpr const char* kMany = "Agnes M. Aabel";
constexpr int kRecords = 40;

class RunFitSlices : public ::testing::Test {
 protected:
  void SetUp() override {
    openUnattended(demo_.dir(), false);
    // A person of many records, two of them with a line too long for the card, and the other
    // persons of the demo around her in the key order.
    for (int i = 1; i <= kRecords; ++i) {
      OBITDATA.ClearRecord();
      OBI.Name = kMany;
      OBI.NameFont = 4;
      OBI.Line3 = "Born May " + std::to_string(i) + ", 1952";
      OBI.Line3Font = 4;
      if (i == 17 || i == 33) OBI.Line3 = std::string(50, 'W');
      OBITDATA.AddRecord();
    }
    FORMS.ClearRecord();
    FOR.Name = demo_.picks.formOfType.at('C');
    FORMS.GetByKey();
    GLO.FormType = FOR.Type;
    GLO.RightShift = FOR.RightShift;
    GLO.DownShift = FOR.DownShift;
    VERSES.ClearRecord();
    MCD.Code = demo_.picks.verse;
    VERSES.GetByKey();
  }
  void TearDown() override { closeAllFiles(); }

  testing::DemoInstall demo_;
};

TEST_F(RunFitSlices, GiveTheWholeWalksReportWhateverIsReadBetweenThem) {
  OBITDATA.ClearRecord();
  OBI.Name = kMany;
  RunFitWork all(fitFontsOfFile(), true);
  ASSERT_TRUE(all.step(kRecords + 1));
  const FitReport whole = all.report();
  const std::uint64_t wholeDigest = all.recordsDigest();
  ASSERT_EQ(whole.records, static_cast<std::size_t>(kRecords));
  ASSERT_EQ(whole.pastCard, 2u) << "Line 3 of two records";

  for (const std::size_t slice : {std::size_t{1}, std::size_t{7}, std::size_t{kRecords}}) {
    SCOPED_TRACE("slices of " + std::to_string(slice));
    // The screen has the demo person current and a list reading on from her.
    OBITDATA.ClearRecord();
    OBI.Name = demo_.picks.person;
    OBITDATA.GetByKey();
    const std::int32_t current = OBITDATA.RecordNumber();
    OBITDATA.ClearRecord();
    OBI.Name = kMany;
    RunFitWork work(fitFontsOfFile(), true);
    OBITDATA.ClearRecord();
    OBI.Name = demo_.picks.person;
    OBITDATA.GetByKey();
    std::size_t steps = 0;
    while (!work.step(slice)) {
      ++steps;
      EXPECT_EQ(OBITDATA.RecordNumber(), current) << "each slice puts the file back";
      EXPECT_EQ(OBI.Name.str(), demo_.picks.person);
      // Between slices the screen reads elsewhere: the walk goes on from its own record.
      OBITDATA.NextRecord();
      OBITDATA.ClearRecord();
      OBI.Name = demo_.picks.person;
      OBITDATA.GetByKey();
    }
    EXPECT_EQ(steps, kRecords / slice) << "a slice measures no more records than asked";
    const FitReport& sliced = work.report();
    EXPECT_EQ(sliced.records, whole.records);
    EXPECT_EQ(sliced.lines, whole.lines);
    EXPECT_EQ(sliced.pastCard, whole.pastCard);
    EXPECT_EQ(sliced.over.size(), whole.over.size());
    EXPECT_EQ(sliced.sheets, whole.sheets);
    EXPECT_EQ(sliced.intended, whole.intended);
    EXPECT_EQ(warningOf(sliced), warningOf(whole));
    EXPECT_EQ(work.recordsDigest(), wholeDigest) << "the records measured are the whole walk's";
  }

  // Kept for the warning only, the report names the first line that does not fit and counts
  // the others.
  OBITDATA.ClearRecord();
  OBI.Name = kMany;
  RunFitWork warning(fitFontsOfFile(), true, false);
  ASSERT_TRUE(warning.step(kRecords + 1));
  EXPECT_EQ(warning.report().pastCard, whole.pastCard);
  ASSERT_EQ(warning.report().over.size(), 1u);
  EXPECT_EQ(warning.report().firstOver(), whole.firstOver());
  EXPECT_EQ(warningOf(warning.report()), warningOf(whole));
}

// The run's stream is judged block by block as the records are measured; what it says of the
// paper (extra sheets and where each ends, texts cut at the page's edge, bytes that do not print)
// is what the whole page job, held and interpreted at once, says: the same record lines, bytes
// and line numbers, however deep in the run the problem lies.
TEST_F(RunFitSlices, NameTheProblemsOnPaperAsTheWholeJobDoes) {
  const auto setRecord = [](int nth, const std::function<void()>& change) {
    OBITDATA.ClearRecord();
    OBI.Name = kMany;
    OBITDATA.PositionByKey();
    for (int i = 0; i < nth; ++i) OBITDATA.NextRecord();
    change();
    OBITDATA.PutRecord();
  };
  // A form feed ejects a sheet mid-run, a wide line reaches past the page, a byte without a glyph.
  setRecord(3, [] { OBI.Body[2] = "before\fafter"; });
  setRecord(26, [] {
    OBI.Line1 = std::string(50, 'W');
    OBI.Line1Font = 4;
  });
  setRecord(38, [] { OBI.Body[5] = "Zo\x7f Lindqvist"; });
  const auto place = [](Decimal2 across, Decimal2 down, std::uint8_t font, std::string_view text, char justify) {
    return layoutDetail(across, down, font, text, justify).placed;
  };
  for (const char type : {'A', 'B', 'C', 'F'}) {
    SCOPED_TRACE(std::string("form type ") + type);
    FORMS.ClearRecord();
    FOR.Name = demo_.picks.formOfType.at(type);
    FORMS.GetByKey();
    GLO.FormType = FOR.Type;
    GLO.FormName = FOR.Name;
    GLO.RightShift = FOR.RightShift;
    GLO.DownShift = FOR.DownShift;
    // The whole page job, placed as a run places it.
    std::string page, block;
    OBITDATA.ClearRecord();
    OBI.Name = kMany;
    OBITDATA.PositionByKey();
    for (OBITDATA.NextRecord(); LastErrorCode() == FileError::None && OBI.Name.trimmed() == kMany; OBITDATA.NextRecord()) {
      buildPageBlock(pageFormFor(type), OBI, +place, block);
      page += block;
    }
    const FitFonts fonts = fitFontsOfFile();
    std::string setup;
    std::vector<JobPart> parts = runParts("", page, "", setup);
    parts[kPagePart].name = "the page job";
    parts[kVersePart].name = "the verse job";
    const DisplayList list = interpretPcl(parts, fonts.printer, SheetDetail::EndsAndProblems);
    const RecordLineNames names(type, kMany, "");
    const std::vector<std::string> paper =
        paperProblems(list, parts, intendedSheets(type, page), [&](std::size_t part, std::size_t offset) {
          return names.at(parts, kPagePart, kVersePart, part, offset);
        });
    ASSERT_FALSE(paper.empty());

    OBITDATA.ClearRecord();
    OBI.Name = kMany;
    const FitReport fit = fitOfRun(fonts, false);
    EXPECT_EQ(fit.sheets, list.sheetCount);
    EXPECT_EQ(fit.intended, intendedSheets(type, page));
    ASSERT_GE(fit.lines.size(), paper.size());
    EXPECT_EQ(std::vector<std::string>(fit.lines.end() - static_cast<std::ptrdiff_t>(paper.size()), fit.lines.end()), paper);
  }
}

}  // namespace
}  // namespace talvorin::preview
