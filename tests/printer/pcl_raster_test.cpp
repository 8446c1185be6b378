#include "printer/pcl_raster.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using talvorin::Bitmap;
using talvorin::GreyView;
using talvorin::PictureFit;

// Unpacks TIFF packbits as a printer does.
std::vector<std::uint8_t> unpack(std::string_view packed) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < packed.size()) {
    const auto c = static_cast<std::int8_t>(packed[i++]);
    if (c >= 0) {
      for (int k = 0; k <= c && i < packed.size(); ++k) out.push_back(static_cast<std::uint8_t>(packed[i++]));
    } else if (c != -128 && i < packed.size()) {
      for (int k = 0; k < 1 - c; ++k) out.push_back(static_cast<std::uint8_t>(packed[i]));
      ++i;
    }
  }
  return out;
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (const int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// Rows chosen to meet every branch of the packer: runs at the ends, runs of exactly two, literal
// stretches whose count byte would be 10 or 13 (an LF or a CR), stretches longer than 128.
std::vector<std::vector<std::uint8_t>> awkwardRows() {
  std::vector<std::vector<std::uint8_t>> rows{
      bytes({}), bytes({7}), bytes({7, 7}), bytes({7, 7, 7}), bytes({1, 2, 2, 3}), bytes({1, 2, 2}),
  };
  for (const int n : {11, 14, 129, 140, 300}) {
    std::vector<std::uint8_t> lit;
    for (int k = 0; k < n; ++k) lit.push_back(static_cast<std::uint8_t>(k * 37 + 1));
    rows.push_back(lit);
    std::vector<std::uint8_t> run(static_cast<std::size_t>(n), 0x55);
    rows.push_back(run);
  }
  std::mt19937 random(7);
  for (int r = 0; r < 50; ++r) {
    std::vector<std::uint8_t> row;
    const int n = 1 + static_cast<int>(random() % 400);
    while (static_cast<int>(row.size()) < n) {
      const auto b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
      const int repeat = random() % 3 == 0 ? 1 + static_cast<int>(random() % 20) : 1;
      row.insert(row.end(), static_cast<std::size_t>(repeat), b);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(PackBits, UnpacksToTheRowAndNeverWritesALineEndAsACount) {
  for (const auto& row : awkwardRows()) {
    std::string packed;
    talvorin::packBits(row, packed);
    EXPECT_EQ(unpack(packed), row) << "row of " << row.size() << " bytes";
    // The only CR and LF bytes in the output are the row's own data bytes.
    std::size_t i = 0;
    while (i < packed.size()) {
      const auto c = static_cast<std::uint8_t>(packed[i]);
      ASSERT_NE(c, 0x0A) << "count byte at " << i;
      ASSERT_NE(c, 0x0D) << "count byte at " << i;
      i += c < 128 ? c + 2u : 2u;
    }
  }
}

GreyView view(const std::vector<std::uint8_t>& pixels, int w, int h) { return GreyView{w, h, pixels}; }


TEST(Resample, FlatStaysFlatAtEveryScale) {
  const std::vector<std::uint8_t> grey(37 * 23, 100);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{37, 23}, {10, 6}, {200, 124}, {1, 1}, {300, 40}}) {
    const auto out = talvorin::resampleToBox(view(grey, 37, 23), w, h, PictureFit::Fill);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(w * h));
    for (const auto b : out) ASSERT_EQ(b, 100) << w << " x " << h;
  }
}

// A picture 100 x 50 dots, black left half, white right half.
std::vector<std::uint8_t> halves() {
  std::vector<std::uint8_t> p(100 * 50, 255);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) p[static_cast<std::size_t>(y * 100 + x)] = 0;
  return p;
}

TEST(Resample, FitShowsTheWholePictureOnWhiteAndFillCutsItEvenly) {
  const auto p = halves();
  // Fit into a square: the picture is 100 x 50 scaled to 60 x 30, with 15 white rows above and
  // below.
  const auto fit = talvorin::resampleToBox(view(p, 100, 50), 60, 60, PictureFit::Fit);
  for (int y = 0; y < 60; ++y) {
    const bool margin = y < 15 || y >= 45;
    EXPECT_EQ(fit[static_cast<std::size_t>(y * 60 + 5)], margin ? 255 : 0) << "row " << y;
    EXPECT_EQ(fit[static_cast<std::size_t>(y * 60 + 55)], 255) << "row " << y;
  }
  // Fill into a square: 50 x 50 from the middle of the picture, so the edge is in the middle.
  const auto fill = talvorin::resampleToBox(view(p, 100, 50), 50, 50, PictureFit::Fill);
  for (int y = 0; y < 50; ++y) {
    EXPECT_EQ(fill[static_cast<std::size_t>(y * 50 + 23)], 0);
    EXPECT_EQ(fill[static_cast<std::size_t>(y * 50 + 26)], 255);
  }
}

