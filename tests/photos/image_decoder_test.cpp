#include "photos/image_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/image_files.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

using testing::JpegOptions;
using testing::makeJpeg;
using testing::makePng;
using testing::PngKind;
using testing::PngOptions;
using testing::RawPicture;
using testing::uniformPicture;

constexpr ImageTarget kKeepSize{};

double meanGrey(const GreyImage& image) {
  double sum = 0;
  for (std::uint8_t v : image.pixels) sum += v;
  return image.pixels.empty() ? -1 : sum / static_cast<double>(image.pixels.size());
}

// The mean of a square of the picture, as a fraction of its width and height.
double meanOf(const GreyImage& image, double x0, double y0, double x1, double y1) {
  double sum = 0;
  int n = 0;
  for (int y = static_cast<int>(y0 * image.height); y < static_cast<int>(y1 * image.height); ++y) {
    for (int x = static_cast<int>(x0 * image.width); x < static_cast<int>(x1 * image.width); ++x) {
      sum += pixelAt(image, x, y);
      ++n;
    }
  }
  return n == 0 ? -1 : sum / n;
}

// Every kind of file a person may bring comes out as the grey of its colour: colours by their
// luminance, transparency over white paper, palettes and 16-bit samples as their values.
struct ToneCase {
  const char* name;
  std::string file;
  double grey;
};

TEST(ImageDecoder, EveryKindOfFileGivesTheGreyOfItsColour) {
  const RawPicture midGrey = uniformPicture(24, 16, {128});
  const std::vector<ToneCase> cases = {
      {"grey JPEG", makeJpeg(midGrey), 128},
      {"RGB JPEG, grey", makeJpeg(uniformPicture(24, 16, {128, 128, 128})), 128},
      // Pure red has 0.2126 of white's luminance, which sRGB encodes as 127.
      {"RGB JPEG, red", makeJpeg(uniformPicture(24, 16, {255, 0, 0})), 127},
      {"progressive JPEG", makeJpeg(midGrey, JpegOptions().progressively()), 128},
      {"grey PNG", makePng(midGrey), 128},
      {"RGB PNG, blue", makePng(uniformPicture(24, 16, {0, 0, 255}), PngOptions().of(PngKind::Rgb)), 76},
      {"palette PNG", makePng(midGrey, PngOptions().of(PngKind::Palette)), 128},
      {"16-bit grey PNG", makePng(midGrey, PngOptions().of(PngKind::Grey16)), 128},
      {"16-bit RGB PNG", makePng(uniformPicture(24, 16, {128, 128, 128}), PngOptions().of(PngKind::Rgb16)), 128},
      {"1-bit PNG", makePng(uniformPicture(24, 16, {0}), PngOptions().of(PngKind::Grey1)), 0},
      {"interlaced PNG", makePng(midGrey, PngOptions().interlace()), 128},
      // Black at half opacity over white: half of white's light, encoded 188.
      {"grey and alpha PNG", makePng(uniformPicture(24, 16, {0, 128}), PngOptions().of(PngKind::GreyAlpha)), 188},
      {"transparent RGBA PNG", makePng(uniformPicture(24, 16, {0, 0, 0, 0}), PngOptions().of(PngKind::RgbAlpha)),
       255},
      // 128 in a profile of linear light is half of white's light, which is 188 in sRGB.
      {"JPEG with a linear profile",
       makeJpeg(uniformPicture(24, 16, {128, 128, 128}), JpegOptions().withProfile(testing::linearRgbProfile())), 188},
      {"PNG with a linear profile",
       makePng(uniformPicture(24, 16, {128, 128, 128}),
               PngOptions().of(PngKind::Rgb).withProfile(testing::linearRgbProfile())),
       188},
  };
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GreyImage image = decodeImage(c.file, kKeepSize);
    ASSERT_TRUE(isWellFormed(image));
    EXPECT_EQ(image.width, 24);
    EXPECT_EQ(image.height, 16);
    EXPECT_NEAR(meanGrey(image), c.grey, 2.5);
  }
}

// A file that is no good is refused with a sentence saying why, whatever went wrong with it.
struct BadCase {
  const char* name;
  std::string file;
  std::string says;
};

// A copy of a file with the 16-bit big-endian value at `at` set to `value`.
std::string patched16(std::string file, std::size_t at, unsigned value) {
  file[at] = static_cast<char>(value >> 8);
  file[at + 1] = static_cast<char>(value & 0xFF);
  return file;
}

