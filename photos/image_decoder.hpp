#pragma once
// The decoder of the image files people bring for a person's photo (JPEG and PNG) and of the
// photos as they are kept: every picture comes out upright (its EXIF orientation applied), grey
// in sRGB, and no larger than it has to be.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "photos/grey_image.hpp"

namespace talvorin {

// The largest photo box a form may have and the resolution photos print at: a kept photo has at
// least the pixels such a box needs, so printing never scales one up.
inline constexpr double kPhotoBoxMostWidthInches = 2.5;
inline constexpr double kPhotoBoxMostHeightInches = 3.5;
inline constexpr int kPhotoPrintDpi = 600;

// Limits on what is read: a larger file, or a picture of more pixels or a longer side, is
// refused before any pixel is decoded.
inline constexpr std::size_t kImageFileMostBytes = 64u << 20;
inline constexpr std::int64_t kImageMostPixels = 120'000'000;
inline constexpr int kImageMostSide = 25'000;

// What the decoder throws: one sentence saying what is wrong with the picture and what to do.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The size a picture is scaled down to, keeping its proportions and never scaling up: the
// smallest that covers a box of longSide x shortSide pixels whichever way round the box stands.
// A target of 0 x 0 keeps the picture's own size.
struct ImageTarget {
  int longSide = 0;
  int shortSide = 0;
};

// The target of a kept photo: the largest photo box at the print resolution.
ImageTarget keptPhotoTarget();

// The size a picture of width x height comes to for `target` (before its orientation is applied).
void targetSize(int width, int height, const ImageTarget& target, int& outWidth, int& outHeight);

// Decodes the bytes of a JPEG or PNG file: upright, grey, scaled for `target` with a Lanczos
// filter in linear light. Refuses, with ImageError, a file that is not such a picture, is cut
// short or damaged, is too large, or holds colours it cannot turn into grey (CMYK).
GreyImage decodeImage(std::string_view bytes, const ImageTarget& target);

// Reads the file at the host path (a regular file up to kImageFileMostBytes) and decodes it;
// the message of an ImageError names the file.
GreyImage decodeImageFile(const std::string& hostPath, const ImageTarget& target);

// A grey picture as a grey PNG (how photos are kept), and back.
std::string encodeGreyPng(const GreyImage& image);

// Scales a grey picture to width x height with a Lanczos-3 filter in linear light.
GreyImage resampleGrey(const GreyImage& image, int width, int height);

// The picture turned by an EXIF orientation (1 to 8; any other value leaves it as it is).
GreyImage applyOrientation(const GreyImage& image, int orientation);

// The orientation in an EXIF block (the TIFF structure, without the "Exif\0\0" before it):
// 1 to 8, or 1 when it holds none or is damaged.
int exifOrientation(std::string_view tiff);

}  // namespace talvorin
