// The records program on the headless backend over OBITDATA files of 100,000 and 1,000,000
// records, each figure beside a floor measured in the same run:
// - type-ahead: a typed letter on the card texts list to the redrawn list (the jump to the first
//   name that starts with the letters, a page of 18 rows read and drawn, each row judged against
//   the fit form), per key, against the record reads of a page (a keyset position, 18 reads);
// - search: the first page of the records that hold a word, through the file's word index, for
//   a word one record in a thousand holds and for one no record holds, against the same page
//   reads (and, beside it, how long the first search of the file took to make the index);
// - the live fit line of a body line per keystroke, against the placement of that one line;
// - resident memory of the process with the 100,000-record list used (measured first).
// Per-key figures are the time of a scripted visit with K keys minus the same visit without
// them, divided by K, so opening and closing the screens do not count.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "entry/fit_check.hpp"
#include "entry/record_list.hpp"
#include "entry/screens.hpp"
#include "entry/session.hpp"
#include "layout/layout.hpp"
#include "records/record_backend.hpp"
#include "screen/headless.hpp"
#include "screen/keys.hpp"
#include "shell/records.hpp"
#include "support/temp_install.hpp"
#include "support/figures.hpp"

namespace talvorin {
namespace {

using bench::report;
using bench::perKey;
using bench::memoryKiB;

using Clock = std::chrono::steady_clock;
constexpr int kKeys = 40;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Card-like records straight through SQLite: a name (in scattered order), line 1 and body line 1
// filled; one record in a thousand has "Lindqvist" in its body line.
void fill(const std::string& path, int records) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  const auto columns = recordColumns(kObiLayout);
  std::string sql = "INSERT INTO records (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", \"" : "\"") + columns[i].name + "\"";
  sql += ") VALUES (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += i ? ", ?" : "?";
  sql += ")";
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr);
  for (int r = 0; r < records; ++r) {
    char name[48];
    std::snprintf(name, sizeof name, "Surname%07d, Given", static_cast<int>((static_cast<long long>(r) * 7919) % records));
    const char* body = r % 1000 == 7 ? "Services at Lindqvist chapel" : "Services at St. Mark chapel";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      const std::string& c = columns[i].name;
      if (c == "Name") {
        sqlite3_bind_text(ins, at, name, -1, SQLITE_TRANSIENT);
      } else if (c == "Line1") {
        sqlite3_bind_text(ins, at, "In Loving Memory of", -1, SQLITE_STATIC);
      } else if (c == "Body_1") {
        sqlite3_bind_text(ins, at, body, -1, SQLITE_STATIC);
      } else if (columns[i].kind == ColumnKind::Text) {
        sqlite3_bind_text(ins, at, "", -1, SQLITE_STATIC);
      } else {
        sqlite3_bind_int(ins, at, 1);
      }
    }
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

std::map<int, double>& indexBuildMs() {
  static std::map<int, double> ms;
  return ms;
}

// One installation per size, made once; use() opens its files shared (closing the other's).
struct Install {
  explicit Install(int records) {
    for (RecordFile* const* f = allDataFiles(); f != allDataFiles() + kDataFileCount; ++f) (*f)->CreateFile();
    fill((dir.data() / "OBITDATA.DAT").string(), records);
    root = driveRoot();
    // The word index is made by the first search of a file, once; here by another process,
    // timed, so that the searches and the memory measured are those of every day.
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      OBITDATA.OpenShared();
      OBITDATA.SearchWords({"warmup"}, 0, 1);
      OBITDATA.CloseFile();
      ::_exit(LastErrorCode() == FileError::None ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    indexBuildMs()[records] = msSince(start);
  }
  testing::TempInstall dir;
  std::string root;
};

}  // namespace

void closeAll() {
  for (RecordFile* const* f = allDataFiles(); f != allDataFiles() + kDataFileCount; ++f) {
    if ((*f)->isOpen()) (*f)->CloseFile();
  }
}


std::map<int, std::unique_ptr<Install>>& installs() {
  static std::map<int, std::unique_ptr<Install>> made;
  return made;
}

