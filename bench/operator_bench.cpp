// What the operator sees: the real program on a pseudo-terminal with the terminal backend, on
// demo installations with many realistic OBITDATA cards (bench/support/card_texts.hpp), each
// figure beside a floor measured in the same run:
// - a print run by keys only, from Enter on "Start Printing Now" to the job in the spool (the
//   kit's real send), at 100 and 1,000 cards of one person (sound off, so no silent pause
//   counts), each run's job checked for the person chosen (wrong_person counts the runs that
//   printed another), against `veldata print` of the same choices, started and run to its end,
//   and the program's peak resident memory after the runs (target 16 MB);
// - start-up to the first painted screen (the form list), against `cat` started on a fresh
//   pseudo-terminal showing the same bytes;
// - opening each list, a page turn in the name list and a key in the action menu, against `cat`
//   showing the same bytes on a pseudo-terminal of its own; the name list also beside the same
//   SQL (its first page in key order) in the library alone; at 1,000, 100,000 and 1,000,000
//   cards, with the program's peak resident memory with the name list open (target 16 MB).
// - the records program at 1,000 and 1,000,000 cards: a letter typed ahead in the card texts
//   list (the jump to the first name that starts with the letters, redrawn) and a key typed in
//   a card line with a form chosen for the fit check (the live fit line redrawn), each per key
//   against `cat` showing the same bytes, and its peak resident memory after searches for a
//   common and a rare word (target 16 MB) against its peak at its first screen;
// - the page turn and the type-ahead beside a bare curses program repainting all 25 x 80 cells
//   (bench/support/curses_repaint.cpp), the least a full-screen program on curses pays.
// Peak memory is each program's, beside its peak at its first screen (the fixed cost); `veldata
// print`'s is that of the tool and the kit's sender it waits for.
// A screen counts as painted when the program has written its last byte and then stays quiet
// for longer than the terminal's refresh interval. Each figure is the median of a few tries.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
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
#include "support/card_texts.hpp"
#include "support/measures.hpp"
#include "support/pty_terminal.hpp"
#include "support/temp_install.hpp"
#include "veldata/installation.hpp"

namespace talvorin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPersonOfTheRun = "AAAA Bench Person";
constexpr int kTries = 5;

using bench::firstValue;
using bench::median;
using bench::runMeasured;
using bench::ms;
using Terminal = bench::PtyTerminal;

// A demo installation with `records` more OBITDATA records, the settings' sound off.
struct Installation {
  Installation(int records, bool oneName) {
    std::ostringstream log;
    veldata::demoInstallation(dir(), log);
    if (oneName) {
      bench::bulkFillObitdata((data() / "OBITDATA.DAT").string(), records, [](int) { return std::string(kPersonOfTheRun); });
    } else {
      bench::bulkFillObitdata((data() / "OBITDATA.DAT").string(), records);
    }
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
  // The newest job in the spool.
  std::string newestJob() const {
    fs::path newest;
    for (const auto& e : fs::directory_iterator(spool())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("JOB") && (newest.empty() || name > newest.filename().string())) newest = e.path();
    }
    return newest.empty() ? std::string() : testing::TempInstall::read(newest);
  }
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

constexpr std::string_view kEnter = "\r";
constexpr std::string_view kEsc = "\x1b[27u";  // plain Esc without the lone-Escape delay
constexpr std::string_view kPgDn = "\x1b[6~";
constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kDown = "\x1b[B";

void report(benchmark::State& state, double ours, double floor, double target) {
  for (auto _ : state) {
  }
  state.counters["ours_ms"] = ours;
  state.counters["floor_ms"] = floor;
  state.counters["ratio"] = ours / floor;
  state.counters["target"] = target;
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
  int wrongPerson = 0;
  double peak = 0;       // the program's, after the runs
  double peakFloor = 0;  // the program's at the action menu, before the first run
  {
    Terminal t(in.dir(), {TALVORIN_PROGRAM});
    toTheMenu(t);
    peakFloor = t.peakMegabytes();
    for (int i = 0; i < kTries; ++i) {
      const int before = in.spooledJobs();
      const auto start = Clock::now();
      t.send(kEnter);
      while (in.spooledJobs() != before + 1) std::this_thread::sleep_for(200us);
      ours.push_back(ms(Clock::now() - start));
      if (in.newestJob().find(kPersonOfTheRun) == std::string::npos) ++wrongPerson;
      // The quantity stays shown for its pause before the menu takes keys again.
      std::this_thread::sleep_for(3700ms);
    }
    peak = t.peakMegabytes();
  }
  std::vector<double> toolPeak;
  for (int i = 0; i < kTries; ++i) {
    const auto [took, mb] = runMeasured({TALVORIN_VELDATA, "print", in.dir().string(), "--form", in.form, "--verse",
                                         in.verse, "--name", kPersonOfTheRun, "--copies", "1"});
    floor.push_back(took);
    toolPeak.push_back(mb);
  }
  // The data tool doing the least of its kind: its help, which opens nothing.
  const double toolFloor = runMeasured({TALVORIN_VELDATA, "print", "--help"}).second;
  report(state, median(ours), median(floor), 1.5);
  state.counters["wrong_person"] = wrongPerson;
  state.counters["peak_MB"] = peak;
  state.counters["peak_floor_MB"] = peakFloor;
  state.counters["veldata_print_peak_MB"] = median(toolPeak);
  state.counters["veldata_print_peak_floor_MB"] = toolFloor;
  state.counters["peak_target"] = 16;
}
BENCHMARK(BM_PrintRunFromTheScreen)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first page of the name list as the library alone reads it: the same SQL, bare.
double nameListSqlFloor(const fs::path& file) {
  sqlite3* db = nullptr;
  const auto start = Clock::now();
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid, * FROM records ORDER BY \"Name\", rowid LIMIT 16", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(q, 1));
  sqlite3_finalize(q);
  sqlite3_close(db);
  return ms(Clock::now() - start);
}

