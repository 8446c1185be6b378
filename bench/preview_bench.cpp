// Preview of a 100-record page job of form type A (with its verse job): interpreting the bytes,
// drawing them to a PDF and to 300-dpi PNG pages, beside floors of the same run: the same
// number of blank pages written to PDF and PNG by the same renderer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "printer/pcl_interpreter.hpp"
#include "jobs/form_cards.hpp"
#include "preview/preview_render.hpp"

namespace talvorin::preview {
namespace {

constexpr int kRecords = 100;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TALVORIN_FIXTURES) + "/preview/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fonts the fixture jobs select, with the widths they were laid out with.
std::vector<PclFont> fixtureFonts() {
  PclFont a, b;
  a.number = 1;
  a.select = "\x1b(s1p12v0s0b4101T";
  a.advance.fill(25);
  b.number = 2;
  b.select = "\x1b(s1p18v1s3b4101T";
  b.advance.fill(31);
  return {a, b};
}

struct Job {
  std::string page, verse;
  std::vector<JobPart> parts() const {
    return {{"COPIES.TXT", "\r\r\x1b&l1X \r\n\r\r\r"}, {"PCLPRINT.TXT", page}, {"PCLVERSE.TXT", verse}};
  }
};

// The one-record page job's block repeated: creation mark and header, n blocks, closing mark
// and footer.
const Job& job() {
  static const Job j = [] {
    const std::string one = fixture("type_a_page_one_record.pcl");
    const std::string block = one.substr(2, one.size() - 4);
    Job made;
    made.page = "\r\r";
    for (int i = 0; i < kRecords; ++i) made.page += block;
    made.page += "\r\r";
    made.verse = fixture("type_a_verse_one_record.pcl");
    return made;
  }();
  return j;
}

std::string outPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

void BM_Interpret(benchmark::State& state) {
  const auto fonts = fixtureFonts();
  const auto parts = job().parts();
  for (auto _ : state) benchmark::DoNotOptimize(interpretPcl(parts, fonts));
}
BENCHMARK(BM_Interpret)->Unit(benchmark::kMillisecond);

void BM_PreviewPdf(benchmark::State& state) {
  const auto fonts = fixtureFonts();
  const auto parts = job().parts();
  Renderer renderer;
  std::string error;
  for (auto _ : state) {
    const DisplayList list = interpretPcl(parts, fonts);
    const auto overlays = formOverlays(list, 'A', 1, 2);
    renderer.writePdf(list.sheets, overlays, outPath("talvorin-bench-preview.pdf"), error);
  }
}
BENCHMARK(BM_PreviewPdf)->Unit(benchmark::kMillisecond);

void BM_PreviewPng300(benchmark::State& state) {
  const auto fonts = fixtureFonts();
  const auto parts = job().parts();
  Renderer renderer;
  std::string error;
  for (auto _ : state) {
    const DisplayList list = interpretPcl(parts, fonts);
    const auto overlays = formOverlays(list, 'A', 1, 2);
    for (std::size_t i = 0; i < list.sheets.size(); ++i) {
      renderer.writePng(list.sheets[i], overlays[i], 300, outPath("talvorin-bench-preview.png"), error);
    }
  }
}
BENCHMARK(BM_PreviewPng300)->Unit(benchmark::kMillisecond);

// Floors: as many blank Letter pages as the job has sheets, through the same renderer.
std::size_t sheetCount() {
  static const std::size_t n = interpretPcl(job().parts(), fixtureFonts()).sheets.size();
  return n;
}

void BM_FloorBlankPdf(benchmark::State& state) {
  Renderer renderer;
  std::string error;
  const std::vector<Sheet> sheets(sheetCount());
  for (auto _ : state) renderer.writePdf(sheets, {}, outPath("talvorin-bench-blank.pdf"), error);
}
BENCHMARK(BM_FloorBlankPdf)->Unit(benchmark::kMillisecond);

void BM_FloorBlankPng300(benchmark::State& state) {
  Renderer renderer;
  std::string error;
  const Sheet blank;
  for (auto _ : state) {
    for (std::size_t i = 0; i < sheetCount(); ++i) {
      renderer.writePng(blank, {}, 300, outPath("talvorin-bench-blank.png"), error);
    }
  }
}
BENCHMARK(BM_FloorBlankPng300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvorin::preview

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Collect : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();  // ms
      ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  const double pdfFloor = t["BM_FloorBlankPdf"], pngFloor = t["BM_FloorBlankPng300"];
  std::printf("\nPreview of a %d-record type A page job and its verse (%zu sheet(s)):\n",
              talvorin::preview::kRecords, talvorin::preview::sheetCount());
  std::printf("  interpret only       %8.2f ms\n", t["BM_Interpret"]);
  std::printf("  to PDF               %8.2f ms (target under 1000)   %6.1f x blank pages to PDF\n",
              t["BM_PreviewPdf"], pdfFloor > 0 ? t["BM_PreviewPdf"] / pdfFloor : 0.0);
  std::printf("  to 300-dpi PNG       %8.2f ms (target under 2000)   %6.1f x blank pages to PNG\n",
              t["BM_PreviewPng300"], pngFloor > 0 ? t["BM_PreviewPng300"] / pngFloor : 0.0);
  std::printf("  floors: blank PDF %.2f ms, blank 300-dpi PNG %.2f ms\n", pdfFloor, pngFloor);
  benchmark::Shutdown();
  return 0;
}
