#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvorin {

// An 8-bit grey picture: 0 is black, 255 is white, the values sRGB-encoded (not linear light),
// rows top to bottom, each row left to right, no padding between rows.
struct GreyImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// Whether the sizes are positive and the pixels hold exactly width x height values.
inline bool isWellFormed(const GreyImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

// The value at column x, row y; the caller keeps both inside the picture.
inline std::uint8_t pixelAt(const GreyImage& image, int x, int y) {
  return image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)];
}

}  // namespace talvorin
