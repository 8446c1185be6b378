#include "printer/pcl_raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace talvorin {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr bool lineEndByte(std::uint8_t b) { return b == kCr || b == kLf; }

constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;

// The source taps of each output position along one axis.
struct Axis {
  std::vector<int> first;    // first source index of each output position
  std::vector<int> count;    // taps of each output position; 0: outside the picture (white)
  std::vector<std::int32_t> weights;  // `taps` per output position, summing to kWeightOne
  int taps = 0;
};

// Output position t shows source coordinate start + (t + 0.5) / scale (in source pixels from
// the picture's edge). A triangle filter of radius 1 source pixel, or 1 / scale when shrinking.
Axis makeAxis(int outSize, int srcSize, double scale, double start) {
  Axis a;
  const double radius = std::max(1.0, 1.0 / scale);
  a.taps = static_cast<int>(std::ceil(2 * radius)) + 1;
  a.first.assign(static_cast<std::size_t>(outSize), 0);
  a.count.assign(static_cast<std::size_t>(outSize), 0);
  a.weights.assign(static_cast<std::size_t>(outSize) * static_cast<std::size_t>(a.taps), 0);
  std::vector<double> w(static_cast<std::size_t>(a.taps));
  for (int t = 0; t < outSize; ++t) {
    const double edge = start + (t + 0.5) / scale;
    if (edge < 0 || edge >= srcSize) continue;
    const double centre = edge - 0.5;
    const int lo = static_cast<int>(std::ceil(centre - radius));
    double sum = 0;
    int n = 0;
    for (int k = 0; k < a.taps; ++k) {
      const double d = std::abs(lo + k - centre) / radius;
      w[static_cast<std::size_t>(k)] = d < 1 ? 1 - d : 0;
      sum += w[static_cast<std::size_t>(k)];
      if (w[static_cast<std::size_t>(k)] > 0) n = k + 1;
    }
    if (sum <= 0) {
      w[0] = sum = 1;
      n = 1;
    }
    // Taps past the picture's edges take the edge pixel; the weights are rounded so that they
    // sum exactly to one, which keeps flat areas exactly flat.
    a.first[static_cast<std::size_t>(t)] = lo;
    a.count[static_cast<std::size_t>(t)] = n;
    std::int32_t total = 0;
    std::int32_t* out = &a.weights[static_cast<std::size_t>(t) * static_cast<std::size_t>(a.taps)];
    int largest = 0;
    for (int k = 0; k < n; ++k) {
      out[k] = static_cast<std::int32_t>(std::lround(w[static_cast<std::size_t>(k)] / sum * kWeightOne));
      total += out[k];
      if (out[k] > out[largest]) largest = k;
    }
    out[largest] += kWeightOne - total;
  }
  return a;
}

int clampIndex(int i, int size) { return std::clamp(i, 0, size - 1); }

// The 8 x 8 threshold tile of the clustered-dot screen: two dots per cell on a 45-degree
// lattice, each growing outwards from its centre, the two taking turns so they stay equal.
// Entry = the ink share (0..255) above which that dot is inked.
std::array<std::uint8_t, kScreenCell * kScreenCell> makeScreen() {
  struct Dot {
    double distance, angle;
    int index;
  };
  std::array<std::vector<Dot>, 2> byCentre;
  const std::array<std::array<double, 2>, 2> centres{{{1.5, 1.5}, {5.5, 5.5}}};
  for (int y = 0; y < kScreenCell; ++y) {
    for (int x = 0; x < kScreenCell; ++x) {
      double best = 1e9, angle = 0;
      int which = 0;
      for (int c = 0; c < 2; ++c) {
        for (int oy = -kScreenCell; oy <= kScreenCell; oy += kScreenCell) {
          for (int ox = -kScreenCell; ox <= kScreenCell; ox += kScreenCell) {
            const double dx = x + 0.5 - centres[static_cast<std::size_t>(c)][0] - ox;
            const double dy = y + 0.5 - centres[static_cast<std::size_t>(c)][1] - oy;
            const double d = std::hypot(dx, dy);
            if (d < best - 1e-9) {
              best = d;
              which = c;
              angle = std::atan2(dy, dx);
            }
          }
        }
      }
      byCentre[static_cast<std::size_t>(which)].push_back({best, angle, y * kScreenCell + x});
    }
  }
  for (auto& dots : byCentre) {
    std::sort(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) {
      return a.distance != b.distance ? a.distance < b.distance : a.angle < b.angle;
    });
  }
  // The two dots take turns; where one has more pixels (those as near the other), it goes on
  // alone at the end. Ranks run 0 to 63.
  std::array<std::uint8_t, kScreenCell * kScreenCell> tile{};
  std::array<std::size_t, 2> next{0, 0};
  for (int rank = 0; rank < kScreenCell * kScreenCell; ++rank) {
    std::size_t c = static_cast<std::size_t>(rank % 2);
    if (next[c] == byCentre[c].size()) c = 1 - c;
    const Dot& d = byCentre[c][next[c]++];
    // Inked when share * 128 > (2 rank + 1) * 255: share 255 inks all 64, share 0 none.
    tile[static_cast<std::size_t>(d.index)] = static_cast<std::uint8_t>((2 * rank + 1) * 255 / 128);
  }
  return tile;
}

