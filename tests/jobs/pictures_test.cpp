// The pictures of a page job: the form's boxes as stored, and the photo printed into its box on
// every card of every form type, read back by the PCL interpreter after the job file was
// rewritten as text lines, as the printer would get it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "jobs/page_jobs.hpp"
#include "jobs/picture_boxes.hpp"
#include "layout/doccvt.hpp"
#include "pcl/pcl_interpreter.hpp"
#include "job_test_data.hpp"

namespace talvorin {
namespace {

using testing::addPerson;
using testing::JobInstall;

PictureBox inches(int left, int top, int width, int height, PictureFit fit = PictureFit::Fill) {
  return {Decimal2::fromHundredths(left), Decimal2::fromHundredths(top), Decimal2::fromHundredths(width),
          Decimal2::fromHundredths(height), BoxUnit::Inches, fit, {}};
}

struct ParseCase {
  const char* name;
  std::string text;
  const char* problem;  // nullptr: parses
};

TEST(PictureBoxFile, ReadsWhatItWritesAndNamesTheLineOfAFault) {
  PictureBoxTable table;
  FormPictures a;
  a.photo = inches(25, 40, 200, 250);
  PictureBox art = inches(0, 0, 425, 550, PictureFit::Fit);
  art.unit = BoxUnit::Millimetres;
  art.file = "\\VELDRANE\\ART\\CROSS.PGM";
  a.artwork = art;
  table.set("Memorial Folder - Two Cards Per Sheet   ", a);
  FormPictures b;
  b.photo = inches(10, 10, 80, 100, PictureFit::Fit);
  table.set("Prayer Cards - Eight Per Sheet", b);
  const PictureBoxTable again = parsePictureBoxes(formatPictureBoxes(table));
  EXPECT_EQ(again.problem, "");
  EXPECT_EQ(again.of("Memorial Folder - Two Cards Per Sheet"), a);
  EXPECT_EQ(again.of("Prayer Cards - Eight Per Sheet"), b);
  EXPECT_TRUE(again.of("Name Insert Only").empty());

  for (const ParseCase& c : std::vector<ParseCase>{
           {"comment and blank", "# note\n\nF\tphoto\t0.1\t0.1\t1\t1\tin\tfill\r\n", nullptr},
           {"too few fields", "F\tphoto\t0.1\t0.1\t1\t1\tin\n", "PICBOXES.TXT line 1: expected 8 or 9 fields separated by tabs, found 7."},
           {"not a number", "#\nF\tphoto\tx\t0\t1\t1\tin\tfill\n", "PICBOXES.TXT line 2: 'x' is not a number."},
           {"unit", "F\tphoto\t0\t0\t1\t1\tcm\tfill\n", "PICBOXES.TXT line 1: the unit 'cm' is neither in nor mm."},
           {"fit word", "F\tphoto\t0\t0\t1\t1\tin\tstretch\n", "PICBOXES.TXT line 1: 'stretch' is neither fill nor fit."},
           {"no size", "F\tphoto\t0\t0\t0\t1\tin\tfill\n", "PICBOXES.TXT line 1: a box needs a width and a height above 0."},
           {"off its card", "F\tphoto\t-0.5\t0\t1\t1\tin\tfill\n",
            "PICBOXES.TXT line 1: a box starts at or right of and below its card's top left corner."},
           {"artwork without file", "F\tartwork\t0\t0\t1\t1\tin\tfit\n", "PICBOXES.TXT line 1: an artwork box needs its picture file."},
           {"photo twice", "F\tphoto\t0\t0\t1\t1\tin\tfit\nF\tphoto\t0\t0\t1\t1\tmm\tfit\n",
            "PICBOXES.TXT line 2: the photo box of 'F' is given a second time."},
       }) {
    const PictureBoxTable t = parsePictureBoxes(c.text);
    EXPECT_EQ(t.problem, c.problem ? c.problem : "") << c.name;
    if (c.problem) {
      EXPECT_TRUE(t.entries.empty()) << c.name;
    }
  }
}

TEST(PictureBoxFile, MillimetresAndInchesGiveTheSameDots) {
  PictureBox mm = inches(0, 0, 0, 0);
  mm.unit = BoxUnit::Millimetres;
  mm.left = Decimal2::fromHundredths(2540);
  mm.width = Decimal2::fromHundredths(5080);
  mm.height = Decimal2::fromHundredths(6350);
  EXPECT_EQ(boxDots(mm), (DotBox{600, 0, 1200, 1500}));
  EXPECT_EQ(boxDots(inches(100, 0, 200, 250)), (DotBox{600, 0, 1200, 1500}));
}

// A photo: a ramp from black at the left to white at the right, darker towards the bottom, so
// both a misplaced and a mistoned picture show.
GreyImage ramp(int w, int h) {
  GreyImage g;
  g.width = w;
  g.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      g.pixels.push_back(static_cast<std::uint8_t>(std::clamp(255 * x / (w - 1) - 60 * y / (h - 1), 0, 255)));
  return g;
}

GreyImage solid(int w, int h, std::uint8_t v) {
  GreyImage g;
  g.width = w;
  g.height = h;
  g.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), v);
  return g;
}

