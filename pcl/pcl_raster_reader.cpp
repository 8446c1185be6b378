#include "pcl/pcl_raster_reader.hpp"

#include <algorithm>
#include <cmath>

namespace talvorin::preview {

namespace {

bool validResolution(int dpi) {
  return dpi == 75 || dpi == 100 || dpi == 150 || dpi == 200 || dpi == 300 || dpi == 600;
}

// Unpacks one row of `mode` from `data` into `row` (which holds the seed row for mode 3).
// False for a mode the interpreter does not know.
bool decodeRow(int mode, std::string_view data, std::vector<std::uint8_t>& row) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
  switch (mode) {
    case 0:
      row.assign(data.begin(), data.end());
      return true;
    case 1:
      row.clear();
      for (std::size_t i = 0; i + 1 < data.size(); i += 2) row.insert(row.end(), byte(i) + 1u, byte(i + 1));
      return true;
    case 2: {
      row.clear();
      std::size_t i = 0;
      while (i < data.size()) {
        const auto c = static_cast<std::int8_t>(byte(i++));
        if (c >= 0) {
          const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(c) + 1, data.size() - i);
          for (std::size_t k = 0; k < n; ++k) row.push_back(byte(i + k));
          i += n;
        } else if (c != -128 && i < data.size()) {
          row.insert(row.end(), static_cast<std::size_t>(1 - c), byte(i++));
        }
      }
      return true;
    }
    case 3: {
      // Each command byte: the number of bytes to replace less one (3 bits) and the offset from
      // the byte after the last one replaced (5 bits, 31 continued by further offset bytes).
      std::size_t at = 0, i = 0;
      while (i < data.size()) {
        const std::uint8_t command = byte(i++);
        const std::size_t count = (command >> 5) + 1u;
        std::size_t offset = command & 31u;
        if (offset == 31) {
          while (i < data.size()) {
            const std::uint8_t more = byte(i++);
            offset += more;
            if (more != 255) break;
          }
        }
        at += offset;
        for (std::size_t k = 0; k < count && i < data.size(); ++k, ++at) {
          if (at >= row.size()) row.resize(at + 1, 0);
          row[at] = byte(i++);
        }
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool RasterReader::handles(unsigned char param, unsigned char group, unsigned char final) {
  if (param != '*') return false;
  switch (group) {
    case 't': return final == 'R';
    case 'r': return final == 'S' || final == 'T' || final == 'A' || final == 'B' || final == 'C' || final == 'U' || final == 'F';
    case 'b': return final == 'M' || final == 'Y' || final == 'W';
    case 'v': return final == 'W';
    default: return false;
  }
}

RasterReader::Taken RasterReader::take(unsigned char, unsigned char group, unsigned char final, double value,
                                       std::string_view after) {
  Taken t;
  const int whole = static_cast<int>(std::clamp(value, -1e9, 1e9));
  const auto dataOf = [&] {
    const auto n = static_cast<std::size_t>(std::max(0.0, value));
    if (n > after.size()) t.warning = "raster data of " + std::to_string(n) + " bytes cut off at the end of the file";
    t.dataBytes = std::min(n, after.size());
    return after.substr(0, t.dataBytes);
  };
  // A row or a vertical move before any start starts the picture at the left edge.
  const auto implicitStart = [&] {
    if (image_) return;
    t.started = true;
    startAtCursor_ = false;
    wantStart_ = true;
  };
  if (group == 't') {
    if (validResolution(whole)) {
      if (!image_) dpi_ = whole;
    } else {
      t.warning = "raster resolution " + std::to_string(whole) + " dpi unknown; " + std::to_string(dpi_) + " dpi kept";
    }
  } else if (group == 'r') {
    switch (final) {
      case 'S': if (!image_) sourceWidth_ = std::max(0, whole); break;
      case 'T': if (!image_) sourceHeight_ = std::max(0, whole); break;
      case 'A':
        if (!image_) {
          t.started = true;
          startAtCursor_ = whole == 1;
          wantStart_ = true;
        }
        break;
      case 'B':
      case 'C':
        t.ended = image_.has_value();
        // The second end command also sets the compression mode back to none.
        if (final == 'C') mode_ = 0;
        break;
      case 'U':
        colour_ = false;
        if (whole != 1) t.warning = "simple colour palette " + std::to_string(whole) + " drawn as black and white";
        break;
      default: break;  // presentation: the raster follows the page's orientation
    }
  } else if (group == 'b') {
    switch (final) {
      case 'M':
        mode_ = whole;
        if (whole < 0 || whole > 3) {
          t.warning = "raster compression mode " + std::to_string(whole) + " not shown; its rows are skipped";
        }
        break;
      case 'Y':
        implicitStart();
        for (int k = 0; k < std::clamp(whole, 0, 100000); ++k) rows_.emplace_back();
        seed_.clear();
        break;
      case 'W': {
        const std::string_view data = dataOf();
        implicitStart();
        if (mode_ == 3) scratch_ = seed_;
        if (decodeRow(mode_, data, scratch_)) {
          seed_ = scratch_;
          rows_.push_back(scratch_);
        }
        break;
      }
      default: break;
    }
  } else if (group == 'v') {
    const std::string_view data = dataOf();
    const auto byte = [&](std::size_t i) { return i < data.size() ? static_cast<std::uint8_t>(data[i]) : 0; };
    // Colour space RGB (0), direct by pixel (3), 8 bits for each primary.
    colour_ = data.size() >= 6 && byte(0) == 0 && byte(1) == 3 && byte(3) == 8 && byte(4) == 8 && byte(5) == 8;
    if (!colour_) {
      t.warning = "image data configuration other than 24-bit RGB direct by pixel; its raster is drawn as black and white";
    }
  }
  return t;
}

void RasterReader::start(std::size_t part, std::size_t offset, double x, double y) {
  if (image_ || !wantStart_) return;
  wantStart_ = false;
  RasterImage r;
  r.part = part;
  r.offset = offset;
  r.x = startAtCursor_ ? x : 0;
  r.y = y;
  r.resolution = dpi_;
  r.colour = colour_;
  image_ = std::move(r);
  rows_.clear();
  seed_.clear();
}

std::optional<RasterImage> RasterReader::finish() {
  if (!image_) return std::nullopt;
  RasterImage r = std::move(*image_);
  image_.reset();
  std::vector<std::vector<std::uint8_t>> rows = std::move(rows_);
  rows_.clear();
  const bool rgb = r.colour;
  std::size_t widest = 0;
  for (const auto& row : rows) widest = std::max(widest, row.size());
  r.width = sourceWidth_ > 0 ? sourceWidth_ : static_cast<int>(rgb ? widest / 3 : widest * 8);
  r.height = static_cast<int>(rows.size());
  if (sourceHeight_ > 0) r.height = std::min(r.height, sourceHeight_);
  if (r.width <= 0 || r.height <= 0) {
    r.width = r.height = 0;
    return r;
  }
  const auto w = static_cast<std::size_t>(r.width);
  r.grey.assign(w * static_cast<std::size_t>(r.height), 255);
  if (rgb) r.rgb.assign(w * static_cast<std::size_t>(r.height) * 3, 255);
  for (int y = 0; y < r.height; ++y) {
    const auto& row = rows[static_cast<std::size_t>(y)];
    std::uint8_t* grey = r.grey.data() + static_cast<std::size_t>(y) * w;
    if (rgb) {
      // A row shorter than the raster is filled with zero bytes, black in RGB; a row left out by
      // a vertical move prints nothing.
      if (row.empty()) continue;
      std::uint8_t* out = r.rgb.data() + static_cast<std::size_t>(y) * w * 3;
      for (std::size_t x = 0; x < w; ++x) {
        for (std::size_t c = 0; c < 3; ++c) out[3 * x + c] = 3 * x + c < row.size() ? row[3 * x + c] : 0;
        grey[x] = static_cast<std::uint8_t>((299 * out[3 * x] + 587 * out[3 * x + 1] + 114 * out[3 * x + 2] + 500) / 1000);
      }
    } else {
      for (std::size_t x = 0; x < w && x / 8 < row.size(); ++x) {
        if ((row[x / 8] >> (7 - x % 8)) & 1) grey[x] = 0;
      }
    }
  }
  return r;
}

}  // namespace talvorin::preview