const std::array<std::uint8_t, kScreenCell * kScreenCell>& screenTile() {
  static const auto tile = makeScreen();
  return tile;
}

void appendNumber(std::string& out, long n) { out += std::to_string(n); }

void appendCommand(std::string& out, std::string_view head, long n, char final) {
  out += '\x1b';
  out += head;
  appendNumber(out, n);
  out += final;
}

// "ESC*b<n>W" and the packed row.
void appendRow(std::string& out, std::string& packed) {
  appendCommand(out, "*b", static_cast<long>(packed.size()), 'W');
  out += packed;
}

// The cursor to (x, y) in dots of 1/300 inch. A signed value is a move from where the cursor
// is, so a place above the top margin or left of the page's edge is reached from 0.
void moveCursor(std::string& out, int x, int y) {
  if (x < 0 || y < 0) out += "\x1b*p0x0Y";
  out += "\x1b*p";
  if (x < 0) out += '-';
  appendNumber(out, std::abs(x));
  out += 'x';
  if (y < 0) out += '-';
  appendNumber(out, std::abs(y));
  out += 'Y';
}

void startRaster(std::string& out, const RasterPlace& at, int resolution, int width) {
  moveCursor(out, at.x300, at.y300);
  appendCommand(out, "*t", resolution, 'R');
  out += "\x1b*r";
  appendNumber(out, width);
  out += "s1A";
  out += "\x1b*b2M";
}

void endRaster(std::string& out) {
  out += "\x1b*rC";
  out += "\x1b*t300R";
}

}  // namespace

