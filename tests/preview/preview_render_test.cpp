#include "preview/preview_render.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcl/pcl_interpreter.hpp"
#include "printer/pcl_raster.hpp"
#include "support/temp_install.hpp"

namespace talvorin::preview {
namespace {

using talvorin::Bitmap;
using talvorin::DotGain;
using talvorin::pclColourRaster;
using talvorin::pclMonoRaster;
using talvorin::screenGrey;
using talvorin::toneCurve;

constexpr std::string_view kTimes = "\x1b(8U\x1b(s1p12v0s0b4101T";
constexpr std::string_view kHelveticaBold = "\x1b(8U\x1b(s1p12v0s3b16602T";

// Gives every character the same advance, so that cursor positions can be worked out by hand in
// the tests.
PclFont font(int number, std::string_view select, std::int16_t advance) {
  PclFont f;
  f.number = number;
  f.select = std::string(select);
  f.advance.fill(advance);
  return f;
}

// Joins the escape at run time, so the text after it may begin with a hex digit without being read
// as part of \x1b.
std::string esc(std::string_view rest) { return "\x1b" + std::string(rest); }

// A text placed at (x, y) in the Times font, as LAYOUT places it but for the orientation.
std::string placed(int x, int y, const std::string& text) {
  return std::string(kTimes) + esc("*p" + std::to_string(x) + "x" + std::to_string(y) + "Y") + text + esc("(3@");
}

// A box left at -1 means that no ink was found; otherwise all four edges are inclusive.
struct InkBox {
  int left = -1, right = -1, top = -1, bottom = -1;  // pixel columns and rows holding ink
};

// The dark pixels' bounding box inside a window of the image.
InkBox inkIn(const GrayImage& image, int x0, int y0, int x1, int y1) {
  InkBox b;
  // The window's far edges are exclusive, and clamping lets it reach past the image.
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
      if (image.at(x, y) < 128) continue;
      // The -1 start is below every column, so the minimum needs its own test for "nothing yet";
      // the maximum does not.
      if (b.left < 0 || x < b.left) b.left = x;
      if (x > b.right) b.right = x;
      if (b.top < 0 || y < b.top) b.top = y;
      if (y > b.bottom) b.bottom = y;
    }
  }
  return b;
}

// Each line's ink starts where the job puts it: within one dot of its x, standing on its y.
TEST(PreviewRender, InkOfPlacedLinesStartsAtTheJobsPosition) {
  const std::vector<PclFont> fonts{font(4, kTimes, 30), font(6, kHelveticaBold, 40)};
  struct Line {
    std::string name;
    std::string job;
    int x, y;  // logical page dots the job gives the first character
  };
  // In the last case two spaces of 30 dots each move x from 300 to 360, and the relative move
  // brings it to 340 and y from 1000 to 1100.
  const std::vector<Line> lines = {
      {"absolute, Times", esc("&l0O") + std::string(kTimes) + esc("*p600x400YHIH") + esc("(3@"), 600, 400},
      {"absolute, Helvetica bold", std::string(kHelveticaBold) + esc("*p1200x2000YATE") + esc("(3@"), 1200, 2000},
      {"after a relative move", std::string(kTimes) + esc("*p300x1000Y") + "  " + esc("*p-20x+100YHH"), 300 + 60 - 20, 1100},
  };
  Renderer renderer;
  ASSERT_EQ(renderer.faceProblem(), "");
  for (const Line& l : lines) {
    const DisplayList list = interpretPcl(l.job, fonts);
    ASSERT_EQ(list.sheets.size(), 1u) << l.name;
    const Sheet& sheet = list.sheets[0];
    const GrayImage image = renderer.rasterInk(sheet, 300);
    const int px = sheet.originX() + l.x;
    const int py = sheet.originY() + l.y;
    // The window begins 40 pixels left of the expected x, so ink placed too far left is measured
    // instead of cut off.
    const InkBox ink = inkIn(image, px - 40, py - 120, px + 400, py + 40);
    ASSERT_GE(ink.left, 0) << l.name << ": no ink";
    EXPECT_LE(std::abs(ink.left - px), 1) << l.name;
    // The letters used have side bearings under one dot at 12 points and stand on the
    // baseline: the last inked row is the one just above it.
    EXPECT_LE(std::abs(ink.bottom + 1 - py), 1) << l.name;
  }
}

