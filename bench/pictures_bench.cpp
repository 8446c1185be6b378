// Pictures on the cards. Screening one 2 x 2.5 inch photo box at 600 dpi (resampling the stored
// photo, the clustered-dot screen, the packed raster rows) beside its floor: one pass over the
// box's dots that reads every grey value once and writes one bit (no resampling, no screen).
// Beside it, for the choice of screen, the same box screened by error diffusion: its job bytes
// and its share of lone dots (an inked dot with no inked neighbour, which laser toner cannot hold)
// against the clustered dots'. And a sheet of eight photos (the eight-up prayer cards): the page
// job's bytes, and the time from the generator to the job in the spool directory (generation,
// the rewrite as text lines, the sender), beside the same run without photos.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "jobs/job_test_data.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/picture_boxes.hpp"
#include "layout/doccvt.hpp"
#include "printer/job_stream.hpp"
#include "printer/pcl_raster.hpp"
#include "printer/printer_map.hpp"
#include "printer/sender.hpp"

namespace talvorin {
namespace {

constexpr int kBoxWidth = 1200, kBoxHeight = 1500;  // 2 x 2.5 in at 600 dpi

// A stand-in portrait at the stored size (2.5 x 3.5 in at 600 dpi): a lit face on a darker
// ground with smooth shading and film grain, so neither screen meets only flat areas.
GreyImage portrait() {
  GreyImage g;
  g.width = 1500;
  g.height = 2100;
  g.pixels.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
  std::mt19937 random(11);
  std::normal_distribution<double> grain(0, 6);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const double dx = (x - 750) / 420.0, dy = (y - 850) / 560.0;
      const double face = std::exp(-(dx * dx + dy * dy) * 1.6);
      const double v = 70 + 150 * face + 25 * std::sin(x / 90.0) * std::cos(y / 130.0) + grain(random);
      g.pixels[static_cast<std::size_t>(y) * 1500 + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return g;
}

const GreyImage& thePortrait() {
  static const GreyImage p = portrait();
  return p;
}

std::string screenedBox() {
  const GreyImage& p = thePortrait();
  static const std::vector<std::uint8_t> curve = toneCurve(DotGain{});
  const auto grey = resampleToBox(GreyView{p.width, p.height, p.pixels}, kBoxWidth, kBoxHeight, PictureFit::Fill);
  return pclMonoRaster(screenGrey(grey, kBoxWidth, kBoxHeight, curve), 601, 901, 600);
}

double millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Floor: one read of every dot's grey value and one bit written for it.
void thresholdOnly(const std::vector<std::uint8_t>& grey, Bitmap& b) {
  for (int y = 0; y < kBoxHeight; ++y) {
    const std::uint8_t* src = grey.data() + static_cast<std::size_t>(y) * kBoxWidth;
    std::uint8_t* dst = b.bits.data() + static_cast<std::size_t>(y) * b.rowBytes();
    for (int x = 0; x < kBoxWidth; ++x) dst[x >> 3] |= static_cast<std::uint8_t>((src[x] < 128) << (7 - (x & 7)));
  }
}

void BM_ScreenPhotoBox(benchmark::State& state) {
  const std::vector<std::uint8_t> flat(static_cast<std::size_t>(kBoxWidth) * kBoxHeight, 120);
  Bitmap b;
  b.width = kBoxWidth;
  b.height = kBoxHeight;
  b.bits.assign(b.rowBytes() * kBoxHeight, 0);
  double ours = 0, floor = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string raster = screenedBox();
    const auto t1 = std::chrono::steady_clock::now();
    thresholdOnly(flat, b);
    benchmark::DoNotOptimize(b.bits.data());
    const auto t2 = std::chrono::steady_clock::now();
    ours += millis(t1 - t0);
    floor += millis(t2 - t1);
    bytes = raster.size();
    benchmark::DoNotOptimize(raster.data());
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["floor_ms"] = floor / n;
  state.counters["raster_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["raster_floor_MB"] = kBoxWidth / 8.0 * kBoxHeight / 1e6;  // the dots unpacked
}
BENCHMARK(BM_ScreenPhotoBox)->Unit(benchmark::kMillisecond);

double loneDotShare(const Bitmap& b) {
  long inked = 0, lone = 0;
  for (int y = 1; y + 1 < b.height; ++y) {
    for (int x = 1; x + 1 < b.width; ++x) {
      if (!b.ink(x, y)) continue;
      ++inked;
      if (!b.ink(x - 1, y) && !b.ink(x + 1, y) && !b.ink(x, y - 1) && !b.ink(x, y + 1)) ++lone;
    }
  }
  return inked ? static_cast<double>(lone) / static_cast<double>(inked) : 0;
}

// Floyd-Steinberg error diffusion, serpentine, for comparison only.
Bitmap diffused(const std::vector<std::uint8_t>& grey, int w, int h) {
  Bitmap b;
  b.width = w;
  b.height = h;
  b.bits.assign(b.rowBytes() * static_cast<std::size_t>(h), 0);
  std::vector<int> cur(static_cast<std::size_t>(w) + 2, 0), next(static_cast<std::size_t>(w) + 2, 0);
  for (int y = 0; y < h; ++y) {
    std::fill(next.begin(), next.end(), 0);
    const bool ltr = y % 2 == 0;
    for (int i = 0; i < w; ++i) {
      const int x = ltr ? i : w - 1 - i;
      const int d = ltr ? 1 : -1;
      const int v = (255 - grey[static_cast<std::size_t>(y * w + x)]) * 16 + cur[static_cast<std::size_t>(x + 1)];
      const bool ink = v >= 128 * 16;
      if (ink) b.bits[static_cast<std::size_t>(y) * b.rowBytes() + static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      const int e = v - (ink ? 255 * 16 : 0);
      cur[static_cast<std::size_t>(x + 1 + d)] += e * 7 / 16;
      next[static_cast<std::size_t>(x + 1 - d)] += e * 3 / 16;
      next[static_cast<std::size_t>(x + 1)] += e * 5 / 16;
      next[static_cast<std::size_t>(x + 1 + d)] += e / 16;
    }
    std::swap(cur, next);
  }
  return b;
}

void BM_ScreenChoice(benchmark::State& state) {
  const bool clustered = state.range(0) == 0;
  state.SetLabel(clustered ? "clustered dots" : "error diffusion");
  const GreyImage& p = thePortrait();
  const auto grey = resampleToBox(GreyView{p.width, p.height, p.pixels}, kBoxWidth, kBoxHeight, PictureFit::Fill);
  const auto curve = toneCurve(DotGain{0});
  Bitmap bits;
  for (auto _ : state) {
    bits = clustered ? screenGrey(grey, kBoxWidth, kBoxHeight, curve) : diffused(grey, kBoxWidth, kBoxHeight);
    benchmark::DoNotOptimize(bits.bits.data());
  }
  state.counters["raster_MB"] = static_cast<double>(pclMonoRaster(bits, 0, 0, 600).size()) / 1e6;
  state.counters["lone_dots_pct"] = 100 * loneDotShare(bits);
}
BENCHMARK(BM_ScreenChoice)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The eight-up prayer cards of one person with a 1 x 1.25 in photo on each card, to a spool
// directory: generation, the rewrite, the stream and its write through the sender; the floor is
// the same run of a person without a photo.
void BM_EightPhotoSheet(benchmark::State& state) {
  testing::JobInstall in;
  testing::addPerson("Jane Doe");
  testing::addPerson("John Roe");
  GLO.FormName = "Prayer Cards";
  GLO.FormType = "C";
  GLO.Quantity = "1";
  GLO.JobKind = 1;
  PictureBoxTable table;
  FormPictures pictures;
  pictures.photo = PictureBox{Decimal2::fromHundredths(70), Decimal2::fromHundredths(140), Decimal2::fromHundredths(100),
                              Decimal2::fromHundredths(125), BoxUnit::Inches, PictureFit::Fill, {}};
  table.set("Prayer Cards", pictures);
  std::string error;
  savePictureBoxes(table, error);
  setPhotoSource([](std::string_view name) {
    return name == "Jane Doe" ? std::optional<GreyImage>(thePortrait()) : std::nullopt;
  });
  std::filesystem::create_directories(in.install.root() / "VELDRANE" / "SPOOL");
  const PrinterTarget spool{PrinterTargetKind::Spool, "\\VELDRANE\\SPOOL\\"};
  std::size_t bytes[2] = {0, 0};
  double ms[2] = {0, 0};
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      GLO.Name = k == 0 ? "Jane Doe" : "John Roe";
      OBITDATA.GetByNumber(k + 1);
      FILE_B();
      DOCCVT("\\VELDRANE\\DATA\\PCLPRINT.TXT");
      const std::string page = in.pageJob();
      const SendReport r = sendToTarget(spool, 1, runStream("", page, ""), SendOptions{});
      benchmark::DoNotOptimize(r.taken);
      ms[k] += millis(std::chrono::steady_clock::now() - t0);
      bytes[k] = page.size();
      in.screen.clearTones();
    }
  }
  setPhotoSource({});
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ms[0] / n;
  state.counters["floor_ms"] = ms[1] / n;
  state.counters["job_MB"] = static_cast<double>(bytes[0]) / 1e6;
  state.counters["job_floor_MB"] = static_cast<double>(bytes[1]) / 1e6;
}
BENCHMARK(BM_EightPhotoSheet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