namespace {

void use(int records) {
  auto& made = installs();
  static int current = 0;
  if (current == records) return;
  closeAll();
  auto& in = made[records];
  if (!in) in = std::make_unique<Install>(records);
  setDriveRoot(in->root);
  for (RecordFile* const* f = allDataFiles(); f != allDataFiles() + kDataFileCount; ++f) (*f)->OpenShared();
  if (FONTS.RecordCount() == 0) {
    FONTS.ClearRecord();
    FON.Number = 1;
    FON.Text03 = "Times 12 pt";
    for (std::size_t i = 1; i <= 92; ++i) FON.Width[i] = 25;
    FONTS.AddRecord();
  }
  entry::sessionFit() = entry::FitCheck();
  entry::sessionFit().loadFonts();
  entry::sessionFit().setForm("Memorial Folder", 'A', Decimal2(), Decimal2());
  current = records;
}

// One visit of the card texts list: the keys, then the end of the script.
double listVisit(const std::vector<int>& keys) {
  HeadlessBackend& screen = InstallHeadless();
  for (int k : keys) screen.press(k);
  const auto start = Clock::now();
  try {
    CARD_TEXTS();
  } catch (const ScriptExhausted&) {
  }
  return msSince(start);
}

// The reads of one page: position at a key, read the 18 records from there.
double pageFloorMs(int pages) {
  const auto start = Clock::now();
  for (int p = 0; p < pages; ++p) {
    char name[48];
    std::snprintf(name, sizeof name, "Surname%04d", (p * 37) % 1000);
    OBITDATA.ClearRecord();
    OBI.Name = name;
    OBITDATA.PositionByKey();
    for (int i = 0; i < entry::RecordList::kRows; ++i) OBITDATA.NextRecord();
  }
  return msSince(start) / pages;
}

// Letters that keep finding names: "surname0", then backspace and another digit, and so on.
std::vector<int> typeAheadKeys() {
  std::vector<int> keys;
  for (char c : std::string("surname")) keys.push_back(c);
  for (int i = 0; static_cast<int>(keys.size()) < kKeys; ++i) {
    keys.push_back('0' + i % 10);
    keys.push_back(key::Backspace);
  }
  return keys;
}

void BM_ResidentMemoryAt100000(benchmark::State& state) {
  use(100000);
  for (auto _ : state) {
    listVisit(typeAheadKeys());
    std::vector<int> keys{key::F3};
    for (char c : std::string("lindqvist")) keys.push_back(c);
    keys.push_back(key::Enter);
    listVisit(keys);
    state.counters["rss_kib"] = static_cast<double>(memoryKiB("VmRSS"));
    state.counters["rss_peak_kib"] = static_cast<double>(memoryKiB("VmHWM"));
    state.counters["of_budget"] = static_cast<double>(memoryKiB("VmRSS")) / (16.0 * 1024);
  }
}
BENCHMARK(BM_ResidentMemoryAt100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TypeAhead(benchmark::State& state) {
  use(static_cast<int>(state.range(0)));
  const std::vector<int> keys = typeAheadKeys();
  report(state, perKey(state, listVisit, keys), pageFloorMs(kKeys), 5.0);
}
BENCHMARK(BM_TypeAhead)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// F3, the word, Enter: the first page of matches drawn.
void search(benchmark::State& state, const std::string& word) {
  use(static_cast<int>(state.range(0)));
  std::vector<int> keys{key::F3};
  for (char c : word) keys.push_back(c);
  keys.push_back(key::Enter);
  double with = 0, without = 0;
  for (auto _ : state) {
    with += listVisit(keys);
    without += listVisit({});
  }
  report(state, (with - without) / static_cast<double>(state.iterations()), pageFloorMs(kKeys), 5.0);
  state.counters["index_made_ms"] = indexBuildMs()[static_cast<int>(state.range(0))];
}

void BM_SearchRareWord(benchmark::State& state) { search(state, "lindqvist"); }
BENCHMARK(BM_SearchRareWord)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchWordNoRecordHolds(benchmark::State& state) { search(state, "zebra"); }
BENCHMARK(BM_SearchWordNoRecordHolds)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LiveFitLinePerKeystroke(benchmark::State& state) {
  use(100000);
  ObiRecord rec;
  rec.Name = "Rosa Delgado";
  rec.NameFont = 1;
  for (std::size_t k = 1; k <= 21; ++k) {
    rec.Body[k] = "She gave her love in simple ways, a garden tended";
    rec.BodyFont[k] = 1;
  }
  const entry::FitCheck& fit = entry::sessionFit();
  constexpr int kCalls = 2000;
  double ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      rec.Body[3].at(1 + i % 60) = static_cast<char>('a' + i % 26);
      benchmark::DoNotOptimize(fit.cardLine(rec, 9));
    }
    ours += msSince(start) / kCalls;
  }
  ours /= static_cast<double>(state.iterations());
  Array1<std::int16_t, 92> widths;
  for (std::size_t i = 1; i <= 92; ++i) widths[i] = 25;
  const FontMetrics metrics{"\x1b(8U", &widths};
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    benchmark::DoNotOptimize(placeText(metrics, Decimal2::fromInt(60), Decimal2::fromInt(20), rec.Body[3].view(), 'C', 'A',
                                       Decimal2(), Decimal2()));
  }
  const double floor = msSince(start) / kCalls;
  report(state, ours, floor, 0.2);
}
BENCHMARK(BM_LiveFitLinePerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);


}  // namespace
}  // namespace talvorin

// The data files are closed before the installations are removed, as the programs close them
// before they end.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  talvorin::closeAll();
  talvorin::installs().clear();  // while the drive root they give back still exists
  return 0;
}