std::vector<std::uint8_t> resampleToBox(const GreyView& picture, int width, int height, PictureFit fit) {
  std::vector<std::uint8_t> out;
  if (width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
    return out;
  }
  const double sx = static_cast<double>(width) / picture.width;
  const double sy = static_cast<double>(height) / picture.height;
  const double scale = fit == PictureFit::Fill ? std::max(sx, sy) : std::min(sx, sy);
  // Both kinds centre the picture: filled, the overflow is cut evenly; fitted, the margins
  // left are even (there `start` is negative and the margins fall outside the picture).
  const double startX = (picture.width - width / scale) / 2;
  const double startY = (picture.height - height / scale) / 2;
  const Axis ax = makeAxis(width, picture.width, scale, startX);
  const Axis ay = makeAxis(height, picture.height, scale, startY);

  // Horizontal pass into rows of 8.8 fixed point, only for the source rows the output needs.
  const auto w = static_cast<std::size_t>(width);
  std::vector<std::uint16_t> rows(static_cast<std::size_t>(picture.height) * w, 0);
  std::vector<char> needed(static_cast<std::size_t>(picture.height), 0);
  for (int t = 0; t < height; ++t) {
    for (int k = 0; k < ay.count[static_cast<std::size_t>(t)]; ++k)
      needed[static_cast<std::size_t>(clampIndex(ay.first[static_cast<std::size_t>(t)] + k, picture.height))] = 1;
  }
  for (int y = 0; y < picture.height; ++y) {
    if (!needed[static_cast<std::size_t>(y)]) continue;
    const std::uint8_t* src = picture.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
    std::uint16_t* dst = rows.data() + static_cast<std::size_t>(y) * w;
    for (int t = 0; t < width; ++t) {
      const int n = ax.count[static_cast<std::size_t>(t)];
      if (n == 0) continue;
      const int first = ax.first[static_cast<std::size_t>(t)];
      const std::int32_t* wt = &ax.weights[static_cast<std::size_t>(t) * static_cast<std::size_t>(ax.taps)];
      std::int32_t sum = 0;
      if (first >= 0 && first + n <= picture.width) {
        for (int k = 0; k < n; ++k) sum += wt[k] * src[first + k];
      } else {
        for (int k = 0; k < n; ++k) sum += wt[k] * src[clampIndex(first + k, picture.width)];
      }
      dst[t] = static_cast<std::uint16_t>((sum + (1 << (kWeightBits - 9))) >> (kWeightBits - 8));
    }
  }

  out.assign(w * static_cast<std::size_t>(height), 255);
  std::vector<std::int32_t> acc(w);
  for (int t = 0; t < height; ++t) {
    const int n = ay.count[static_cast<std::size_t>(t)];
    if (n == 0) continue;
    std::fill(acc.begin(), acc.end(), 0);
    const std::int32_t* wt = &ay.weights[static_cast<std::size_t>(t) * static_cast<std::size_t>(ay.taps)];
    for (int k = 0; k < n; ++k) {
      const std::uint16_t* src = rows.data() + static_cast<std::size_t>(clampIndex(ay.first[static_cast<std::size_t>(t)] + k, picture.height)) * w;
      const std::int32_t weight = wt[k];
      for (std::size_t x = 0; x < w; ++x) acc[x] += weight * src[x];
    }
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(t) * w;
    for (std::size_t x = 0; x < w; ++x) {
      if (ax.count[x] == 0) continue;
      const std::int32_t v = (acc[x] + (1 << (kWeightBits + 7))) >> (kWeightBits + 8);
      dst[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
  return out;
}

std::vector<std::uint8_t> toneCurve(DotGain gain) {
  std::vector<std::uint8_t> curve(256);
  const double m = std::clamp(gain.midtone, 0.0, 0.24);
  for (int g = 0; g < 256; ++g) {
    const double c = 1.0 - g / 255.0;
    // Printed coverage p(s) = s + 4 m s (1 - s) for a share s of dots; solve p(s) = c.
    double s = c;
    if (m > 0) {
      const double b = 1 + 4 * m;
      s = (b - std::sqrt(std::max(0.0, b * b - 16 * m * c))) / (8 * m);
    }
    curve[static_cast<std::size_t>(g)] = static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
  }
  return curve;
}

Bitmap screenGrey(std::span<const std::uint8_t> grey, int width, int height,
                  std::span<const std::uint8_t> curve) {
  Bitmap b;
  if (width <= 0 || height <= 0 || curve.size() < 256 ||
      grey.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return b;
  }
  b.width = width;
  b.height = height;
  const std::size_t rowBytes = b.rowBytes();
  b.bits.assign(rowBytes * static_cast<std::size_t>(height), 0);
  const auto& tile = screenTile();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const std::uint8_t* thr = tile.data() + (y % kScreenCell) * kScreenCell;
    std::uint8_t* dst = b.bits.data() + static_cast<std::size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      if (curve[src[x]] > thr[x % kScreenCell]) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
  }
  return b;
}

RasterPlace rasterPlace(int x600, int y600, int resolution) {
  const auto floorHalf = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  RasterPlace p;
  if (resolution == 600) {
    p.x300 = floorHalf(x600);
    p.y300 = floorHalf(y600);
    p.leadX = x600 - 2 * p.x300;
    p.leadY = y600 - 2 * p.y300;
  } else {
    p.x300 = floorHalf(x600 + 1);
    p.y300 = floorHalf(y600 + 1);
  }
  return p;
}

void packBits(std::span<const std::uint8_t> row, std::string& out) {
  const std::size_t n = row.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3 || (run == 2 && i + run == n)) {
      // A repeat's count byte is 257 - run: 0x81 to 0xFF, never a line end.
      out += static_cast<char>(257 - run);
      out += static_cast<char>(row[i]);
      i += run;
      continue;
    }
    // Literal bytes up to the next run of three.
    std::size_t end = i;
    while (end < n && end - i < 128) {
      if (end + 2 < n && row[end] == row[end + 1] && row[end] == row[end + 2]) break;
      ++end;
    }
    std::size_t len = end - i;
    // Count bytes 10 and 13 would be an LF and a CR: one byte fewer goes in this literal.
    if (lineEndByte(static_cast<std::uint8_t>(len - 1))) --len;
    out += static_cast<char>(len - 1);
    out.append(reinterpret_cast<const char*>(row.data() + i), len);
    i += len;
  }
}

