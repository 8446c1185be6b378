// A page job of 100 OBITDATA records of one name for each page generator, writing the real
// job file, beside two floors of the same run: the same bytes written with one write call,
// and the same 100 rows read with one bare SQLite query. The generators make no deliberate
// pauses; the short tones of LAYOUT cost no time on the headless screen.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "jobs/job_test_data.hpp"
#include "jobs/page_jobs.hpp"
#include "support/figures.hpp"

namespace talvorin {
namespace {

using bench::memoryKiB;

constexpr int kRecords = 100;

struct Scene {
  Scene() {
    for (int i = 0; i < kRecords; ++i) {
      testing::addPerson("Jane Doe");
      for (std::size_t k = 3; k <= 20; ++k) {
        OBI.Body[k] = "Line " + std::to_string(k) + " of the card text, in the font of the body";
        OBI.BodyFont[k] = 1;
      }
      OBITDATA.PutRecord();
    }
    testing::addPerson("Jane Doeson");
    GLO.Name = "Jane Doe";
    GLO.Quantity = "1";
    GLO.JobKind = 1;
  }
  std::string jobPath() const { return (in.install.data() / "PCLPRINT.TXT").string(); }
  testing::JobInstall in;
};

const std::pair<const char*, char> kForms[] = {{"PRINT_FILE", 'A'}, {"PRINT_FILE_A", 'B'},
                                               {"PRINT_FILE_F", 'F'}, {"PRINT_FILE_E", 'D'},
                                               {"FILE_B", 'C'}};

void BM_PageJob(benchmark::State& state) {
  Scene s;
  const auto [name, type] = kForms[state.range(0)];
  state.SetLabel(name);
  GLO.FormType = std::string(1, type);
  void (*generators[])() = {PRINT_FILE, PRINT_FILE_A, PRINT_FILE_F, PRINT_FILE_E, FILE_B};
  for (auto _ : state) {
    OBITDATA.GetByNumber(1);
    generators[state.range(0)]();
    s.in.screen.clearTones();
  }
  state.counters["bytes"] = static_cast<double>(testing::TempInstall::read(s.jobPath()).size());
}
BENCHMARK(BM_PageJob)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Floor: the bytes of the largest job (two cards per record) written with one call.
void BM_WriteSameBytes(benchmark::State& state) {
  Scene s;
  GLO.FormType = "A";
  OBITDATA.GetByNumber(1);
  PRINT_FILE();
  const std::string bytes = testing::TempInstall::read(s.jobPath());
  const std::string path = (s.in.install.data() / "FLOOR.TXT").string();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond);

// Floor: the 100 rows of the name read by one prepared query, every column touched.
void BM_ReadSameRows(benchmark::State& state) {
  Scene s;
  sqlite3* db = nullptr;
  sqlite3_open_v2((s.in.install.data() / "OBITDATA.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM records WHERE \"Name\" = ? ORDER BY \"Name\", rowid", -1, &q, nullptr);
  for (auto _ : state) {
    sqlite3_bind_text(q, 1, "Jane Doe", -1, SQLITE_STATIC);
    while (sqlite3_step(q) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(q); ++i) {
        if (sqlite3_column_type(q, i) == SQLITE_INTEGER) {
          benchmark::DoNotOptimize(sqlite3_column_int64(q, i));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_text(q, i));
          benchmark::DoNotOptimize(sqlite3_column_bytes(q, i));
        }
      }
    }
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
}
BENCHMARK(BM_ReadSameRows)->Unit(benchmark::kMillisecond);

// 1,000 print runs, 200 of each generator: resident memory before and after (no cache may
// grow without bound).
void BM_ThousandRuns(benchmark::State& state) {
  Scene s;
  void (*generators[])() = {PRINT_FILE, PRINT_FILE_A, PRINT_FILE_F, PRINT_FILE_E, FILE_B};
  auto run = [&](int g) {
    GLO.FormType = std::string(1, kForms[g].second);
    OBITDATA.GetByNumber(1);
    generators[g]();
    s.in.screen.clearTones();
  };
  for (int g = 0; g < 5; ++g) run(g);  // everything opened and cached once
  for (auto _ : state) {
    const long before = memoryKiB("VmRSS");
    for (int i = 0; i < 1000; ++i) run(i % 5);
    const long after = memoryKiB("VmRSS");
    state.counters["rss_before_kib"] = static_cast<double>(before);
    state.counters["rss_after_kib"] = static_cast<double>(after);
    state.counters["rss_peak_kib"] = static_cast<double>(memoryKiB("VmHWM"));
  }
}
BENCHMARK(BM_ThousandRuns)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvorin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Collect : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) {
        times[r.benchmark_name()] = r.GetAdjustedRealTime();  // ms
        for (const auto& [name, counter] : r.counters) counters[name] = counter.value;
      }
      ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> counters;
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  const double write = t["BM_WriteSameBytes"], read = t["BM_ReadSameRows"];
  std::printf("\nPage job of %d records (target under 20 ms):\n", talvorin::kRecords);
  const char* names[] = {"PRINT_FILE", "PRINT_FILE_A", "PRINT_FILE_F", "PRINT_FILE_E", "FILE_B"};
  for (int i = 0; i < 5; ++i) {
    const double ms = t["BM_PageJob/" + std::to_string(i)];
    std::printf("  %-13s %8.2f ms   %7.1f x one write of the bytes   %6.1f x the bare row query\n", names[i], ms,
                write > 0 ? ms / write : 0.0, read > 0 ? ms / read : 0.0);
  }
  std::printf("  floors: one write %.3f ms, bare query of the rows %.3f ms\n", write, read);
  if (reporter.counters.count("rss_after_kib")) {
    std::printf("Resident memory across 1,000 print runs (target under 16 MB, no growth): %.1f MB before, "
                "%.1f MB after, peak %.1f MB\n",
                reporter.counters["rss_before_kib"] / 1024, reporter.counters["rss_after_kib"] / 1024,
                reporter.counters["rss_peak_kib"] / 1024);
  }
  benchmark::Shutdown();
  return 0;
}
