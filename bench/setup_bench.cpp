// The set-up screens on the headless backend over an installation whose OBITDATA.DAT holds
// 100,000 realistic cards (names in random order), each beside a floor measured in the same run:
// - a page turn (PgDn) and a jump to either end (Ctrl+PgDn / Ctrl+PgUp) in the name picker,
//   per key, against the record reads a page needs (a keyset position and 15 reads);
// - a key on the set-up screen to the redrawn screen: a move in the action menu, and a refused
//   page count (a whole pass of the screen: two reads by key, every field redrawn), per key,
//   against two reads by key;
// - the name step with 2,000 records under the name picked: the next key is answered at once
//   (budget 50 ms), beside the same step for a name of one record;
// - resident memory across 1,000 print runs started from the action menu (real generators and
//   rewrite; the batch command is recorded, not run).
// Per-key figures are the time of a scripted visit with K keys minus the same visit without
// them, divided by K, so opening and closing the windows do not count.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "jobs/run_fit.hpp"
#include "setup/handoff.hpp"
#include "screen/headless.hpp"
#include "screen/keys.hpp"
#include "records/record_backend.hpp"
#include "screen/screen.hpp"
#include "setup/pickers.hpp"
#include "setup/print_menu.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/bulk_obitdata.hpp"
#include "support/temp_install.hpp"
#include "support/figures.hpp"

