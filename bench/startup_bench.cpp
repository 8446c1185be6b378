// Start-up on an installation whose OBITDATA.DAT holds 100,000 records, on the headless
// backend, each beside a floor measured in the same run:
// - TALVORIN up to the first painted screen (settings record, six files opened shared with
//   their keys checked, the main screen drawn and presented), against opening the six
//   databases bare and reading their schemas;
// - the same with the stand-in main screen, which also counts every file's records, against
//   the bare opens plus one count query per file.
// Each benchmark reports ours_ms, floor_ms and ratio (ours / floor).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "screen/headless.hpp"
#include "screen/keys.hpp"
#include "records/record_backend.hpp"
#include "screen/screen.hpp"
#include "shell/records.hpp"
#include "shell/talvorin.hpp"
#include "support/stand_in.hpp"
#include "support/bulk_obitdata.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

constexpr int kRecords = 100000;
using Clock = std::chrono::steady_clock;

const char* const kFiles[] = {"TITLES.DAT", "VERSES.DAT", "FORMS.DAT", "SYSTEM.DAT", "OBITDATA.DAT", "FONTS.DAT"};

// One installation for the whole run: five empty files and OBITDATA with kRecords records.
struct Data {
  Data() {
    for (RecordFile* const* f = allDataFiles(); f != allDataFiles() + kDataFileCount; ++f) (*f)->CreateFile();
    bench::bulkFillObitdata(path("OBITDATA.DAT"), kRecords);
  }
  std::string path(const char* file) const { return (install.data() / file).string(); }
  testing::TempInstall install;
};

Data& data() {
  static Data d;
  return d;
}

// The bare work under start-up: each file opened, in WAL mode, its schema read; optionally
// its records counted.
void bareOpens(bool count) {
  for (const char* file : kFiles) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(data().path(file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master", -1, &q, nullptr);
    while (sqlite3_step(q) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(q, 1));
    sqlite3_finalize(q);
    if (count) {
      sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &q, nullptr);
      sqlite3_step(q);
      benchmark::DoNotOptimize(sqlite3_column_int(q, 0));
      sqlite3_finalize(q);
    }
    sqlite3_close(db);
  }
}

// A main screen that draws a full window and waits for one key: the wait presents it.
void firstScreen() {
  Window window(0x1F);
  window.frame(1, 1, 25, 80, 0x1B).text(2, 3, "Print run");
  ScopedScreen shown(window);
  ReadKey();
}

template <class Run>
double msPerRun(benchmark::State& state, Run&& run) {
  double total = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    run();
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ++n;
    state.PauseTiming();
    closeDataFiles();
    state.ResumeTiming();
  }
  return total / static_cast<double>(n);
}

double floorMs(bool count) {
  constexpr int kRuns = 20;
  const auto start = Clock::now();
  for (int i = 0; i < kRuns; ++i) bareOpens(count);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRuns;
}

void report(benchmark::State& state, double ours, double floor) {
  state.counters["ours_ms"] = ours;
  state.counters["floor_ms"] = floor;
  state.counters["ratio"] = ours / floor;
}

void BM_StartupToFirstScreen(benchmark::State& state) {
  data();
  const double ours = msPerRun(state, [] {
    HeadlessBackend& screen = InstallHeadless();
    screen.press(key::Enter);
    TALVORIN(&firstScreen);
  });
  report(state, ours, floorMs(false));
}
BENCHMARK(BM_StartupToFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StartupWithStandIn(benchmark::State& state) {
  data();
  const double ours = msPerRun(state, [] {
    HeadlessBackend& screen = InstallHeadless();
    screen.press(key::Escape);
    TALVORIN(&STAND_IN);
  });
  report(state, ours, floorMs(true));
}
BENCHMARK(BM_StartupWithStandIn)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
