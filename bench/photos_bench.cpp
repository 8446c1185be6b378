// The import of a person's photo as the records program and the data tool make it: a
// 12-megapixel camera JPEG (4000 x 3000, turned by its EXIF orientation) decoded, made grey,
// scaled to the largest photo box at 600 dpi, kept as PNG and stored. Targets: under 300 ms a
// photo, and under 64 MB of memory at its peak (the counter peak_MB, measured once as the rise
// of the process's resident set over the import).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <fstream>
#include <string>

#include "photos/image_decoder.hpp"
#include "photos/person_photo.hpp"
#include "records/photo_store.hpp"
#include "support/image_files.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

testing::TempInstall& install() {
  static testing::TempInstall in;
  return in;
}

// A camera-like picture: smooth light with fine texture, so the JPEG holds what a photo holds.
const std::string& cameraJpeg() {
  static const std::string path = [] {
    testing::RawPicture p{4000, 3000, 3, {}};
    p.samples.resize(4000u * 3000u * 3u);
    std::uint32_t noise = 12345;
    for (int y = 0; y < 3000; ++y) {
      for (int x = 0; x < 4000; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const int grain = static_cast<int>(noise >> 28) - 8;
        const std::size_t at = (static_cast<std::size_t>(y) * 4000 + x) * 3;
        p.samples[at] = static_cast<std::uint8_t>(std::clamp(60 + x / 25 + grain, 0, 255));
        p.samples[at + 1] = static_cast<std::uint8_t>(std::clamp(40 + y / 15 + grain, 0, 255));
        p.samples[at + 2] = static_cast<std::uint8_t>(std::clamp(90 + (x + y) / 40 + grain, 0, 255));
      }
    }
    const std::string file = install().at("camera.jpg");
    testing::TempDir::write(file, testing::makeJpeg(p, testing::JpegOptions().at(92).turned(6)));
    return file;
  }();
  return path;
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(want, 0) == 0) return std::stol(line.substr(want.size()));
  }
  return -1;
}

// The rise of the resident set over one import: the peak counter is reset first.
double importPeakMb(PhotoStore& store) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = statusKb("VmRSS");
  attachPersonPhoto(store, "Rosa Delgado", cameraJpeg(), "camera.jpg");
  const long peak = statusKb("VmHWM");
  return before < 0 || peak < 0 ? -1.0 : static_cast<double>(peak - before) / 1024.0;
}

void BM_ImportCameraPhoto(benchmark::State& state) {
  const std::string& file = cameraJpeg();
  const std::unique_ptr<PhotoStore> store = makeSqlitePhotoStore(install().at("VELDRANE/DATA/PHOTOS.DB"));
  const double peak = importPeakMb(*store);
  for (auto _ : state) {
    const PhotoSummary s = attachPersonPhoto(*store, "Rosa Delgado", file, "camera.jpg");
    benchmark::DoNotOptimize(s);
  }
  state.counters["peak_MB"] = peak;
  state.counters["target_ms"] = 300;
  state.counters["target_peak_MB"] = 64;
}
BENCHMARK(BM_ImportCameraPhoto)->Unit(benchmark::kMillisecond)->Iterations(10);

// What a print run pays for each photo: the kept picture read back.
void BM_LoadKeptPhoto(benchmark::State& state) {
  const std::unique_ptr<PhotoStore> store = makeSqlitePhotoStore(install().at("VELDRANE/DATA/PHOTOS.DB"));
  attachPersonPhoto(*store, "Rosa Delgado", cameraJpeg(), "camera.jpg");
  for (auto _ : state) {
    std::optional<GreyImage> image = loadPersonPhoto("Rosa Delgado");
    if (!image) state.SkipWithError("no photo");
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_LoadKeptPhoto)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
