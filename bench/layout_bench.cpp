// Costs of placing one text and of rewriting a job file, each beside a floor of the same run:
// - LAYOUT of a centred 65-character line: the arithmetic alone, with its keyed font read,
//   and with the screen work of a run (progress line per character, tone), against one bare
//   SQLite query of the same font row; the screen work also on the terminal backend, on a
//   pseudo-terminal;
// - DOCCVT of a 1 MB job file against copying the file with one read and one write.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <map>
#include <string>

#include "jobs/job_test_data.hpp"
#include "layout/doccvt.hpp"
#include "layout/layout.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "terminal/terminal.hpp"

namespace talvorin {

// Nanoseconds per line of LAYOUT on the terminal backend, from its child process.
double gTerminalLineNs = 0;

namespace {

const std::string kLine65 = "The Lord is my shepherd; I shall not want. He maketh me to lie do";

Decimal2 dec(std::int32_t hundredths) { return Decimal2::fromHundredths(hundredths); }

using testing::addFont;

struct Scene {
  Scene() {
    addFont(3, testing::kEsc + "(s1p12v0s0b4101T" + std::string(6, 'x'), 27);
    GLO.FormType = "A";
    window.frame(1, 1, 7, 53, 0x1F);
    OpenScreen(window);
  }
  ~Scene() { CloseScreen(); }
  testing::JobInstall in;
  Window window{7, 53, 17, 2, 0x1F};
};

void BM_PlaceText(benchmark::State& state) {
  Array1<std::int16_t, 92> widths;
  widths.fill(27);
  const std::string select = "\x1b(s1p12v0s0b4101Txxxxxx";
  for (auto _ : state)
    benchmark::DoNotOptimize(placeText({select, &widths}, dec(6000), dec(2000), kLine65, 'C', 'A', {}, {}));
}
BENCHMARK(BM_PlaceText);

void BM_LayoutWithFontRead(benchmark::State& state) {
  Scene s;
  for (auto _ : state) benchmark::DoNotOptimize(layoutDetail(dec(6000), dec(2000), 3, kLine65, 'C'));
}
BENCHMARK(BM_LayoutWithFontRead);

void BM_LayoutInARun(benchmark::State& state) {
  Scene s;
  for (auto _ : state) benchmark::DoNotOptimize(LAYOUT(dec(6000), dec(2000), 3, kLine65, 'C'));
  s.in.screen.clearTones();
}
BENCHMARK(BM_LayoutInARun);

// The same on the terminal backend: a child process on a pseudo-terminal of 80 x 25 runs the
// lines and reports the time per line through a pipe, while this process reads what the
// terminal is sent.
void BM_LayoutInARunOnTheTerminal(benchmark::State& state) {
  constexpr int kLines = 200000;
  for (auto _ : state) {
    int result[2];
    if (::pipe(result) != 0) return state.SkipWithError("no pipe");
    int master = -1;
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      Scene s;
      TerminalStart terminal = startCursesBackend();
      if (!terminal.backend) std::_Exit(1);
      InstallScreenBackend(std::move(terminal.backend));
      OpenScreen(s.window);
      for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(LAYOUT(dec(6000), dec(2000), 3, kLine65, 'C'));
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kLines; ++i) benchmark::DoNotOptimize(LAYOUT(dec(6000), dec(2000), 3, kLine65, 'C'));
      const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kLines;
      [[maybe_unused]] const ssize_t n = ::write(result[1], &ns, sizeof ns);
      restoreTerminal();
      std::_Exit(0);
    }
    double ns = 0;
    for (;;) {
      struct pollfd fds[2] = {{master, POLLIN, 0}, {result[0], POLLIN, 0}};
      if (::poll(fds, 2, 1000) < 0) break;
      char buffer[65536];
      if ((fds[0].revents & POLLIN) != 0 && ::read(master, buffer, sizeof buffer) <= 0) break;
      if ((fds[1].revents & POLLIN) != 0) {
        if (::read(result[0], &ns, sizeof ns) != sizeof ns) ns = 0;
        break;
      }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(master);
    ::close(result[0]);
    ::close(result[1]);
    gTerminalLineNs = ns;
  }
}
BENCHMARK(BM_LayoutInARunOnTheTerminal)->Iterations(1);

// Floor: the font row read by one prepared query, every column touched.
void BM_FontRowBareQuery(benchmark::State& state) {
  Scene s;
  sqlite3* db = nullptr;
  sqlite3_open_v2((s.in.install.data() / "FONTS.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM records WHERE \"Number\" = ?", -1, &q, nullptr);
  for (auto _ : state) {
    sqlite3_bind_int(q, 1, 3);
    if (sqlite3_step(q) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(q); ++i) {
        if (sqlite3_column_type(q, i) == SQLITE_INTEGER) {
          benchmark::DoNotOptimize(sqlite3_column_int64(q, i));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_blob(q, i));
          benchmark::DoNotOptimize(sqlite3_column_bytes(q, i));
        }
      }
    }
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
}
BENCHMARK(BM_FontRowBareQuery);

// A job file of about 1 MB made of page blocks: 100-byte slots, LF CR, CR LF CR.
std::string megabyteJob() {
  std::string block;
  for (int line = 0; line < 28; ++line) block += std::string(60, 'p') + std::string(140, ' ') + "\n\r";
  block += std::string(235, 'q') + "\r\n\r";
  std::string job = "\r\r";
  while (job.size() < 1'000'000) job += block;
  return job + "\r\r";
}

void BM_Doccvt1MB(benchmark::State& state) {
  Scene s;
  const std::string job = megabyteJob();
  const auto path = s.in.install.data() / "PCLPRINT.TXT";
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempInstall::write(path, job);
    state.ResumeTiming();
    DOCCVT("\\VELDRANE\\DATA\\PCLPRINT.TXT");
  }
}
BENCHMARK(BM_Doccvt1MB)->Unit(benchmark::kMillisecond);