namespace talvorin {
namespace {

using bench::report;
using bench::perKey;

constexpr int kRecords = 100000;
constexpr int kKeys = 200;
using Clock = std::chrono::steady_clock;

// One person of 2,000 records among the others: every 50th card is hers.
constexpr const char* kManyName = "Agnes M. Aabel";
constexpr int kManyEvery = kRecords / 2000;

void bulkNames(const std::string& path) {
  bench::bulkFillObitdata(path, kRecords, [](int i) {
    return i % kManyEvery == 7 ? std::string(kManyName) : bench::CardTexts::name(i);
  });
}

// One installation for the whole run, its six files open shared.
struct Data {
  Data() {
    for (RecordFile* const* f = allDataFiles(); f != allDataFiles() + kDataFileCount; ++f) (*f)->CreateFile();
    bulkNames((install.data() / "OBITDATA.DAT").string());
    std::ofstream(install.root() / "VELDRANE" / "PRINTERS.CFG") << "LPT1=spool:\\VELDRANE\\SPOOL\\\r\n";
    std::filesystem::create_directories(install.root() / "VELDRANE" / "SPOOL");
    for (RecordFile* const* f = allDataFiles(); f != allDataFiles() + kDataFileCount; ++f) (*f)->OpenShared();
    SYSTEM.ClearRecord();
    SYS.PrinterPort = 1;
    SYS.Sound = "N";
    SYSTEM.AddRecord();
    FORMS.ClearRecord();
    FOR.Name = "Memorial Folder";
    FOR.Type = "A";
    FORMS.AddRecord();
    VERSES.ClearRecord();
    MCD.Code = "PSALM23";
    MCD.Font = 1;
    MCD.Line[2] = "The Lord is my shepherd; I shall not want.";
    VERSES.AddRecord();
  }
  testing::TempInstall install;
};

Data& data() {
  static Data d;
  return d;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One visit of the name picker opened on a name in the first part of the file.
double pickerVisit(const std::vector<int>& keys) {
  HeadlessBackend& screen = InstallHeadless();
  for (int k : keys) screen.press(k);
  screen.press(key::Escape);
  OBI.Name = bench::CardTexts::name(5000);
  OBITDATA.GetByKey();
  GLO.Action = 4;
  const auto start = Clock::now();
  GET_NAME();
  return msSince(start);
}

// The reads of one page: position at a record, read it and the 14 after it.
double pageFloorMs(int pages) {
  OBI.Name = bench::CardTexts::name(5000);
  OBITDATA.GetByKey();
  std::int32_t at = OBITDATA.RecordNumber();
  const auto start = Clock::now();
  for (int p = 0; p < pages; ++p) {
    OBITDATA.PositionByKey(at);
    for (int i = 0; i < 15; ++i) OBITDATA.NextRecord();
    at = OBITDATA.RecordNumber();
  }
  return msSince(start) / pages;
}

void BM_PickerPageTurn(benchmark::State& state) {
  data();
  const double ours = perKey(state, pickerVisit, std::vector<int>(kKeys, key::PgDn));
  report(state, ours, pageFloorMs(kKeys), 1.0);
}
BENCHMARK(BM_PickerPageTurn)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PickerJumpToEitherEnd(benchmark::State& state) {
  data();
  std::vector<int> keys;
  for (int i = 0; i < kKeys / 2; ++i) keys.insert(keys.end(), {key::CtrlPgDn, key::CtrlPgUp});
  const double ours = perKey(state, pickerVisit, keys);
  report(state, ours, pageFloorMs(kKeys), 1.0);
}
BENCHMARK(BM_PickerJumpToEitherEnd)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PickerScrollOneRow(benchmark::State& state) {
  data();
  std::vector<int> keys(13, key::Down);  // to the bottom row, then one record per key
  keys.insert(keys.end(), kKeys, key::Down);
  const double ours = perKey(state, pickerVisit, keys);
  report(state, ours, pageFloorMs(kKeys), 1.0);
}
BENCHMARK(BM_PickerScrollOneRow)->Unit(benchmark::kMillisecond)->Iterations(10);

// One visit of the set-up screen: form, verse and the first person picked, `typed` typed into
// the Pages field, then `keys`, then Ctrl+Esc. With `afterRuns`, each key arrives only once the
// screen waits again, since a print run discards keys typed ahead while it generates.
HeadlessBackend* lastScreen = nullptr;

double menuVisit(std::string_view typed, bool complete, const std::vector<int>& keys, bool afterRuns = false) {
  HeadlessBackend& screen = InstallHeadless();
  lastScreen = &screen;
  screen.press({key::Enter, key::Enter, key::Enter});
  screen.type(typed);
  if (complete) screen.press(key::Enter);
  for (int k : keys) {
    if (afterRuns) {
      screen.pressAfterIdle(k, 1);
    } else {
      screen.press(k);
    }
  }
  if (afterRuns) {
    screen.pressAfterIdle(key::CtrlEsc, 1);
  } else {
    screen.press(key::CtrlEsc);
  }
  FORMS.ClearRecord();
  VERSES.ClearRecord();
  OBITDATA.ClearRecord();
  const auto start = Clock::now();
  PRINT_MENU();
  return msSince(start);
}

double twoReadsFloorMs(int n) {
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    MCD.Code = "PSALM23";
    VERSES.GetByKey();
    FOR.Name = "Memorial Folder";
    FORMS.GetByKey();
  }
  return msSince(start) / n;
}

void BM_SetupScreenMenuKey(benchmark::State& state) {
  data();
  const double ours = perKey(state, [](const std::vector<int>& k) { return menuVisit("1", true, k); },
                             std::vector<int>(kKeys, key::Down));
  report(state, ours, twoReadsFloorMs(kKeys), 2.0);
}
BENCHMARK(BM_SetupScreenMenuKey)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SetupScreenRefusedPages(benchmark::State& state) {
  data();
  const double ours = perKey(state, [](const std::vector<int>& k) { return menuVisit("x", false, k); },
                             std::vector<int>(kKeys, key::Enter));
  report(state, ours, twoReadsFloorMs(kKeys), 2.0);
}
BENCHMARK(BM_SetupScreenRefusedPages)->Unit(benchmark::kMillisecond)->Iterations(10);

// The name step: form and verse picked, then the name list opened on `name` and its Enter. The
// time from that Enter to the screen's wait for the next key (with `warned`: to the end of the
// visit, the next key arriving only once the screen is idle, so the fit warning is complete).
double nameStepVisit(const std::string& name, bool warned) {
  HeadlessBackend& screen = InstallHeadless();
  std::vector<Clock::time_point> waits;
  screen.setWaitHook([&] { waits.push_back(Clock::now()); });
  screen.press({key::Enter, key::Enter, key::Enter});
  if (warned) {
    screen.pressAfterIdle(key::CtrlEsc, 1);
  } else {
    screen.press(key::CtrlEsc);
  }
  FORMS.ClearRecord();
  VERSES.ClearRecord();
  OBITDATA.ClearRecord();
  OBI.Name = name;
  PRINT_MENU();
  const auto end = Clock::now();
  if (waits.size() < 4 || GLO.Name.trimmed() != name) {
    std::fprintf(stderr, "the name step did not pick %s\n", name.c_str());
    std::abort();
  }
  return std::chrono::duration<double, std::milli>((warned ? end : waits[3]) - waits[2]).count();
}

// A name of 2,000 records beside a name of one, both from the Enter that picks the name: the
// key after it must not wait for the fit warning, which is worked out between keys.
void BM_NameStepOf2000Records(benchmark::State& state) {
  data();
  const std::string one = bench::CardTexts::name(1);
  double ours = 0, floor = 0, warned = 0;
  for (auto _ : state) {
    ours += nameStepVisit(kManyName, false);
    floor += nameStepVisit(one, false);
    warned += nameStepVisit(kManyName, true);
  }
  // The longest slice the screen runs between keys, as it runs them (25 records each, the run
  // judged as its blocks are measured).
  OBITDATA.ClearRecord();
  OBI.Name = kManyName;
  preview::RunFitWork work(preview::fitFontsOfFile(), true, false);
  double longestSlice = 0;
  for (bool done = false; !done;) {
    const auto slice = Clock::now();
    done = work.step(25);
    longestSlice = std::max(longestSlice, msSince(slice));
  }
  if (work.report().records != 2000) std::abort();
  const auto n = static_cast<double>(state.iterations());
  state.counters["longest_slice_ms"] = longestSlice;
  state.counters["ours_ms"] = ours / n;
  state.counters["floor_ms"] = floor / n;
  state.counters["ratio"] = ours / floor;
  state.counters["of_budget"] = ours / n / 50.0;
  state.counters["warning_done_ms"] = warned / n;
}
BENCHMARK(BM_NameStepOf2000Records)->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident set size of this process in KB.
long residentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

long rssAfter10 = 0, rssAfterAll = 0;
int printRuns = 0;

void countedConversion(std::string_view file) {
  defaultHandoffProcedures().DOCCVT(file);
  if (file.find("PCLVERSE") == std::string_view::npos) return;
  ++printRuns;
  // The test backend records every tone; forget them so its record does not count as growth.
  if (lastScreen) lastScreen->clearTones();
  if (printRuns == 10) rssAfter10 = residentKb();
  rssAfterAll = residentKb();
}

void BM_ResidentMemoryAcrossPrintRuns(benchmark::State& state) {
  data();
  constexpr int kRuns = 1000;
  handoffProcedures().DOCCVT = &countedConversion;
  double ms = 0;
  for (auto _ : state) {
    const long before = residentKb();
    ms = menuVisit("1", true, std::vector<int>(kRuns, key::Enter), true);
    state.counters["rss_start_mb"] = static_cast<double>(before) / 1024.0;
  }
  handoffProcedures() = defaultHandoffProcedures();
  state.counters["runs"] = printRuns;
  state.counters["ms_per_run"] = ms / kRuns;
  state.counters["rss_after_10_mb"] = static_cast<double>(rssAfter10) / 1024.0;
  state.counters["rss_after_all_mb"] = static_cast<double>(rssAfterAll) / 1024.0;
  state.counters["growth_kb"] = static_cast<double>(rssAfterAll - rssAfter10);
}
BENCHMARK(BM_ResidentMemoryAcrossPrintRuns)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
