#pragma once
// What a PCL 5 printer makes of raster graphics: the resolution, the start at the cursor or the
// left edge, the rows in compression modes 0 (none), 1 (run length), 2 (TIFF packbits) and 3
// (delta row), vertical moves, the end; and for a PCL 5c colour printer the configure image
// data command for 24-bit RGB direct by pixel and the simple palettes. The interpreter hands it
// the raster commands and takes the finished pictures.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcl/pcl_interpreter.hpp"

namespace talvorin::preview {

class RasterReader {
 public:
  // Whether ESC param group ... final is a raster graphics command.
  static bool handles(unsigned char param, unsigned char group, unsigned char final);

  struct Taken {
    std::size_t dataBytes = 0;  // bytes after the command that were its data
    bool started = false;       // a picture starts here, at the cursor: call start()
    bool ended = false;         // the picture ended: take it with finish()
    std::string warning;        // something not shown, or empty
  };
  // Takes one raster command with its value; `after` is the stream from the byte after it (the
  // command's data, for the data commands).
  Taken take(unsigned char param, unsigned char group, unsigned char final, double value, std::string_view after);

  // Starts a picture with the cursor at (x, y) of the logical page (y as rules are placed; x is
  // taken only by a start at the cursor): the interpreter calls it when take() says so.
  void start(std::size_t part, std::size_t offset, double x, double y);
  bool active() const { return image_.has_value(); }
  // The picture received, if one was started (rows unpacked into dots); none afterwards.
  std::optional<RasterImage> finish();
  // Back to the printer's defaults (a reset).
  void reset() { *this = RasterReader{}; }

 private:
  int dpi_ = 75;
  int mode_ = 0;
  int sourceWidth_ = 0, sourceHeight_ = 0;  // 0: not set
  bool colour_ = false;
  bool wantStart_ = false;
  bool startAtCursor_ = false;
  std::optional<RasterImage> image_;
  std::vector<std::vector<std::uint8_t>> rows_;
  std::vector<std::uint8_t> seed_, scratch_;
};

}  // namespace talvorin::preview
