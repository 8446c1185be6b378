// What the operator sees: the real program on a pseudo-terminal with the terminal backend, on
// demo installations with many OBITDATA records, each figure beside a floor of the same run:
// - a print run by keys only, from Enter on "Start Printing Now" to the job in the spool, at
//   100 and 1,000 records of one name (sound off, so no silent pause counts), against
//   `veldata print` of the same choices, started and run to its end;
// - start-up to the first painted screen (the form list), against the program's own figure at
//   1,000 records;
// - opening each list and a page turn in the name list at 1,000, 100,000 and 1,000,000 records,
//   against the same at 1,000 records, and the program's peak resident memory with the name
//   list open (target under 16 MB).
// A screen counts as painted when the program has written its last byte and then stays quiet
// for longer than the terminal's refresh interval. Each figure is the median of a few tries.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bulk_obitdata.hpp"
#include "support/temp_install.hpp"
#include "veldata/installation.hpp"

namespace talvorin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPersonOfTheRun = "AAAA Bench Person";
constexpr auto kQuiet = 40ms;  // longer than the terminal backend's refresh interval
constexpr int kTries = 5;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string firstValue(const fs::path& file, const char* column) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const std::string sql = std::string("SELECT \"") + column + "\" FROM records ORDER BY \"" + column + "\" LIMIT 1";
  sqlite3_stmt* q = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  return value;
}

// A demo installation with `records` more OBITDATA records, the settings' sound off.
struct Installation {
  Installation(int records, bool oneName) {
    std::ostringstream log;
    veldata::demoInstallation(dir(), log);
    bench::bulkFillObitdata((data() / "OBITDATA.DAT").string(), records, [oneName](int r) {
      if (oneName) return std::string(kPersonOfTheRun);
      char name[40];
      std::snprintf(name, sizeof name, "Person %07d", r);
      return std::string(name);
    });
    sqlite3* db = nullptr;
    sqlite3_open((data() / "SYSTEM.DAT").c_str(), &db);
    sqlite3_exec(db, "UPDATE records SET \"Sound\" = 'N'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    form = firstValue(data() / "FORMS.DAT", "Name");
    verse = firstValue(data() / "VERSES.DAT", "Code");
  }
  fs::path dir() const { return temp.root() / "demo"; }
  fs::path data() const { return dir() / "VELDRANE" / "DATA"; }
  fs::path spool() const { return dir() / "VELDRANE" / "SPOOL"; }
  int spooledJobs() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(spool())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".JOB")) return -1;  // the batch file is still writing one
      n += name.starts_with("JOB");
    }
    return n;
  }
  testing::TempInstall temp;
  std::string form, verse;
};

