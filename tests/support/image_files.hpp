#pragma once
// Image files made in the tests: JPEGs and PNGs of chosen pixels, colour types, orientations
// and colour profiles, so each case of the decoder builds exactly the file it needs.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace talvorin::testing {

// Pixels of a picture to be written: `channels` samples a pixel, row-major.
struct RawPicture {
  int width = 0, height = 0, channels = 1;
  std::vector<std::uint8_t> samples;
};

// A picture of one colour (channels = colour.size()).
RawPicture uniformPicture(int width, int height, const std::vector<std::uint8_t>& colour);
// A grey picture, white but for a black square of `block` pixels at its top left.
RawPicture markedPicture(int width, int height, int block);

struct JpegOptions {
  int quality = 95;
  int orientation = 0;      // an EXIF block with this orientation when 1 to 8
  std::string iccProfile;   // embedded when not empty
  bool progressive = false;

  JpegOptions& at(int q) { quality = q; return *this; }
  JpegOptions& turned(int o) { orientation = o; return *this; }
  JpegOptions& withProfile(std::string p) { iccProfile = std::move(p); return *this; }
  JpegOptions& progressively() { progressive = true; return *this; }
};
// Channels 1 (grey), 3 (RGB) or 4 (CMYK).
std::string makeJpeg(const RawPicture& picture, const JpegOptions& options = {});

enum class PngKind { Grey, GreyAlpha, Rgb, RgbAlpha, Palette, Grey16, Rgb16, Grey1 };
struct PngOptions {
  PngKind kind = PngKind::Grey;
  bool interlaced = false;
  int orientation = 0;      // an eXIf chunk with this orientation when 1 to 8
  std::string iccProfile;

  PngOptions& of(PngKind k) { kind = k; return *this; }
  PngOptions& interlace() { interlaced = true; return *this; }
  PngOptions& turned(int o) { orientation = o; return *this; }
  PngOptions& withProfile(std::string p) { iccProfile = std::move(p); return *this; }
};
// The picture's samples are taken as the kind's channels (a palette picture: grey values, each
// its own palette entry; 16-bit kinds: each sample repeated in both bytes; 1-bit: below 128 black).
std::string makePng(const RawPicture& picture, const PngOptions& options = {});

// An RGB colour profile with sRGB's primaries and a linear tone curve (gamma 1).
std::string linearRgbProfile();

// The TIFF structure of an EXIF block holding only an orientation.
std::string exifTiff(int orientation, bool bigEndian = false);

}  // namespace talvorin::testing