// The preview shows a picture's ink where the printer puts it, as dark as the printer prints it:
// the mean ink of every 0.1 in cell of the drawn sheet against the interpreted raster's, for a
// screened 600-dpi picture and a colour one.
TEST(PreviewRender, PicturesInkAsTheInterpreterReadsThem) {
  constexpr int w = 300, h = 240;  // 0.5 x 0.4 in at 600 dpi
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(255 * x / (w - 1));
  const Bitmap bits = screenGrey(grey, w, h, toneCurve(DotGain{0}));
  Renderer renderer;
  for (const std::string& job : {pclMonoRaster(bits, 1201, 900, 600), pclColourRaster(grey, w, h, 1200, 901, 600)}) {
    const DisplayList list = interpretPcl(job, {});
    ASSERT_EQ(list.sheets.front().rasters.size(), 1u);
    const Sheet& sheet = list.sheets.front();
    const RasterImage& r = sheet.rasters.front();
    const GrayImage image = renderer.rasterInk(sheet, 300);
    const int px = sheet.originX() + static_cast<int>(r.x), py = sheet.originY() + static_cast<int>(r.y);
    for (int cy = 0; cy + 60 <= r.height; cy += 60) {
      for (int cx = 0; cx + 60 <= r.width; cx += 60) {
        double printed = 0, drawn = 0;
        for (int y = cy; y < cy + 60; ++y)
          for (int x = cx; x < cx + 60; ++x) printed += 255 - r.grey[static_cast<std::size_t>(y * r.width + x)];
        for (int y = cy / 2; y < (cy + 60) / 2; ++y)
          for (int x = cx / 2; x < (cx + 60) / 2; ++x) drawn += image.at(px + x, py + y);
        EXPECT_NEAR(drawn / 900, printed / 3600, 255 * 0.05) << (r.colour ? "colour" : "mono") << " cell " << cx << ", " << cy;
      }
    }
  }
}

TEST(PreviewRender, RulesAreDrawnWithTheirExactSize) {
  const std::string job = esc("*p1283x1377Y") + esc("*c1110a1b0P") + esc("*p75x0Y") + esc("*c1a1350b0P");
  const DisplayList list = interpretPcl(job, {});
  Renderer renderer;
  const GrayImage image = renderer.rasterInk(list.sheets.at(0), 300);
  const int ox = list.sheets[0].originX();
  const int oy = list.sheets[0].originY();
  // Starting at column 1200 keeps the vertical rule at 75 out of this box; the second window stops
  // at 200 to keep this rule out.
  const InkBox horizontal = inkIn(image, ox + 1200, oy + 1300, image.width, oy + 1450);
  EXPECT_EQ(horizontal.left, ox + 1283);
  // Edges are inclusive: 1110 dots from 1283 end at 2392.
  EXPECT_EQ(horizontal.right, ox + 1283 + 1110 - 1);
  EXPECT_EQ(horizontal.top, oy + 1377);
  EXPECT_EQ(horizontal.bottom, oy + 1377);
  const InkBox vertical = inkIn(image, 0, 0, ox + 200, image.height);
  EXPECT_EQ(vertical.left, ox + 75);
  EXPECT_EQ(vertical.right, ox + 75);
  EXPECT_EQ(vertical.top, oy);
  EXPECT_EQ(vertical.bottom, oy + 1350 - 1);
}