// The program on a pseudo-terminal of 80 x 25; a thread reads everything it writes.
class Terminal {
 public:
  Terminal(const fs::path& dir, const std::vector<std::string>& argv) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) std::_Exit(127);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      std::_Exit(127);
    }
    reader_ = std::thread([this] { read(); });
  }
  ~Terminal() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    stop_ = true;
    reader_.join();
    ::close(master_);
  }

  void send(std::string_view bytes) {
    [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
  }

  // From `start` to the last byte written before the program went quiet.
  double untilQuiet(Clock::time_point start) {
    for (;;) {
      std::this_thread::sleep_for(2ms);
      const std::lock_guard lock(mutex_);
      if (last_ > start && Clock::now() - last_ >= kQuiet) return ms(last_ - start);
    }
  }
  // Waits until `text` has been written since the output was last cleared.
  void waitFor(const std::string& text) {
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        if (output_.find(text) != std::string::npos) return;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    output_.clear();
  }
  // The program's peak resident memory so far, in megabytes (VmHWM).
  double peakMegabytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
  }

 private:
  void read() {
    char buffer[65536];
    while (!stop_) {
      struct pollfd p {master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      const std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
      last_ = Clock::now();
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
  Clock::time_point last_{};
};

constexpr std::string_view kEnter = "\r";
constexpr std::string_view kEsc = "\x1b[27u";  // plain Esc without the lone-Escape delay
constexpr std::string_view kPgDn = "\x1b[6~";

void report(benchmark::State& state, double ours, double floor, double target) {
  for (auto _ : state) {
  }
  state.counters["ours_ms"] = ours;
  state.counters["floor_ms"] = floor;
  state.counters["ratio"] = ours / floor;
  state.counters["target_ratio"] = target;
}

// The program at its action menu, the choices made by keys: first form, first verse, the
// person of the run (first in key order), one copy.
void toTheMenu(Terminal& t) {
  t.waitFor("PRINT ON WHICH FORM?");
  std::this_thread::sleep_for(50ms);
  t.send(kEnter);
  t.waitFor("USE WHICH VERSE?");
  std::this_thread::sleep_for(50ms);
  t.send(kEnter);
  t.waitFor("PRINT WHICH NAME?");
  std::this_thread::sleep_for(50ms);
  t.send(kEnter);
  std::this_thread::sleep_for(100ms);
  t.send("1");
  t.send(kEnter);
  t.waitFor("Start Printing Now");
  std::this_thread::sleep_for(100ms);
}

void BM_PrintRunFromTheScreen(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  Installation in(records, true);
  std::vector<double> ours, floor;
  {
    Terminal t(in.dir(), {TALVORIN_PROGRAM});
    toTheMenu(t);
    for (int i = 0; i < kTries; ++i) {
      const int before = in.spooledJobs();
      const auto start = Clock::now();
      t.send(kEnter);
      while (in.spooledJobs() != before + 1) std::this_thread::sleep_for(200us);
      ours.push_back(ms(Clock::now() - start));
      // The quantity stays shown for its pause before the menu takes keys again.
      std::this_thread::sleep_for(3700ms);
    }
  }
  for (int i = 0; i < kTries; ++i) {
    const std::string cmd = std::string("'") + TALVORIN_VELDATA + "' print '" + in.dir().string() + "' --form '" +
                            in.form + "' --verse '" + in.verse + "' --name '" + kPersonOfTheRun +
                            "' --copies 1 >/dev/null 2>&1";
    const auto start = Clock::now();
    [[maybe_unused]] const int rc = std::system(cmd.c_str());
    floor.push_back(ms(Clock::now() - start));
  }
  report(state, median(ours), median(floor), 1.5);
}
BENCHMARK(BM_PrintRunFromTheScreen)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Start-up, the three lists opened and a page turn in the name list, at one file size.
struct ListFigures {
  double startup = 0, formList = 0, verseList = 0, nameList = 0, pageTurn = 0;
  double peakMegabytes = 0;  // with the name list open and a page turned
};

ListFigures listFigures(int records) {
  Installation in(records, false);
  std::vector<double> startup, form, verse, name, page, peak;
  for (int i = 0; i < kTries; ++i) {
    const auto start = Clock::now();
    Terminal t(in.dir(), {TALVORIN_PROGRAM});
    t.waitFor("PRINT ON WHICH FORM?");
    startup.push_back(t.untilQuiet(start));
    auto at = Clock::now();
    t.send(kEnter);
    verse.push_back(t.untilQuiet(at));
    at = Clock::now();
    t.send(kEnter);
    name.push_back(t.untilQuiet(at));
    at = Clock::now();
    t.send(kPgDn);
    page.push_back(t.untilQuiet(at));
    peak.push_back(t.peakMegabytes());
    at = Clock::now();
    t.send(kEsc);
    t.untilQuiet(at);
    at = Clock::now();
    t.send(kEsc);
    form.push_back(t.untilQuiet(at));
  }
  return {median(startup), median(form), median(verse), median(name), median(page), median(peak)};
}

const ListFigures& atThousand() {
  static const ListFigures f = listFigures(1000);
  return f;
}

void BM_ListsAtSize(benchmark::State& state) {
  const ListFigures base = atThousand();
  const ListFigures f = state.range(0) == 1000 ? base : listFigures(static_cast<int>(state.range(0)));
  for (auto _ : state) {
  }
  state.counters["startup_ms"] = f.startup;
  state.counters["form_list_ms"] = f.formList;
  state.counters["verse_list_ms"] = f.verseList;
  state.counters["name_list_ms"] = f.nameList;
  state.counters["page_turn_ms"] = f.pageTurn;
  state.counters["name_list_ratio"] = f.nameList / base.nameList;
  state.counters["verse_list_ratio"] = f.verseList / base.verseList;
  state.counters["form_list_ratio"] = f.formList / base.formList;
  state.counters["page_turn_ratio"] = f.pageTurn / base.pageTurn;
  state.counters["startup_ratio"] = f.startup / base.startup;
  state.counters["peak_MB"] = f.peakMegabytes;
  state.counters["peak_target_MB"] = 16;
}
BENCHMARK(BM_ListsAtSize)->Arg(1000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
