#pragma once
// Pictures as PCL raster graphics: a grey picture resampled into a box of printer dots ("fill"
// crops it to the box, "fit" shows it whole on white), screened on the host to one bit per dot
// for a monochrome printer, or sent as 24-bit RGB for a colour printer that halftones itself,
// and written as the raster commands that put it at a cursor position.
//
// The job files are rewritten as text lines after they are made (line ends become CR LF,
// blanks before a line end are dropped), so the raster bytes written here never hold a CR or an
// LF, and the raster always ends with a command letter: the rewrite keeps them byte for byte.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace talvorin {

// A grey picture seen from outside: 0 black, 255 white, rows top to bottom, no padding.
struct GreyView {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;
};

enum class PictureFit {
  Fill,  // scaled to cover the whole box, the overflow cut off evenly on both sides
  Fit,   // scaled to lie wholly inside the box, centred, white around it
};

// The picture resampled to width x height dots (a triangle filter widened when shrinking, so
// no detail aliases into moire). Empty when either size is not positive or the view is empty.
std::vector<std::uint8_t> resampleToBox(const GreyView& picture, int width, int height, PictureFit fit);

// The printer's dot gain: how much darker toner prints a mid grey than the share of dots set.
// The screen takes it out, so the printed tone follows the picture's.
struct DotGain {
  double midtone = 0.06;  // extra coverage at 50 % (0 = none)
};
// The ink share (0 = white, 255 = solid) to screen for each grey value so that, printed with
// that gain, the coverage matches 255 - grey.
std::vector<std::uint8_t> toneCurve(DotGain gain);

// One bit per dot, rows of (width + 7) / 8 bytes, the leftmost dot in the high bit, 1 = ink.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;
  std::size_t rowBytes() const { return (static_cast<std::size_t>(width) + 7) / 8; }
  bool ink(int x, int y) const {
    return (bits[static_cast<std::size_t>(y) * rowBytes() + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1;
  }
};

// The side of the screen's cell in dots: a 45-degree clustered-dot screen of two dots per cell
// (106 lines per inch at 600 dpi, 53 at 300), 64 thresholds, so 65 tones.
inline constexpr int kScreenCell = 8;

// Screens grey dots (0 black .. 255 white, width x height) through the tone curve with the
// clustered-dot screen, the cells counted from the bitmap's own corner.
Bitmap screenGrey(std::span<const std::uint8_t> grey, int width, int height,
                  std::span<const std::uint8_t> curve);

// Where the printer's cursor goes for a picture whose top left corner is at (x600, y600) in
// dots of 1/600 inch of the logical page: the cursor moves in dots of 1/300 inch, so a 600-dpi
// picture on an odd dot starts one dot before, behind a white lead-in column or row. A 300-dpi
// picture takes the nearest 300-dpi dot.
struct RasterPlace {
  int x300 = 0, y300 = 0;
  int leadX = 0, leadY = 0;  // white dots in front of the picture, at its resolution
};
RasterPlace rasterPlace(int x600, int y600, int resolution);

// The raster commands of one screened picture at (x600, y600) (see rasterPlace), at
// `resolution` dots per inch (300 or 600). Rows are packed (TIFF packbits), white rows skipped
// by a vertical move; a byte that would read as a CR or an LF gets its last dot flipped. The
// raster resolution is put back to 300 dpi after it, as the page set-up leaves it.
std::string pclMonoRaster(const Bitmap& bitmap, int x600, int y600, int resolution);

// The same picture for a colour printer: configure image data for 24-bit RGB direct by pixel,
// grey sent as equal red, green and blue (a value that would read as a CR or an LF is sent one
// step off), packbits rows; the simple black-and-white palette is put back after it, so the
// text after it prints black as before.
std::string pclColourRaster(std::span<const std::uint8_t> grey, int width, int height, int x600,
                            int y600, int resolution);

// TIFF packbits (raster compression mode 2) of one row, never writing a CR or an LF as a count
// byte. Data bytes are copied as they are.
void packBits(std::span<const std::uint8_t> row, std::string& out);

}  // namespace talvorin