// The installation of a run of the form type with a photo box on the form and `photo` as the
// person's photo.
struct PictureRun {
  JobInstall in;
  const char* form = "Test Form";

  void givePhoto(const GreyImage& photo) {
    setPhotoSource([photo](std::string_view name) -> std::optional<GreyImage> {
      if (name == "Jane Doe") return photo;
      return std::nullopt;
    });
  }
  ~PictureRun() { setPhotoSource({}); }

  void setBox(const PictureBox& box) {
    PictureBoxTable t;
    FormPictures p;
    p.photo = box;
    t.set(form, p);
    std::string error;
    ASSERT_TRUE(savePictureBoxes(t, error)) << error;
  }

  // The page job as the printer gets it: generated, then rewritten as text lines.
  std::string run(char formType, int right = 0, int down = 0) {
    const std::int32_t chosen = addPerson("Jane Doe");
    GLO.FormType = std::string(1, formType);
    GLO.FormName = form;
    GLO.Quantity = "1";
    GLO.Name = "Jane Doe";
    GLO.JobKind = 1;
    GLO.RightShift = Decimal2::fromHundredths(right);
    GLO.DownShift = Decimal2::fromHundredths(down);
    OBITDATA.GetByNumber(chosen);
    runPage(formType);
    DOCCVT("\\VELDRANE\\DATA\\PCLPRINT.TXT", [] { return 4242; });
    return in.pageJob();
  }

  static void runPage(char formType) {
    switch (pageFormFor(formType)) {
      case PageForm::TwoCards: PRINT_FILE(); break;
      case PageForm::UpperCard: PRINT_FILE_A(); break;
      case PageForm::LowerCard: PRINT_FILE_F(); break;
      case PageForm::NameOnly: PRINT_FILE_E(); break;
      case PageForm::MultiUp: FILE_B(); break;
    }
  }
};

// The paper extent of a raster's ink, in dots of 1/600 inch.
DotBox inkExtent(const preview::Sheet& sheet, const preview::RasterImage& r) {
  int x0 = r.width, y0 = r.height, x1 = -1, y1 = -1;
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      if (r.grey[static_cast<std::size_t>(y * r.width + x)] == 255) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  const int step = 600 / r.resolution;
  const int ox = static_cast<int>(std::lround(2 * (sheet.originX() + r.x)));
  const int oy = static_cast<int>(std::lround(2 * (sheet.originY() + r.y)));
  return {ox + x0 * step, oy + y0 * step, (x1 - x0 + 1) * step, (y1 - y0 + 1) * step};
}

class PhotoOnEveryForm : public ::testing::TestWithParam<char> {};