// One step the operator makes and its floor: the time to the painted screen, and `cat` showing
// the bytes the program wrote for it.
struct Step {
  std::vector<double> ours, floor;
  void add(double t, double f) {
    ours.push_back(t);
    floor.push_back(f);
  }
};

// Start-up, the three lists opened, a page turn in the name list and a key in the action menu,
// at one file size.
struct ListFigures {
  Step startup, formList, verseList, nameList, pageTurn, menuKey;
  std::vector<double> cursesRepaint;
  double nameListSql = 0;
  double peakMegabytes = 0;  // with the name list open and a page turned
  double firstScreenPeak = 0;  // at the first screen
};

ListFigures listFigures(int records) {
  Installation in(records, false);
  ListFigures f;
  bench::CatFloor cat;
  bench::CursesFloor curses(TALVORIN_CURSES_FLOOR);
  std::vector<double> peak, firstPeak, sql;
  // Times a key to the painted screen, and the floor of the bytes it brought.
  const auto key = [&](Terminal& t, std::string_view bytes, Step& step) {
    t.clear();
    const auto at = Clock::now();
    t.send(bytes);
    const double ours = t.untilQuiet(at);
    step.add(ours, cat.show(t.output()));
  };
  for (int i = 0; i < kTries; ++i) {
    const auto start = Clock::now();
    Terminal t(in.dir(), {TALVORIN_PROGRAM});
    t.waitFor("PRINT ON WHICH FORM?");
    const double ours = t.untilQuiet(start);
    f.startup.add(ours, bench::catStartFloor(in.temp.root(), t.output()));
    firstPeak.push_back(t.peakMegabytes());
    key(t, kEnter, f.verseList);
    key(t, kEnter, f.nameList);
    sql.push_back(nameListSqlFloor(in.data() / "OBITDATA.DAT"));
    key(t, kPgDn, f.pageTurn);
    f.cursesRepaint.push_back(curses.repaint());
    peak.push_back(t.peakMegabytes());
    t.clear();
    auto at = Clock::now();
    t.send(kEsc);
    t.untilQuiet(at);
    key(t, kEsc, f.formList);
  }
  // The action menu, reached by choosing form, verse, name and quantity.
  {
    Terminal t(in.dir(), {TALVORIN_PROGRAM});
    toTheMenu(t);
    for (int i = 0; i < kTries; ++i) key(t, i % 2 ? kUp : kDown, f.menuKey);
  }
  f.nameListSql = median(sql);
  f.peakMegabytes = median(peak);
  f.firstScreenPeak = median(firstPeak);
  return f;
}

void put(benchmark::State& state, const std::string& name, const Step& step) {
  const double ours = median(step.ours), floor = median(step.floor);
  state.counters[name + "_ms"] = ours;
  state.counters[name + "_floor_ms"] = floor;
  state.counters[name + "_ratio"] = ours / floor;
}

