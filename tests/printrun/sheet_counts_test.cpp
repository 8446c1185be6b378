// The sheets a run puts on paper, worked out from what the job files hold, against every place
// that counts them: the interpreter's reading of the stream the kit spooled, the print log,
// `veldata preview`'s report, the fit check and the set-up screen's warning.
//
// Per copy a run of n cards prints one sheet on every form but the name insert: the page blocks
// carry no form feed, so the cards of one person print over each other on the sheet the verse's
// form feed ends (the page macro the blocks switch on is never stored, so it adds nothing). The
// name insert ends every block with a form feed: n sheets of names and one of the verse. The
// copies command stands in front of every page, so each sheet comes out as often as asked.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "jobs/form_cards.hpp"
#include "jobs/run_fit.hpp"
#include "pcl/pcl_interpreter.hpp"
#include "preview/preview_job.hpp"
#include "printrun/preview_print.hpp"
#include "setup/print_log.hpp"
#include "shell/records.hpp"
#include "support/demo_install.hpp"
#include "support/temp_install.hpp"

namespace talvorin::preview {
namespace {

using talvorin::testing::TempInstall;

constexpr int kCopies = 3;

std::size_t sheetsPerCopy(char formType, std::size_t cards) { return formType == 'D' ? cards + 1 : 1; }

// A demo installation with persons of 2, 3 and 1,000 cards beside its own.
class DemoRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    setDriveRoot(demo_.dir().string());
    FORMS.OpenShared();
    FORMS.ClearRecord(ClearMode::Lowest);
    FORMS.PositionByKey();
    while (!FORMS.AtEnd()) {
      FORMS.NextRecord();
      forms_.emplace_back(FOR.Name.str(), FOR.Type.view()[0]);
    }
    FORMS.CloseFile();
    ASSERT_GE(forms_.size(), 6u);
    // Persons of 2, 3 and 1,000 cards, each card a copy of the first demo person's.
    OBITDATA.OpenShared();
    for (const auto& [name, cards] : std::vector<std::pair<std::string, int>>{
             {"Ann Two", 2}, {"Ann Three", 3}, {"Ann Many", 1000}}) {
      for (int i = 0; i < cards; ++i) {
        OBITDATA.ClearRecord();
        OBI.Name = demo_.picks.person;
        OBITDATA.GetByKey();
        OBI.Name = name;
        OBITDATA.AddRecord();
      }
    }
    OBITDATA.CloseFile();
  }

  PrintChoice choice(const std::string& form, const std::string& name) const {
    PrintChoice c;
    c.form = form;
    c.verse = demo_.picks.verse;
    c.name = name;
    c.copies = std::to_string(kCopies);
    return c;
  }

  std::string lastSpooled() {
    char name[32];
    std::snprintf(name, sizeof name, "JOB%05zu.PCL", ++spooled_);
    return TempInstall::read(demo_.dir() / "VELDRANE" / "SPOOL" / name);
  }

  static PreviewReport preview(const std::filesystem::path& dir) {
    PreviewOptions options;
    options.dpis = {};
    options.pdf = false;
    return writePreview(dir, options);
  }

  testing::DemoInstall demo_;
  std::vector<std::pair<std::string, char>> forms_;
  std::size_t spooled_ = 0;
};

// One demo form type a test: every demo form of that letter.
class SheetCounts : public DemoRuns, public ::testing::WithParamInterface<char> {};

TEST_P(SheetCounts, EveryCountAgreesWithWhatTheJobPrints) {
  const std::vector<std::pair<std::string, std::size_t>> persons = {{demo_.picks.person, 1},
                                                                   {"Ann Two", 2},
                                                                   {"Ann Three", 3},
                                                                   {"Ann Many", 1000}};
  setDriveRoot(demo_.dir().string());
  const std::vector<PclFont> fonts = loadFonts();
  std::size_t formsOfType = 0;
  for (const auto& [form, type] : forms_) {
    if (type != GetParam()) continue;
    ++formsOfType;
    for (const auto& [person, cards] : persons) {
      const std::string what = form + ", " + std::to_string(cards) + " cards";
      const std::size_t perCopy = sheetsPerCopy(type, cards);
      const PrintChoice c = choice(form, person);
      scriptedPrint(demo_.dir(), c);

      const DisplayList sent = interpretPcl(lastSpooled(), fonts);
      EXPECT_EQ(sent.sheetCount, perCopy) << what;
      EXPECT_EQ(sent.printedSheets, perCopy * kCopies) << what;

      const std::vector<PrintLogEntry> log = readPrintLog();
      ASSERT_FALSE(log.empty()) << what;
      EXPECT_EQ(log.back().copies, kCopies) << what;
      EXPECT_EQ(log.back().sheets, static_cast<int>(perCopy) * kCopies) << what;

      const PreviewReport shown = preview(demo_.dir());
      EXPECT_EQ(shown.sheets, perCopy) << what;
      EXPECT_EQ(shown.printed, perCopy * kCopies) << what;
      EXPECT_TRUE(shown.paper.empty()) << what << ": " << ::testing::PrintToString(shown.paper);

      const FitReport fit = checkFitRecords(demo_.dir(), c);
      EXPECT_EQ(fit.records, cards) << what;
      EXPECT_EQ(fit.sheets, perCopy) << what;
      EXPECT_EQ(fit.intended, perCopy) << what;
      EXPECT_EQ(warningOf(fit), "") << what;
    }
  }
  EXPECT_GT(formsOfType, 0u) << "no demo form of type " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(DemoForms, SheetCounts, ::testing::Values('A', 'B', 'C', 'D', 'E', 'F'),
                         [](const ::testing::TestParamInfo<char>& p) { return std::string(1, p.param); });

// A picture on the name insert puts a raster in every block, and a raster ends by setting the
// resolution back to 300 as the block's set-up slot does: the form is still known from the job,
// and each block still counts once.
TEST_F(DemoRuns, APictureOnTheNameInsertCountsNoExtraBlock) {
  std::string form;
  for (const auto& [name, type] : forms_) {
    if (type == 'D') form = name;
  }
  ASSERT_FALSE(form.empty());
  const std::filesystem::path art = demo_.dir() / "VELDRANE" / "ART" / "CROSS.PGM";
  std::filesystem::create_directories(art.parent_path());
  std::string pgm = "P5 16 16 255\n";
  for (int i = 0; i < 256; ++i) pgm += static_cast<char>((i / 16 + i % 16) % 2 ? 0 : 200);
  TempInstall::write(art, pgm);
  TempInstall::write(demo_.data() / "PICBOXES.TXT",
                     form + "\tartwork\t0.1\t0.1\t1\t1\tin\tfit\t\\VELDRANE\\ART\\CROSS.PGM\n");

  const PrintChoice c = choice(form, "Ann Three");
  scriptedPrint(demo_.dir(), c);
  const std::string page = TempInstall::read(demo_.data() / "PCLPRINT.TXT");
  ASSERT_NE(page.find("\x1b*rC"), std::string::npos) << "no picture in the job";
  EXPECT_EQ(setupSlots(page), 3u);

  const PreviewReport shown = preview(demo_.dir());
  EXPECT_EQ(shown.formType, 'D');
  EXPECT_EQ(shown.sheets, 4u);
  EXPECT_TRUE(shown.paper.empty()) << ::testing::PrintToString(shown.paper);
  const FitReport fit = checkFitRecords(demo_.dir(), c);
  EXPECT_EQ(fit.sheets, 4u);
  EXPECT_EQ(fit.intended, 4u);
}

}  // namespace
}  // namespace talvorin::preview
