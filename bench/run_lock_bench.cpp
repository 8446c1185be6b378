// The price of running whole: taking and releasing the installation's run lock, and the
// completion step that makes a run's three files the last run (the copies file taken in, the
// record of sizes and digests written, four renames), for the files of a 100-record page job.
// Target: both together under 1 ms per run, beside the run itself (tens of milliseconds).

#include <benchmark/benchmark.h>

#include <string>

#include "base/paths.hpp"
#include "jobs/last_run.hpp"
#include "support/temp_install.hpp"
#include "textfiles/run_lock.hpp"

namespace talvorin {
namespace {

testing::TempInstall& install() {
  static testing::TempInstall in;
  return in;
}

void BM_RunLockTakeAndRelease(benchmark::State& state) {
  install();
  for (auto _ : state) {
    RunLock lock;
    if (!lock.acquire(0)) state.SkipWithError("the lock was taken");
    lock.release();
  }
  state.counters["target_us"] = 1000;
}
BENCHMARK(BM_RunLockTakeAndRelease)->Unit(benchmark::kMicrosecond);

void BM_CompletionStep(benchmark::State& state) {
  install();
  // About the size of the rewritten job files of 100 records of one name.
  const std::string page(static_cast<std::size_t>(state.range(0)), 'p');
  const std::string verse(6 * 1024, 'v');
  testing::TempInstall::write(hostPath(pendingCopiesFile()), "\r\r\x1b&l1X \r\n\r\r\r");
  for (auto _ : state) {
    state.PauseTiming();
    {
      StagedRun run;
      testing::TempInstall::write(hostPath(kStagedPageJobFile), page);
      testing::TempInstall::write(hostPath(kStagedVerseJobFile), verse);
      state.ResumeTiming();
      std::string error;
      if (!run.commit(error)) state.SkipWithError(error.c_str());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["target_us"] = 1000;
}
BENCHMARK(BM_CompletionStep)->Arg(64 * 1024)->Arg(640 * 1024)->Unit(benchmark::kMicrosecond);

void BM_ReprintCheck(benchmark::State& state) {
  install();
  for (auto _ : state) {
    if (lastRunState() != LastRunState::Finished) state.SkipWithError("no finished run");
  }
  state.counters["target_us"] = 1000;
}
BENCHMARK(BM_ReprintCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