TEST(Resample, RefusesEmptyInput) {
  const std::vector<std::uint8_t> p(4, 0);
  EXPECT_TRUE(talvorin::resampleToBox(view(p, 2, 2), 0, 5, PictureFit::Fit).empty());
  EXPECT_TRUE(talvorin::resampleToBox(view(p, 3, 3), 5, 5, PictureFit::Fit).empty());  // too few pixels
}

double inkShare(const Bitmap& b) {
  long n = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) n += b.ink(x, y);
  return static_cast<double>(n) / (b.width * b.height);
}

TEST(Screen, InkFollowsTheToneCurveAtEveryLevel) {
  const auto linear = talvorin::toneCurve(talvorin::DotGain{0});
  const auto curve = talvorin::toneCurve(talvorin::DotGain{});
  for (int g = 0; g <= 255; g += 15) {
    const std::vector<std::uint8_t> flat(64 * 64, static_cast<std::uint8_t>(g));
    const Bitmap plain = talvorin::screenGrey(flat, 64, 64, linear);
    EXPECT_NEAR(inkShare(plain), 1 - g / 255.0, 1.0 / 64) << "grey " << g;
    // The dot gain curve only ever lightens, and by at most the midtone gain.
    const double share = inkShare(talvorin::screenGrey(flat, 64, 64, curve));
    EXPECT_LE(share, inkShare(plain) + 1e-9) << "grey " << g;
    EXPECT_GE(share, inkShare(plain) - 0.08) << "grey " << g;
  }
  EXPECT_EQ(curve[0], 255);
  EXPECT_EQ(curve[255], 0);
}

TEST(Screen, DotsAreClusteredNotScattered) {
  // At a mid grey no inked dot stands alone: laser toner cannot hold a lone 600-dpi dot.
  const std::vector<std::uint8_t> flat(64 * 64, 128);
  const Bitmap b = talvorin::screenGrey(flat, 64, 64, talvorin::toneCurve(talvorin::DotGain{0}));
  for (int y = 1; y < 63; ++y) {
    for (int x = 1; x < 63; ++x) {
      if (!b.ink(x, y)) continue;
      EXPECT_TRUE(b.ink(x - 1, y) || b.ink(x + 1, y) || b.ink(x, y - 1) || b.ink(x, y + 1)) << x << ", " << y;
    }
  }
}

TEST(RasterPlace, SixHundredDpiLandsOnTheExactDot) {
  struct Case {
    int x600, y600, resolution;
    talvorin::RasterPlace place;
  };
  for (const Case& c : std::vector<Case>{{100, 201, 600, {50, 100, 0, 1}},
                                         {101, 200, 600, {50, 100, 1, 0}},
                                         {-3, 0, 600, {-2, 0, 1, 0}},
                                         {101, 99, 300, {51, 50, 0, 0}}}) {
    const auto p = talvorin::rasterPlace(c.x600, c.y600, c.resolution);
    EXPECT_EQ(p.x300, c.place.x300) << c.x600;
    EXPECT_EQ(p.y300, c.place.y300) << c.y600;
    EXPECT_EQ(p.leadX, c.place.leadX) << c.x600;
    EXPECT_EQ(p.leadY, c.place.leadY) << c.y600;
  }
}

// The rewrite of a job file as text lines keeps a line's bytes when they hold no CR or LF and
// the line does not end in a blank: every picture must be such bytes.
TEST(Raster, SurvivesTheRewriteAsTextLines) {
  std::mt19937 random(3);
  std::vector<std::uint8_t> grey(97 * 61);
  for (auto& g : grey) g = static_cast<std::uint8_t>(random());
  // Bytes 0x0A and 0x0D as whole bytes of dots and as grey values.
  for (int x = 0; x < 97; ++x) grey[static_cast<std::size_t>(x)] = x % 2 ? 10 : 13;
  Bitmap bits;
  bits.width = 97;
  bits.height = 61;
  bits.bits.assign(bits.rowBytes() * 61, 0);
  for (std::size_t i = 0; i < bits.bits.size(); ++i) bits.bits[i] = static_cast<std::uint8_t>(i % 3 ? 0x0A : 0x0D);
  for (const std::string& raster : {talvorin::pclMonoRaster(bits, 11, 7, 600), talvorin::pclMonoRaster(bits, 10, 8, 300),
                                    talvorin::pclColourRaster(grey, 97, 61, 11, 7, 600)}) {
    ASSERT_FALSE(raster.empty());
    EXPECT_EQ(raster.find('\r'), std::string::npos);
    EXPECT_EQ(raster.find('\n'), std::string::npos);
    EXPECT_NE(raster.back(), ' ');
    EXPECT_EQ(raster.substr(raster.size() - 7), "\x1b*t300R");
  }
}

}  // namespace
