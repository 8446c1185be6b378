// Preview of a 100-record page job of form type A (with its verse job): interpreting the bytes,
// drawing them to a PDF and to 300-dpi PNG pages, beside floors of the same run: the same
// number of blank pages written to PDF and PNG by the same renderer. Then `veldata preview` of a
// 100-record run of a demo installation as a whole (the kit's stream read, interpreted, checked
// and drawn to PREVIEW.PDF and the 150- and 300-dpi sheets), beside the same sheets drawn blank;
// and the interpreter's cost per byte beside a plain scan of the same bytes. Last, the peak
// resident memory and the time per sheet of `veldata preview` run as a program of its own on
// runs of 100 and 1,000 realistic cards of one person, on the two-card folder (every card on
// one sheet: the job has no form feed between its blocks) and on the name-only form (a sheet
// per card), beside the floor: the same tool drawing the one blank sheet of an empty stream.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/bulk_obitdata.hpp"
#include "bench/support/measures.hpp"
#include "pcl/pcl_interpreter.hpp"
#include "jobs/form_cards.hpp"
#include "base/paths.hpp"
#include "preview/preview_job.hpp"
#include "printrun/preview_print.hpp"
#include "preview/preview_render.hpp"
#include "printer/job_stream.hpp"
#include "shell/records.hpp"
#include "veldata/installation.hpp"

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

// The job as the kit sends it: set-up, copies, page job, verse job, reset.
struct Job {
  std::string page, verse;
  mutable std::string setup;
  std::vector<JobPart> parts() const { return runParts("\r\r\x1b&l1X \r\n\r\r\r", page, verse, setup); }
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
  for (auto _ : state) {
    const DisplayList list = interpretPcl(parts, fonts);
    const auto overlays = formOverlays(list, 'A', kPagePart, kVersePart);
    renderer.writePdf(list.sheets, overlays, outPath("talvorin-bench-preview.pdf"));
  }
}
BENCHMARK(BM_PreviewPdf)->Unit(benchmark::kMillisecond);

void BM_PreviewPng300(benchmark::State& state) {
  const auto fonts = fixtureFonts();
  const auto parts = job().parts();
  Renderer renderer;
  for (auto _ : state) {
    const DisplayList list = interpretPcl(parts, fonts);
    const auto overlays = formOverlays(list, 'A', kPagePart, kVersePart);
    for (std::size_t i = 0; i < list.sheets.size(); ++i) {
      renderer.writePng(list.sheets[i], overlays[i], 300, outPath("talvorin-bench-preview.png"));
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
  const std::vector<Sheet> sheets(sheetCount());
  for (auto _ : state) renderer.writePdf(sheets, {}, outPath("talvorin-bench-blank.pdf"));
}
BENCHMARK(BM_FloorBlankPdf)->Unit(benchmark::kMillisecond);

void BM_FloorBlankPng300(benchmark::State& state) {
  Renderer renderer;
  const Sheet blank;
  for (auto _ : state) {
    for (std::size_t i = 0; i < sheetCount(); ++i) {
      renderer.writePng(blank, {}, 300, outPath("talvorin-bench-blank.png"));
    }
  }
}
BENCHMARK(BM_FloorBlankPng300)->Unit(benchmark::kMillisecond);

// A demo installation whose first person has 100 records, printed (not sent) on the two-card
// folder: the job files `veldata preview DIR` reads.
const std::filesystem::path& demoRun() {
  static const std::filesystem::path dir = [] {
    const auto d = std::filesystem::temp_directory_path() / ("talvorin-bench-preview-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::ostringstream log;
    veldata::demoInstallation(d, log);
    setDriveRoot(d.string());
    OBITDATA.OpenShared();
    OBITDATA.ClearRecord(ClearMode::Lowest);
    OBITDATA.PositionByKey();
    OBITDATA.NextRecord();
    const std::string name(OBI.Name.trimmed());
    for (int i = 1; i < kRecords; ++i) OBITDATA.AddRecord();
    OBITDATA.CloseFile();
    FORMS.OpenShared();
    FORMS.ClearRecord(ClearMode::Lowest);
    FORMS.PositionByKey();
    std::string form;
    while (!FORMS.AtEnd() && form.empty()) {
      FORMS.NextRecord();
      if (FOR.Type == "A") form = FOR.Name.str();
    }
    FORMS.CloseFile();
    VERSES.OpenShared();
    VERSES.ClearRecord(ClearMode::Lowest);
    VERSES.PositionByKey();
    VERSES.NextRecord();
    const std::string verse(MCD.Code.trimmed());
    VERSES.CloseFile();
    scriptedPrint(d, {form, verse, name, "1", false});
    return d;
  }();
  return dir;
}

void BM_VeldataPreviewRun(benchmark::State& state) {
  const auto& dir = demoRun();
  std::size_t sheets = 0;
  for (auto _ : state) sheets = writePreview(dir, PreviewOptions{}).drawn;
  state.counters["sheets"] = static_cast<double>(sheets);
}
BENCHMARK(BM_VeldataPreviewRun)->Unit(benchmark::kMillisecond);

// Floor: the same number of blank sheets to a PDF and to 150- and 300-dpi PNG files.
void BM_FloorBlankRun(benchmark::State& state) {
  const std::size_t sheets = writePreview(demoRun(), PreviewOptions{}).drawn;
  Renderer renderer;
  const std::vector<Sheet> blank(sheets);
  for (auto _ : state) {
    renderer.writePdf(blank, {}, outPath("talvorin-bench-blank.pdf"));
    for (std::size_t i = 0; i < sheets; ++i) {
      for (int dpi : {150, 300}) renderer.writePng(blank[i], {}, dpi, outPath("talvorin-bench-blank.png"));
    }
  }
}
BENCHMARK(BM_FloorBlankRun)->Unit(benchmark::kMillisecond);

// The stream the kit sends for the demo run.
const std::string& runBytes() {
  static const std::string bytes = [] {
    auto read = [](const std::filesystem::path& p) {
      std::ifstream in(p, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto data = demoRun() / "VELDRANE" / "DATA";
    return runStream(read(data / "COPIES.TXT"), read(data / "PCLPRINT.TXT"), read(data / "PCLVERSE.TXT"));
  }();
  return bytes;
}

void BM_InterpretRunStream(benchmark::State& state) {
  setDriveRoot(demoRun().string());
  const std::vector<PclFont> fonts = loadFonts();
  for (auto _ : state) benchmark::DoNotOptimize(interpretPcl(runBytes(), fonts));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * runBytes().size()));
}
BENCHMARK(BM_InterpretRunStream)->Unit(benchmark::kMillisecond);

// Floor: one pass over the same bytes that looks at each of them (counting escapes).
void BM_FloorScanRunStream(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::count(runBytes().begin(), runBytes().end(), '\x1b'));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * runBytes().size()));
}
BENCHMARK(BM_FloorScanRunStream)->Unit(benchmark::kMicrosecond);