// A JPEG whose frame header claims width x height (nothing else of it changed).
std::string jpegClaiming(unsigned width, unsigned height) {
  std::string file = makeJpeg(uniformPicture(16, 16, {90}));
  const std::size_t sof = file.find("\xFF\xC0");
  return patched16(patched16(file, sof + 5, height), sof + 7, width);
}

// A PNG whose header chunk claims width x height, its checksum made right again.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string file = makePng(uniformPicture(16, 16, {90}));
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  put32(16, width);
  put32(20, height);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 12; i < 12 + 4 + 13; ++i) {
    crc ^= static_cast<unsigned char>(file[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put32(29, crc ^ 0xFFFFFFFFu);
  return file;
}

TEST(ImageDecoder, RefusesWhatItCannotUseWithAReason) {
  const std::string jpeg = makeJpeg(testing::markedPicture(64, 48, 16));
  const std::string png = makePng(testing::markedPicture(64, 48, 16));
  std::string flipped = png;
  flipped[png.size() / 2] = static_cast<char>(flipped[png.size() / 2] ^ 0x55);
  const std::vector<BadCase> cases = {
      {"empty", "", "not a JPEG or PNG"},
      {"text", "Rosa Delgado, 1931-2026\n", "not a JPEG or PNG"},
      {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), "cut short or damaged"},
      {"JPEG header only", jpeg.substr(0, 200), "cut short or damaged"},
      {"PNG cut in half", png.substr(0, png.size() / 2), "cut short or damaged"},
      {"PNG signature only", png.substr(0, 8), "cut short or damaged"},
      {"PNG with damaged data", flipped, "cut short or damaged"},
      {"CMYK JPEG", makeJpeg(uniformPicture(16, 16, {0, 0, 0, 40})), "CMYK"},
      {"JPEG of 30000 x 30000", jpegClaiming(30000, 30000), "30000 x 30000 pixels"},
      {"JPEG of 24000 x 12000", jpegClaiming(24000, 12000), "more than can be used"},
      {"PNG of 30000 x 30000", pngClaiming(30000, 30000), "30000 x 30000 pixels"},
      {"PNG of 2^31 x 1", pngClaiming(0x7FFFFFFF, 1), "cut short or damaged"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeImage(c.file, keptPhotoTarget());
      ADD_FAILURE() << "decoded";
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(ImageDecoder, AFileNamedIsReadOnlyWhenItIsAPlainFileAndItsNameIsInTheMessage) {
  testing::TempDir dir;
  testing::TempDir::write(dir.at("cut.jpg"), makeJpeg(uniformPicture(32, 32, {10})).substr(0, 300));
  try {
    decodeImageFile(dir.at("cut.jpg"), kKeepSize);
    ADD_FAILURE() << "decoded";
  } catch (const ImageError& e) {
    EXPECT_NE(std::string(e.what()).find("cut.jpg: The JPEG cannot be read"), std::string::npos) << e.what();
  }
  EXPECT_THROW(decodeImageFile(dir.root().string(), kKeepSize), ImageError);
  EXPECT_THROW(decodeImageFile(dir.at("missing.png"), kKeepSize), ImageError);
}

// The eight EXIF orientations turn the picture upright: the black square at the top left of
// the stored pixels ends where the camera's top left was.
struct OrientationCase {
  int orientation;
  int width, height;       // of the upright picture
  double squareX, squareY; // where the square's centre lands, as fractions
};

TEST(ImageDecoder, TheExifOrientationTurnsThePictureUpright) {
  const RawPicture stored = testing::markedPicture(40, 20, 10);
  const std::vector<OrientationCase> cases = {
      {1, 40, 20, 0.125, 0.25}, {2, 40, 20, 0.875, 0.25}, {3, 40, 20, 0.875, 0.75}, {4, 40, 20, 0.125, 0.75},
      {5, 20, 40, 0.25, 0.125}, {6, 20, 40, 0.75, 0.125}, {7, 20, 40, 0.75, 0.875}, {8, 20, 40, 0.25, 0.875},
  };
  for (const OrientationCase& c : cases) {
    for (const bool jpeg : {false, true}) {
      SCOPED_TRACE(std::string(jpeg ? "JPEG" : "PNG") + ", orientation " + std::to_string(c.orientation));
      const std::string file = jpeg ? makeJpeg(stored, JpegOptions().turned(c.orientation))
                                    : makePng(stored, PngOptions().turned(c.orientation));
      const GreyImage image = decodeImage(file, kKeepSize);
      ASSERT_EQ(image.width, c.width);
      ASSERT_EQ(image.height, c.height);
      const int x = static_cast<int>(c.squareX * c.width), y = static_cast<int>(c.squareY * c.height);
      EXPECT_LT(pixelAt(image, x, y), 40);
      EXPECT_NEAR(meanGrey(image), 255.0 * 7 / 8, 6.0);
    }
  }
}

TEST(ImageDecoder, DamagedOrForeignExifBlocksLeaveThePictureAsStored) {
  std::string pointsOutside = testing::exifTiff(6);
  pointsOutside[4] = static_cast<char>(0xF0);
  std::string wrongType = testing::exifTiff(6);
  wrongType[12] = 4;  // LONG instead of SHORT
  const std::vector<std::pair<std::string, int>> cases = {
      {testing::exifTiff(6), 6},
      {testing::exifTiff(8, true), 8},
      {testing::exifTiff(9), 1},
      {testing::exifTiff(0), 1},
      {testing::exifTiff(6).substr(0, 20), 1},
      {pointsOutside, 1},
      {wrongType, 1},
      {"XX" + testing::exifTiff(6).substr(2), 1},
      {"", 1},
  };
  for (const auto& [tiff, expected] : cases) {
    EXPECT_EQ(exifOrientation(tiff), expected) << "block of " << tiff.size() << " bytes";
  }
}

// A camera's picture is kept at the size the largest box needs, covering it either way round,
// and never made larger than it is.
TEST(ImageDecoder, PicturesAreScaledDownToCoverTheTargetAndNeverUp) {
  struct SizeCase {
    int width, height;
    ImageTarget target;
    int outWidth, outHeight;
  };
  const std::vector<SizeCase> cases = {
      {800, 600, {200, 100}, 200, 150},   // the long side decides
      {600, 800, {200, 100}, 150, 200},   // either way round
      {1000, 200, {200, 100}, 500, 100},  // a narrow picture: the short side decides
      {150, 90, {200, 100}, 150, 90},     // smaller than the target: kept as it is
      {800, 600, {}, 800, 600},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    for (const bool jpeg : {false, true}) {
      const RawPicture picture = uniformPicture(c.width, c.height, {100});
      const GreyImage image = decodeImage(jpeg ? makeJpeg(picture) : makePng(picture), c.target);
      EXPECT_EQ(image.width, c.outWidth);
      EXPECT_EQ(image.height, c.outHeight);
      EXPECT_NEAR(meanGrey(image), 100, 1.5);
    }
  }
  EXPECT_EQ(keptPhotoTarget().longSide, 2100);
  EXPECT_EQ(keptPhotoTarget().shortSide, 1500);
}

// Reducing a fine black and white pattern must give the grey of its light, not of its values
// (a filter in sRGB values would give 128) nor the moire of dropped pixels.
TEST(ImageDecoder, ReductionAveragesLightAndKeepsEdgesWhereTheyWere) {
  GreyImage stripes{400, 300, std::vector<std::uint8_t>(400 * 300)};
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) stripes.pixels[static_cast<std::size_t>(y) * 400 + x] = x % 2 == 0 ? 0 : 255;
  }
  const GreyImage reduced = resampleGrey(stripes, 100, 75);
  EXPECT_NEAR(meanOf(reduced, 0.1, 0.1, 0.9, 0.9), 188, 3);
  for (std::uint8_t v : reduced.pixels) ASSERT_NEAR(v, 188, 12);

  const GreyImage marked = decodeImage(makePng(testing::markedPicture(400, 400, 200)), ImageTarget{100, 100});
  ASSERT_EQ(marked.width, 100);
  EXPECT_LT(meanOf(marked, 0.0, 0.0, 0.45, 0.45), 3);
  EXPECT_GT(meanOf(marked, 0.55, 0.55, 1.0, 1.0), 252);
  EXPECT_GT(meanOf(marked, 0.55, 0.0, 1.0, 0.45), 252);
}

TEST(ImageDecoder, AKeptPhotoComesBackExactly) {
  GreyImage image{37, 23, {}};
  for (int i = 0; i < 37 * 23; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 7 % 256));
  const GreyImage back = decodeImage(encodeGreyPng(image), kKeepSize);
  EXPECT_EQ(back.width, image.width);
  EXPECT_EQ(back.height, image.height);
  EXPECT_EQ(back.pixels, image.pixels);
  EXPECT_THROW(encodeGreyPng(GreyImage{}), ImageError);
}

}  // namespace
}  // namespace talvorin
