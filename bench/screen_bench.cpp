// Screen runtime costs on the headless backend:
// - one changed field presented versus a full repaint: cells carried and time, as ratios;
// - one idle call through the key wait versus calling the procedure directly.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "screen/headless.hpp"
#include "screen/screen.hpp"

namespace talvorin {
namespace {

// A set-up-like screen: a full window with texts everywhere and one 46-wide bar field.
struct Scene {
  Scene() : screen(InstallHeadless()), w(0x1F) {
    for (int r = 1; r <= kScreenRows; ++r) w.text(r, 1, std::string(kScreenCols, static_cast<char>('A' + r % 26)));
    field = w.display(10, 30, 46, [this] { return value; }, Attr{0x71});
    OpenScreen(w);
    present();
  }
  ~Scene() { CloseScreen(); }
  void present() {
    screen.press('x');
    ReadKey();
  }
  HeadlessBackend& screen;
  Window w;
  int field = 0;
  std::string value;
};

void BM_FieldRedraw(benchmark::State& state) {
  Scene s;
  std::size_t cells = 0, presents = 0;
  int n = 0;
  for (auto _ : state) {
    // A different form name in the whole bar each time.
    s.value = std::string(46, ++n % 2 == 0 ? 'X' : 'Y');
    DisplayField(s.field);
    const std::size_t before = s.screen.cellsPresented();
    s.present();
    cells += s.screen.cellsPresented() - before;
    ++presents;
  }
  state.counters["cells"] = static_cast<double>(cells) / static_cast<double>(presents);
}
BENCHMARK(BM_FieldRedraw);

// Floor for the ratio: every cell of the display changes before the present.
void BM_FullRepaint(benchmark::State& state) {
  Scene s;
  std::size_t cells = 0, presents = 0;
  int n = 0;
  for (auto _ : state) {
    SetTextColors(++n % 2 == 0 ? 15 : 14, 1);
    ClearArea();
    const std::size_t before = s.screen.cellsPresented();
    s.present();
    cells += s.screen.cellsPresented() - before;
    ++presents;
  }
  state.counters["cells"] = static_cast<double>(cells) / static_cast<double>(presents);
}
BENCHMARK(BM_FullRepaint);

// The status-line routine's shape: three short texts at fixed places.
void statusLine() {
  const std::int32_t t = ClockNow();
  char time[16];
  std::snprintf(time, sizeof time, "%2d:%02d:%02d PM", (t / 360000) % 12 + 1, (t / 6000) % 60, (t / 100) % 60);
  ShowText(1, 62, "PRINTER: On - Line");
  ShowText(2, 2, "512 KB Ram Available");
  ShowText(2, 69, time);
}

void BM_IdleCallDirect(benchmark::State& state) {
  Scene s;
  for (auto _ : state) statusLine();
}
BENCHMARK(BM_IdleCallDirect);

// One idle call as the key wait makes it: the time-out, the call, and the present after it.
void BM_IdleCallInWait(benchmark::State& state) {
  Scene s;
  Window popup(13, 39, 5, 39, 0x4F);
  OpenScreen(popup);
  RegisterIdle(statusLine, 0.33);
  for (auto _ : state) {
    s.screen.pressAfterIdle('x', 1);
    ReadKey();
  }
  CloseScreen();
}
BENCHMARK(BM_IdleCallInWait);

}  // namespace
}  // namespace talvorin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Collect : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) {
        const std::string name = r.benchmark_name();
        times[name] = r.GetAdjustedRealTime();
        auto it = r.counters.find("cells");
        if (it != r.counters.end()) cells[name] = it->second;
      }
      ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times, cells;
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("\nfield redraw / full repaint: cells %.4f (%.0f of %.0f), time %.3f\n",
              ratio(reporter.cells["BM_FieldRedraw"], reporter.cells["BM_FullRepaint"]),
              reporter.cells["BM_FieldRedraw"], reporter.cells["BM_FullRepaint"],
              ratio(reporter.times["BM_FieldRedraw"], reporter.times["BM_FullRepaint"]));
  std::printf("idle call in the key wait / direct call: time %.2f (%.2f us per idle call)\n",
              ratio(reporter.times["BM_IdleCallInWait"], reporter.times["BM_IdleCallDirect"]),
              reporter.times["BM_IdleCallInWait"] / 1000.0);
  benchmark::Shutdown();
  return 0;
}