// A demo installation whose OBITDATA.DAT holds `cards` realistic cards of one person, printed
// (not sent) on the first form of the type.
struct CardsRun {
  CardsRun(int cards, char type) : dir(std::filesystem::temp_directory_path() /
                                       ("talvorin-bench-preview-peak-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir);
    std::ostringstream log;
    veldata::demoInstallation(dir, log);
    const auto data = dir / "VELDRANE" / "DATA";
    bench::bulkFillObitdata((data / "OBITDATA.DAT").string(), cards, [](int) { return std::string(kPerson); });
    setDriveRoot(dir.string());
    FORMS.OpenShared();
    FORMS.ClearRecord(ClearMode::Lowest);
    FORMS.PositionByKey();
    std::string form;
    while (!FORMS.AtEnd() && form.empty()) {
      FORMS.NextRecord();
      if (FOR.Type.trimmed() == std::string(1, type)) form = FOR.Name.str();
    }
    FORMS.CloseFile();
    const std::string verse = bench::firstValue(data / "VERSES.DAT", "Code");
    bench::runMeasured({TALVORIN_VELDATA, "print", dir.string(), "--form", form, "--verse", verse, "--name", kPerson,
                        "--no-send"});
    std::ofstream(dir / "EMPTY.PCL").flush();
  }
  ~CardsRun() { std::filesystem::remove_all(dir); }
  static constexpr const char* kPerson = "AAAA Bench Person";
  std::filesystem::path dir;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void previewPeak(benchmark::State& state, char type) {
  const int cards = static_cast<int>(state.range(0));
  const CardsRun run(cards, type);
  std::vector<double> ms, mb, floorMs, floorMb;
  for (int i = 0; i < 3; ++i) {
    const auto [floorTook, floorPeak] =
        bench::runMeasured({TALVORIN_VELDATA, "preview", run.dir.string(), "--file", (run.dir / "EMPTY.PCL").string()});
    floorMs.push_back(floorTook);
    floorMb.push_back(floorPeak);
    const auto [took, peak] = bench::runMeasured({TALVORIN_VELDATA, "preview", run.dir.string()});
    ms.push_back(took);
    mb.push_back(peak);
  }
  for (auto _ : state) {
  }
  // The sheets drawn, from the files the last preview of the run wrote.
  std::size_t sheets = 0;
  for (const auto& e : std::filesystem::directory_iterator(run.dir / "VELDRANE" / "PREVIEW")) {
    sheets += e.path().filename().string().ends_with("-300.PNG");
  }
  const double perSheet = median(ms) / static_cast<double>(std::max<std::size_t>(sheets, 1));
  state.counters["sheets"] = static_cast<double>(sheets);
  state.counters["ours_ms"] = perSheet;
  state.counters["floor_ms"] = median(floorMs);
  state.counters["ratio"] = perSheet / median(floorMs);
  state.counters["peak_MB"] = median(mb);
  state.counters["peak_floor_MB"] = median(floorMb);
  state.counters["peak_target"] = 16;
}

// Time per sheet drawn (PDF page and 150- and 300-dpi pictures) and the peak of the whole run.
void BM_VeldataPreviewPeakOneSheet(benchmark::State& state) { previewPeak(state, 'A'); }
BENCHMARK(BM_VeldataPreviewPeakOneSheet)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_VeldataPreviewPeakSheetPerCard(benchmark::State& state) { previewPeak(state, 'D'); }
BENCHMARK(BM_VeldataPreviewPeakSheetPerCard)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
  const double run = t["BM_VeldataPreviewRun"], blankRun = t["BM_FloorBlankRun"];
  std::printf("\nveldata preview of a %d-record run (stream of %zu bytes):\n", talvorin::preview::kRecords,
              talvorin::preview::runBytes().size());
  std::printf("  whole preview        %8.2f ms (target under 1000)   %6.1f x the same sheets drawn blank (%.2f ms)\n",
              run, blankRun > 0 ? run / blankRun : 0.0, blankRun);
  const double bytes = static_cast<double>(talvorin::preview::runBytes().size());
  const double interpretNs = t["BM_InterpretRunStream"] * 1e6 / bytes;
  const double scanNs = t["BM_FloorScanRunStream"] * 1e3 / bytes;
  std::printf("  interpreter          %8.2f ns per byte   %6.1f x a plain scan of the same bytes (%.3f ns per byte)\n",
              interpretNs, scanNs > 0 ? interpretNs / scanNs : 0.0, scanNs);
  std::filesystem::remove_all(talvorin::preview::demoRun());
  benchmark::Shutdown();
  return 0;
}
