// The printer status query that the status line runs three times a second, per target kind,
// and one whole status line run (SHO_TIME) on the headless screen. The floor is one stat() of
// the printer map, which every query makes to notice an edited map.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "screen/headless.hpp"
#include "base/paths.hpp"
#include "printer/printer_map.hpp"
#include "printer/printer_status.hpp"
#include "screen/screen.hpp"
#include "setup/printer_windows.hpp"
#include "shell/records.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

using testing::TempInstall;

struct Install {
  Install() {
    std::filesystem::create_directories(dir.root() / "VELDRANE" / "SPOOL");
    TempInstall::write(dir.root() / "VELDRANE" / "PRINTERS.CFG",
                       "# bench\n"
                       "LPT1=spool:\\VELDRANE\\SPOOL\\\n"
                       "LPT2=offline\n"
                       "LPT3=/dev/null\n"
                       "LPT4=cups:BenchQueue\n");
    // A scheduler nobody answers on: the query must still come back at once from the cache.
    ::setenv("CUPS_SERVER", (dir.root() / "no-cupsd.sock").c_str(), 1);
  }
  TempInstall dir;
};

Install& install() {
  static Install in;
  return in;
}

// Nanoseconds of one stat() of the map, measured once per run for the ratios.
double floorNs() {
  static const double ns = [] {
    const std::string path = hostPath(kPrinterMapPath);
    const int n = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      struct stat st {};
      benchmark::DoNotOptimize(::stat(path.c_str(), &st));
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
  }();
  return ns;
}

// Runs `body` per iteration and reports its time as a multiple of the floor.
template <typename F>
void timed(benchmark::State& state, F body) {
  const double floor = floorNs();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["x_floor"] = ns / static_cast<double>(state.iterations()) / floor;
  state.counters["us"] = ns / static_cast<double>(state.iterations()) / 1000.0;
}

void BM_MapStatFloor(benchmark::State& state) {
  install();
  const std::string path = hostPath(kPrinterMapPath);
  timed(state, [&path] {
    struct stat st {};
    benchmark::DoNotOptimize(::stat(path.c_str(), &st));
  });
}
BENCHMARK(BM_MapStatFloor);

void BM_Query(benchmark::State& state) {
  install();
  const int port = static_cast<int>(state.range(0));
  queryPrinterStatus(port);  // a slow target's first answer is waited for once
  timed(state, [port] { benchmark::DoNotOptimize(queryPrinterStatus(port)); });
  static const char* const kinds[] = {"", "spool", "offline", "device", "queue"};
  state.SetLabel(kinds[port]);
}
BENCHMARK(BM_Query)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

void BM_SHO_TIME(benchmark::State& state) {
  install();
  InstallHeadless();
  Window w(0x1F);
  ScopedScreen open(w);
  SYS.PrinterPort = 1;
  timed(state, [] { SHO_TIME(); });
}
BENCHMARK(BM_SHO_TIME);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