TEST_P(PhotoOnEveryForm, LandsInItsBoxOnEveryCardWithinOneDot) {
  const char type = GetParam();
  PictureRun run;
  const PictureBox box = inches(15, 30, 80, 100);
  run.setBox(box);
  run.givePhoto(solid(120, 150, 0));
  // An odd alignment puts the boxes between the printer's 300-dpi positions.
  const std::string job = run.run(type, 35, -17);
  const preview::DisplayList list = preview::interpretPcl(job, {});
  ASSERT_FALSE(list.sheets.empty());
  const preview::Sheet& sheet = list.sheets.front();
  const std::vector<DotBox> want = boxesOnSheet(type, box, Decimal2::fromHundredths(35), Decimal2::fromHundredths(-17));
  ASSERT_EQ(sheet.rasters.size(), want.size());
  // A box that starts left of the logical page (the first column of the multi-up stock) prints
  // from the page's edge on, where it stands: the part left of it is not sent.
  const int pageLeft = static_cast<int>(std::lround(2 * sheet.originX()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    const DotBox got = inkExtent(sheet, sheet.rasters[i]);
    EXPECT_LE(std::abs(got.x - std::max(want[i].x, pageLeft)), 1) << "card " << i;
    EXPECT_LE(std::abs(got.y - want[i].y), 1) << "card " << i;
    EXPECT_LE(std::abs(got.x + got.width - want[i].x - want[i].width), 1) << "card " << i;
    EXPECT_LE(std::abs(got.y + got.height - want[i].y - want[i].height), 1) << "card " << i;
  }
  for (const auto& w : list.warnings) ADD_FAILURE() << w.text;
}

INSTANTIATE_TEST_SUITE_P(FormTypes, PhotoOnEveryForm, ::testing::Values('A', 'B', 'C', 'D', 'F', 'E'));

// A box is measured from its card's own corner, so it stands at the same place on every card of
// the sheet: one stock card further on every card, also on a card whose edge lies outside what
// the printer can ink (the first column of the multi-up stock, the top of the upper cards).
TEST(PhotoOnEveryForm, StandsAtTheSamePlaceOnEveryCard) {
  const PictureBox box = inches(10, 20, 80, 100);
  const DotBox d = boxDots(box);
  {
    const std::vector<DotBox> b = boxesOnSheet('C', box, Decimal2::fromHundredths(400), Decimal2::fromHundredths(100));
    ASSERT_EQ(b.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(b[i].x - b[i % 4 == 0 ? i : i - 1].x, i % 4 == 0 ? 0 : 1500) << "card " << i;
      EXPECT_EQ(b[i].y - b[i % 4].y, i < 4 ? 0 : 2500) << "card " << i;
      EXPECT_EQ(b[i].width, d.width);
    }
  }
  {
    const std::vector<DotBox> b = boxesOnSheet('A', box, Decimal2(), Decimal2());
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].x, b[0].x);
    EXPECT_EQ(b[1].y - b[0].y, 3300);
    // The upper card is the upper half of the sheet, from the paper's top edge.
    EXPECT_EQ(b[0].y, d.y);
  }
}

TEST(PhotoOnEveryForm, ABoxPastItsCardIsRefused) {
  struct Case {
    char type;
    PictureBox box;
    const char* why;  // empty: fits
  };
  PictureBox mm = inches(0, 0, 6400, 2000);
  mm.unit = BoxUnit::Millimetres;
  for (const Case& c : std::vector<Case>{
           {'C', inches(10, 10, 200, 200), ""},
           {'C', inches(0, 0, 250, 100), ""},
           {'C', inches(200, 10, 200, 200), "The box reaches past its card's right edge: the card is 2.50 x 4.17 in"},
           {'C', inches(10, 300, 100, 200), "The box reaches past its card's bottom edge: the card is 2.50 x 4.17 in"},
           {'C', mm, "The box reaches past its card's right edge: the card is 63.5 x 105.8 mm"},
           {'A', inches(100, 100, 300, 400), ""},
           {'A', inches(100, 100, 400, 400), "The box reaches past its card's right edge: the card is 4.25 x 5.50 in"},
       }) {
    EXPECT_EQ(boxPastCard(c.type, c.box), c.why) << c.type << " " << describeBox(c.box);
  }
}