// Floor: the same file read with one call and written to another name with one call.
void BM_CopyFile1MB(benchmark::State& state) {
  Scene s;
  const std::string job = megabyteJob();
  const auto from = s.in.install.data() / "PCLPRINT.TXT";
  const auto to = s.in.install.data() / "COPY.TXT";
  testing::TempInstall::write(from, job);
  std::string buffer(job.size(), '\0');
  for (auto _ : state) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    std::fclose(in);
    std::FILE* out = std::fopen(to.c_str(), "wb");
    std::fwrite(buffer.data(), 1, n, out);
    std::fclose(out);
  }
}
BENCHMARK(BM_CopyFile1MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvorin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Collect : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
      ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;  // nanoseconds
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("\nLAYOUT of a 65-character centred line (target under 2 us without screen work):\n");
  std::printf("  arithmetic only          %8.3f us\n", t["BM_PlaceText"] / 1000);
  std::printf("  with its font read       %8.3f us   %.2f x the bare font query\n", t["BM_LayoutWithFontRead"] / 1000,
              ratio(t["BM_LayoutWithFontRead"], t["BM_FontRowBareQuery"]));
  std::printf("  with the screen work     %8.3f us   %.2f x the bare font query\n", t["BM_LayoutInARun"] / 1000,
              ratio(t["BM_LayoutInARun"], t["BM_FontRowBareQuery"]));
  std::printf("  the same on the terminal  %8.3f us\n", talvorin::gTerminalLineNs / 1000);
  std::printf("  bare font query (floor)  %8.3f us\n", t["BM_FontRowBareQuery"] / 1000);
  std::printf("DOCCVT of a 1 MB job file: %.2f ms, %.2f x copying the file (target within 3 x)\n",
              t["BM_Doccvt1MB"] / 1e6, ratio(t["BM_Doccvt1MB"], t["BM_CopyFile1MB"]));
  benchmark::Shutdown();
  return 0;
}