TEST(PreviewRender, FacesFollowTheSelection) {
  struct Case {
    std::string select;
    std::string file;
    bool matched;
    bool estimate;
  };
  // A resident face is drawn from the file whose widths it has; one without such a file from
  // the nearest face, marked an estimate; an unknown typeface from the plain face.
  const std::vector<Case> cases = {
      {"\x1b(s1p12v0s0b16901T", "LiberationSerif-Regular", true, false},
      {"\x1b(s1p18v1s3b16901T", "LiberationSerif-BoldItalic", true, false},
      {"\x1b(s1p12v0s3b16602T", "LiberationSans-Bold", true, false},
      {"\x1b(s0p10h0s0b4099T", "LiberationMono-Regular", true, false},
      {"\x1b(s1p12v0s0b25093T", "NimbusRoman-Regular", true, false},
      {"\x1b(s1p12v0s0b4101T", "NimbusRoman-Regular", true, true},
      {"\x1b(s1p18v1s0b4101T", "NimbusRoman-Italic", true, true},
      {"\x1b(s1p12v1s3b4148T", "NimbusSans-BoldItalic", true, true},
      {"\x1b(s1p12v0s0b5T", "NimbusRoman-Regular", true, false},
      {"\x1b(s1p12v0s0b4299T", "NimbusSans-Regular", false, false},
  };
  for (const Case& c : cases) {
    const FaceChoice f = chooseFace(parseSelection(c.select));
    EXPECT_EQ(f.file, c.file) << c.select.substr(1);
    EXPECT_EQ(f.matched, c.matched) << c.select.substr(1);
    EXPECT_EQ(f.estimate, c.estimate) << c.select.substr(1);
  }
}

// A picture drawn band by band is the picture drawn whole, pixel for pixel (so byte for byte
// from the same encoder), whatever the band's height: text, rules, a picture and the overlay's
// frames and notes lying across the bands' seams, in portrait and landscape.
TEST(PreviewRender, PicturesDrawnInBandsEqualThePictureDrawnWhole) {
  constexpr int w = 120, h = 90;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w * h));
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 7 % 256);
  const std::string picture = pclMonoRaster(screenGrey(grey, w, h, toneCurve(DotGain{0})), 400, 500, 600);
  std::string lines;
  for (int y = 40; y < 2400; y += 97) lines += placed(100 + y % 300, y, "Across the seam of the bands " + std::to_string(y));
  const std::string rules = esc("*p200x" "630Y") + esc("*c1500a3b0P") + esc("*p900x640Y") + esc("*c4a900b0P");
  const std::vector<PclFont> fonts{font(4, kTimes, 30)};
  testing::TempDir dir;
  for (const std::string& orientation : {esc("&l0O"), esc("&l1O")}) {
    const DisplayList list = interpretPcl(orientation + picture + rules + lines, fonts);
    ASSERT_EQ(list.sheets.size(), 1u);
    Overlay overlay;
    overlay.cards = {{"upper card", Box{300, 100, 1200, 1500}}};
    overlay.printable = Box{50, 50, 2000, 2400};
    for (int i = 0; i < 150; ++i) {
      overlay.problems.push_back(Box{640.0 + i, 250.0 + 23 * i, 700, 60});
      overlay.notes.push_back("sheet 1, note " + std::to_string(i) + " in the margin, \u00c9gl\u00e9 qjy");
    }
    for (const int dpi : {100, 150}) {
      Renderer renderer;
      renderer.setBandRows(1 << 20);
      renderer.writePng(list.sheets[0], overlay, dpi, (dir.root() / "whole.png").string());
      const std::string whole = testing::TempDir::read(dir.root() / "whole.png");
      for (const int rows : {1, 7, 128}) {
        renderer.setBandRows(rows);
        renderer.writePng(list.sheets[0], overlay, dpi, (dir.root() / "bands.png").string());
        EXPECT_TRUE(testing::TempDir::read(dir.root() / "bands.png") == whole)
            << "bands of " << rows << " rows at " << dpi << " dpi, " << (orientation == esc("&l0O") ? "portrait" : "landscape");
      }
    }
  }
}

}  // namespace
}  // namespace talvorin::preview