void BM_ListsAtSize(benchmark::State& state) {
  const ListFigures f = listFigures(static_cast<int>(state.range(0)));
  for (auto _ : state) {
  }
  put(state, "startup", f.startup);
  put(state, "form_list", f.formList);
  put(state, "verse_list", f.verseList);
  put(state, "name_list", f.nameList);
  put(state, "page_turn", f.pageTurn);
  put(state, "menu_key", f.menuKey);
  state.counters["name_list_sql_ms"] = median(f.nameList.ours);
  state.counters["name_list_sql_floor_ms"] = f.nameListSql;
  state.counters["page_turn_vs_curses_ms"] = median(f.pageTurn.ours);
  state.counters["page_turn_vs_curses_floor_ms"] = median(f.cursesRepaint);
  state.counters["peak_MB"] = f.peakMegabytes;
  state.counters["peak_floor_MB"] = f.firstScreenPeak;
  state.counters["peak_target"] = 16;
}
BENCHMARK(BM_ListsAtSize)->Arg(1000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr std::string_view kF3 = "\x1bOR";
constexpr std::string_view kF4 = "\x1bOS";
constexpr std::string_view kBackspace = "\x7f";

// The records program's operator keys at one file size: the type-ahead in the card texts list,
// searches, and the live fit line of the card edit screen.
struct RecordsFigures {
  Step typeAhead, fitLine;
  std::vector<double> cursesRepaint;
  double firstScreenPeak = 0, afterSearchesPeak = 0;
};

RecordsFigures recordsFigures(int records) {
  Installation in(records, false);
  RecordsFigures f;
  bench::CatFloor cat;
  bench::CursesFloor curses(TALVORIN_CURSES_FLOOR);
  Terminal t(in.dir(), {TALVORIN_RECORDS});
  t.waitFor("MAIN MENU");
  t.untilQuiet(Clock::now() - 1ms);
  f.firstScreenPeak = t.peakMegabytes();
  const auto key = [&](std::string_view bytes, Step& step) {
    t.clear();
    const auto at = Clock::now();
    t.send(bytes);
    const double ours = t.untilQuiet(at);
    step.add(ours, cat.show(t.output()));
  };
  // A key and the screen it brings, painted: `shown` written (or a while passed, as a screen
  // drawn over another may send only the cells that differ), then the program quiet.
  const auto settle = [&](std::string_view bytes, const std::string& shown) {
    t.clear();
    const auto at = Clock::now();
    t.send(bytes);
    t.waitFor(shown, 30s);
    t.untilQuiet(at);
  };
  settle("c", "Card Texts");
  settle(kEnter, "CARD TEXTS");
  // Letters that keep finding names: a first name's start, then a letter typed and taken back.
  const std::string letters = "mar";
  for (char c : letters) key(std::string(1, c), f.typeAhead);
  for (int i = 0; i < kTries; ++i) {
    key(std::string(1, static_cast<char>('a' + i)), f.typeAhead);
    f.cursesRepaint.push_back(curses.repaint());
    key(kBackspace, f.typeAhead);
  }
  // Searches for a word most cards hold and one that few do, each to its first page.
  for (const std::string_view word : {bench::CardTexts::kCommonWord, bench::CardTexts::kRareWord}) {
    settle(kF3, "SEARCH");
    settle(std::string(word) + std::string(kEnter), "Search: ");
    settle(kEsc, "Type the first letters");
  }
  f.afterSearchesPeak = t.peakMegabytes();
  // A form for the fit check, then the first card open and keys typed into its first line.
  settle(kF4, "FORM FOR THE FIT CHECK");
  settle(kEnter, "CARD TEXTS");
  settle(kEnter, "Ln  Font");
  for (int i = 0; i < kTries; ++i) key(std::string(1, static_cast<char>('a' + i)), f.fitLine);
  return f;
}

void BM_RecordsProgramAtSize(benchmark::State& state) {
  const RecordsFigures f = recordsFigures(static_cast<int>(state.range(0)));
  for (auto _ : state) {
  }
  put(state, "type_ahead", f.typeAhead);
  put(state, "fit_line", f.fitLine);
  state.counters["type_ahead_vs_curses_ms"] = median(f.typeAhead.ours);
  state.counters["type_ahead_vs_curses_floor_ms"] = median(f.cursesRepaint);
  state.counters["searches_peak_MB"] = f.afterSearchesPeak;
  state.counters["searches_peak_floor_MB"] = f.firstScreenPeak;
  state.counters["peak_target"] = 16;
}
BENCHMARK(BM_RecordsProgramAtSize)->Arg(1000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