// Mean grey of each 0.1-inch cell of the printed picture against the photo's (the photo has as
// many pixels as its box has dots, so each cell of the one is a cell of the other).
TEST(PhotoTone, EveryTenthOfAnInchFollowsThePhoto) {
  PictureRun run;
  run.setBox(inches(20, 20, 100, 120));
  const GreyImage photo = ramp(600, 720);
  run.givePhoto(photo);
  const preview::DisplayList list = preview::interpretPcl(run.run('B'), {});
  ASSERT_EQ(list.sheets.front().rasters.size(), 1u);
  const preview::RasterImage& r = list.sheets.front().rasters.front();
  ASSERT_EQ(r.resolution, 600);
  // The lead-in dots (a box between two 300-dpi positions) are white and not part of the photo.
  const int lx = r.width - photo.width, ly = r.height - photo.height;
  ASSERT_GE(lx, 0);
  ASSERT_GE(ly, 0);
  double worst = 0;
  for (int cy = 0; cy + 60 <= photo.height; cy += 60) {
    for (int cx = 0; cx + 60 <= photo.width; cx += 60) {
      double src = 0, ink = 0;
      for (int y = cy; y < cy + 60; ++y) {
        for (int x = cx; x < cx + 60; ++x) {
          src += pixelAt(photo, x, y);
          ink += r.grey[static_cast<std::size_t>((y + ly) * r.width + x + lx)];
        }
      }
      worst = std::max(worst, std::abs(src - ink) / (3600 * 255.0));
    }
  }
  EXPECT_LE(worst, 0.15);
}

TEST(PhotoTone, AColourPrinterGetsTheGreyAsRgbAtItsBox) {
  PictureRun run;
  run.in.writeMap("LPT1=offline colour\n");
  SYSTEM.GetByNumber(1);
  SYS.PrinterPort = 1;
  SYSTEM.PutRecord();
  const PictureBox box = inches(20, 20, 50, 60);
  run.setBox(box);
  const GreyImage photo = ramp(300, 360);
  run.givePhoto(photo);
  const preview::DisplayList list = preview::interpretPcl(run.run('B'), {});
  const preview::Sheet& sheet = list.sheets.front();
  ASSERT_EQ(sheet.rasters.size(), 1u);
  const preview::RasterImage& r = sheet.rasters.front();
  EXPECT_TRUE(r.colour);
  const DotBox want = boxesOnSheet('B', box, {}, {}).front();
  const int lx = r.width - photo.width, ly = r.height - photo.height;
  EXPECT_EQ(static_cast<int>(std::lround(2 * (sheet.originX() + r.x))) + lx, want.x);
  EXPECT_EQ(static_cast<int>(std::lround(2 * (sheet.originY() + r.y))) + ly, want.y);
  for (int y = 0; y < photo.height; y += 7) {
    for (int x = 0; x < photo.width; x += 5) {
      const int shown = r.grey[static_cast<std::size_t>((y + ly) * r.width + x + lx)];
      EXPECT_LE(std::abs(shown - pixelAt(photo, x, y)), 1) << x << ", " << y;
    }
  }
  for (const auto& w : list.warnings) ADD_FAILURE() << w.text;
}

TEST(PhotoJob, WithoutAPhotoOrABoxTheJobIsTheTemplatesAlone) {
  std::string plain;
  {
    PictureRun run;
    plain = run.run('A');
  }
  {
    // A box but no photo for the person.
    PictureRun run;
    run.setBox(inches(20, 20, 100, 120));
    EXPECT_EQ(run.run('A'), plain);
  }
  {
    // A photo but no box on the form.
    PictureRun run;
    run.givePhoto(solid(10, 10, 0));
    EXPECT_EQ(run.run('A'), plain);
  }
  {
    // With both, the job is the same bytes with the pictures added after the page set-up.
    PictureRun run;
    run.setBox(inches(20, 20, 100, 120));
    run.givePhoto(ramp(60, 72));
    const std::string job = run.run('A');
    const std::size_t start = job.find("\x1b&l0O\x1b*t300R") + 12;
    const std::size_t end = job.rfind("\x1b*t300R");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::string without = job;
    without.erase(start, end + 7 - start);
    EXPECT_EQ(without, plain);
  }
}

}  // namespace
}  // namespace talvorin
