// The fit of a run worked out a few records at a time, as the set-up screen does between keys for
// a person of many records: it gives the report the whole walk gives, however the slices fall and
// whatever the screen reads between them, and leaves the person's file where it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/paths.hpp"
#include "jobs/run_fit.hpp"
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
  const FitReport whole = fitOfRun(fitFontsOfFile(), true);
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
    RunFitWork work(fitFontsOfFile(), true, true);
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
    ASSERT_EQ(work.records().size(), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(work.records()[16].second.Line3.str(), std::string(50, 'W'));
  }
}

}  // namespace
}  // namespace talvorin::preview