std::string pclMonoRaster(const Bitmap& bitmap, int x600, int y600, int resolution) {
  std::string out;
  if (bitmap.width <= 0 || bitmap.height <= 0) return out;
  const RasterPlace at = rasterPlace(x600, y600, resolution);
  const int width = bitmap.width + at.leadX;
  const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
  startRaster(out, at, resolution, width);

  std::vector<std::uint8_t> row(rowBytes);
  std::string packed;
  long whiteRows = at.leadY;
  const std::size_t srcBytes = bitmap.rowBytes();
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* src = bitmap.bits.data() + static_cast<std::size_t>(y) * srcBytes;
    if (at.leadX == 0) {
      std::copy(src, src + srcBytes, row.begin());
    } else {
      // One white dot in front: every byte takes the low bit of the one before as its high bit.
      std::uint8_t carry = 0;
      for (std::size_t k = 0; k < rowBytes; ++k) {
        const std::uint8_t b = k < srcBytes ? src[k] : 0;
        row[k] = static_cast<std::uint8_t>((b >> 1) | carry);
        carry = static_cast<std::uint8_t>((b & 1) << 7);
      }
    }
    for (std::uint8_t& b : row) {
      if (lineEndByte(b)) b ^= 1;
    }
    std::size_t used = rowBytes;
    while (used > 0 && row[used - 1] == 0) --used;
    if (used == 0) {
      ++whiteRows;
      continue;
    }
    if (whiteRows > 0) appendCommand(out, "*b", whiteRows, 'Y');
    whiteRows = 0;
    packed.clear();
    packBits(std::span<const std::uint8_t>(row.data(), used), packed);
    appendRow(out, packed);
  }
  endRaster(out);
  return out;
}

std::string pclColourRaster(std::span<const std::uint8_t> grey, int width, int height, int x600,
                            int y600, int resolution) {
  std::string out;
  if (width <= 0 || height <= 0 ||
      grey.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return out;
  }
  const RasterPlace at = rasterPlace(x600, y600, resolution);
  const int fullWidth = width + at.leadX;
  moveCursor(out, at.x300, at.y300);
  // Configure image data: RGB, direct by pixel, 8 bits per index and per primary.
  out += "\x1b*v6W";
  out += std::string("\x00\x03\x08\x08\x08\x08", 6);
  appendCommand(out, "*t", resolution, 'R');
  out += "\x1b*r";
  appendNumber(out, fullWidth);
  out += 's';
  appendNumber(out, height + at.leadY);
  out += "t1A";
  out += "\x1b*b2M";

  // Every row is sent, white ones too: a row left out or cut short is filled with zero bytes,
  // which are black in RGB.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(fullWidth) * 3, 255);
  std::string packed;
  for (int y = -at.leadY; y < height; ++y) {
    if (y >= 0) {
      const std::uint8_t* src = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      std::uint8_t* dst = row.data() + static_cast<std::size_t>(at.leadX) * 3;
      for (int x = 0; x < width; ++x) {
        std::uint8_t g = src[x];
        if (g == kLf) g = kLf + 1;
        if (g == kCr) g = kCr - 1;
        dst[0] = dst[1] = dst[2] = g;
        dst += 3;
      }
    }
    packed.clear();
    packBits(row, packed);
    appendRow(out, packed);
  }
  out += "\x1b*rC";
  out += "\x1b*r1U";
  out += "\x1b*t300R";
  return out;
}

}  // namespace talvorin
