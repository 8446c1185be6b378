// OBITDATA with 100,000 records on a local PostgreSQL server (Unix socket) beside the same
// records in the SQLite file: open, GetByKey, a 20-record page in key order, PutRecord. Each
// figure is printed with its ratio to a floor measured in the same run: the same rows read or
// written with one bare prepared statement (libpq for the server, sqlite3 for the file). Also
// the six files opened as start-up opens them, and the program's start-up to its first screen,
// each beside one bare connection (budget: 50 ms).
//
// The server is a private one started by scripts/pg-test-server; the bench skips the server
// figures with the reason when none can start.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "records/record_file.hpp"
#include "records/store_factory.hpp"
#include "screen/headless.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "shell/talvorin.hpp"
#include "shell/records.hpp"

namespace fs = std::filesystem;
using namespace talvorin;

namespace {

constexpr int kRecords = 100000;
constexpr int kPage = 20;

std::string nameOf(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Person %06d", (i * 7919) % kRecords);
  return buf;
}

struct Installation {
  fs::path root;
  bool postgres = false;
};

struct World {
  std::string serverDir;    // empty when no server
  std::string unavailable;  // why not
  Installation lite, pg;
  std::string script;
  ~World() {
    if (!serverDir.empty()) {
      [[maybe_unused]] int rc = std::system((script + " stop " + serverDir + " >/dev/null 2>&1").c_str());
    }
    std::error_code ec;
    if (!lite.root.empty()) fs::remove_all(lite.root, ec);
    if (!pg.root.empty()) fs::remove_all(pg.root, ec);
  }
};

World* world = nullptr;

fs::path makeRoot(const char* tag) {
  fs::path root = fs::temp_directory_path() / (std::string("talvorin-bench-") + tag + "-" + std::to_string(::getpid()));
  fs::create_directories(root / "VELDRANE" / "DATA");
  return root;
}

void fill(const Installation& inst) {
  setDriveRoot(inst.root.string());
  RecordFile file(kObiLayout, &OBI);
  file.CreateFile();
  file.OpenShared();
  for (int i = 0; i < kRecords; ++i) {
    file.ClearRecord();
    OBI.Name = nameOf(i);
    OBI.Line1 = "In loving memory of";
    OBI.Body[1] = "The Lord is my shepherd; I shall not want.";
    file.AddRecord();
    if (LastErrorCode() != FileError::None) {
      std::fprintf(stderr, "filling failed: %s\n", LastErrorText().c_str());
      std::exit(1);
    }
  }
  file.CloseFile();
}

void setUpWorld() {
  world = new World;
  world->script = std::string(TALVORIN_SOURCE_DIR) + "/scripts/pg-test-server";
  world->lite.root = makeRoot("lite");
  fill(world->lite);

  FILE* p = ::popen((world->script + " start 2>&1").c_str(), "r");
  // The socket directory is the last line the script prints; anything before it is noise.
  std::string dir;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p) != nullptr) {
    dir = buf;
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
  }
  const int status = p ? ::pclose(p) : -1;
  if (status != 0 || dir.empty() || dir[0] != '/') {
    world->unavailable = "no PostgreSQL server: " + dir;
    return;
  }
  world->serverDir = dir;
  const std::string serviceFile = dir + "/pg_service.conf";
  std::ofstream(serviceFile) << "[bench]\nhost=" << dir << "\ndbname=postgres\nuser=postgres\n";
  ::setenv("PGSERVICEFILE", serviceFile.c_str(), 1);
  world->pg.root = makeRoot("pg");
  world->pg.postgres = true;
  std::ofstream(world->pg.root / "VELDRANE" / "DATABASE.CFG") << "bench\n";
  fill(world->pg);
  // The other five files, empty, so that the six can be opened as start-up opens them.
  setDriveRoot(world->pg.root.string());
  for (int i = 0; i < kDataFileCount; ++i) {
    if (allDataFiles()[i] != &OBITDATA) allDataFiles()[i]->CreateFile();
  }
}

// A file of an installation, open shared.
struct OpenFile {
  explicit OpenFile(const Installation& inst) : file(kObiLayout, &OBI) {
    setDriveRoot(inst.root.string());
    file.OpenShared();
  }
  ~OpenFile() { file.CloseFile(); }
  RecordFile file;
};

bool skipped(benchmark::State& state, bool postgres) {
  if (postgres && world->serverDir.empty()) {
    state.SkipWithError(world->unavailable.c_str());
    return true;
  }
  return false;
}

const Installation& installation(bool postgres) { return postgres ? world->pg : world->lite; }

void BM_Open(benchmark::State& state) {
  const bool postgres = state.range(0) != 0;
  if (skipped(state, postgres)) return;
  setDriveRoot(installation(postgres).root.string());
  RecordFile file(kObiLayout, &OBI);
  for (auto _ : state) {
    file.OpenShared();
    benchmark::DoNotOptimize(LastErrorCode());
    file.CloseFile();
  }
}

// The figures of n rounds that took `ours` ms in all, beside the floor: n bare connects, each
// with one query.
void reportBesideConnectFloor(benchmark::State& state, double ours, std::int64_t n) {
  double floor = 0;
  const std::string conninfo = "host=" + world->serverDir + " dbname=postgres user=postgres";
  for (std::int64_t i = 0; i < n; ++i) {
    const auto start = std::chrono::steady_clock::now();
    PGconn* c = PQconnectdb(conninfo.c_str());
    PQclear(PQexec(c, "SELECT 1"));
    floor += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    PQfinish(c);
  }
  state.counters["ours_ms"] = ours / static_cast<double>(n);
  state.counters["floor_ms"] = floor / static_cast<double>(n);
  state.counters["ratio"] = ours / floor;
}

// Start-up's part on the server: the six files opened shared, their keys checked, as start-up
// opens them, then closed and the connection ended; beside the floor of one bare connection
// with one query.
void BM_OpenSix(benchmark::State& state) {
  if (skipped(state, true)) return;
  setDriveRoot(world->pg.root.string());
  double ours = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kDataFileCount; ++i) {
      allDataFiles()[i]->OpenShared();
      if (LastErrorCode() != FileError::None) state.SkipWithError(LastErrorText().c_str());
    }
    ours += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++n;
    for (int i = 0; i < kDataFileCount; ++i) allDataFiles()[i]->CloseFile();
    endIdleStoreConnections();  // each round from no connection, as a program starts
  }
  reportBesideConnectFloor(state, ours, n);
}
BENCHMARK(BM_OpenSix)->Unit(benchmark::kMillisecond)->Iterations(20);

// TALVORIN on the server installation up to its first painted screen (headless backend): the
// settings read, the six files opened shared with their keys checked, a main screen drawn;
// closeDataFiles() ends the connection, so each round connects as a program starts.
void BM_StartupOnServer(benchmark::State& state) {
  if (skipped(state, true)) return;
  setDriveRoot(world->pg.root.string());
  double ours = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    HeadlessBackend& screen = InstallHeadless();
    screen.press(key::Enter);
    TALVORIN([] {
      Window window(0x1F);
      window.frame(1, 1, 25, 80, 0x1B).text(2, 3, "Print run");
      ScopedScreen shown(window);
      ReadKey();
    });
    ours += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++n;
    closeDataFiles();
  }
  reportBesideConnectFloor(state, ours, n);
}
BENCHMARK(BM_StartupOnServer)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_GetByKey(benchmark::State& state) {
  const bool postgres = state.range(0) != 0;
  if (skipped(state, postgres)) return;
  OpenFile f(installation(postgres));
  std::mt19937 rng(1);
  for (auto _ : state) {
    OBI.Name = nameOf(static_cast<int>(rng() % kRecords));
    f.file.GetByKey();
    benchmark::DoNotOptimize(f.file.RecordNumber());
  }
}

void BM_Page(benchmark::State& state) {
  const bool postgres = state.range(0) != 0;
  if (skipped(state, postgres)) return;
  OpenFile f(installation(postgres));
  std::mt19937 rng(2);
  for (auto _ : state) {
    OBI.Name = nameOf(static_cast<int>(rng() % kRecords));
    f.file.PositionByKey();
    for (int i = 0; i < kPage; ++i) f.file.NextRecord();
    benchmark::DoNotOptimize(f.file.RecordNumber());
  }
}

void BM_Put(benchmark::State& state) {
  const bool postgres = state.range(0) != 0;
  if (skipped(state, postgres)) return;
  OpenFile f(installation(postgres));
  std::mt19937 rng(3);
  for (auto _ : state) {
    state.PauseTiming();
    f.file.GetByNumber(static_cast<std::int32_t>(rng() % kRecords) + 1);
    OBI.Line7 = "Rest in peace";
    state.ResumeTiming();
    f.file.PutRecord();
  }
}

// The floors: one bare prepared statement reading the same 20 rows in key order.
void BM_PageFloor(benchmark::State& state) {
  const bool postgres = state.range(0) != 0;
  if (skipped(state, postgres)) return;
  std::mt19937 rng(2);
  const std::string sqlHead = "SELECT * FROM ";
  if (postgres) {
    const std::string conninfo = "host=" + world->serverDir + " dbname=postgres user=postgres";
    PGconn* c = PQconnectdb(conninfo.c_str());
    PGresult* r = PQprepare(c, "page",
                            "SELECT * FROM \"OBITDATA\" WHERE (\"Name\", \"RecordNumber\") >= ($1, 0) "
                            "ORDER BY \"Name\", \"RecordNumber\" LIMIT 20",
                            1, nullptr);
    PQclear(r);
    for (auto _ : state) {
      const std::string name = nameOf(static_cast<int>(rng() % kRecords));
      const char* values[] = {name.c_str()};
      r = PQexecPrepared(c, "page", 1, values, nullptr, nullptr, 1);
      benchmark::DoNotOptimize(PQntuples(r));
      PQclear(r);
    }
    PQfinish(c);
  } else {
    sqlite3* db = nullptr;
    sqlite3_open_v2((world->lite.root / "VELDRANE" / "DATA" / "OBITDATA.DAT").c_str(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rowid, * FROM records WHERE (\"Name\", rowid) >= (?1, 0) "
                       "ORDER BY \"Name\", rowid LIMIT 20",
                       -1, &st, nullptr);
    for (auto _ : state) {
      const std::string name = nameOf(static_cast<int>(rng() % kRecords));
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      int rows = 0;
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int col = 0; col < sqlite3_column_count(st); ++col) benchmark::DoNotOptimize(sqlite3_column_blob(st, col));
        ++rows;
      }
      sqlite3_reset(st);
      benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

void stores(benchmark::internal::Benchmark* b) {
  b->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Open)->Apply(stores);
BENCHMARK(BM_GetByKey)->Apply(stores);
BENCHMARK(BM_Page)->Apply(stores);
BENCHMARK(BM_PageFloor)->Apply(stores);
BENCHMARK(BM_Put)->Apply(stores);

// Prints the runs as usual and, at the end, each page figure as a ratio to its floor.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (!r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* store : {"0", "1"}) {
      const auto page = times_.find(std::string("BM_Page/postgres:") + store);
      const auto floor = times_.find(std::string("BM_PageFloor/postgres:") + store);
      if (page == times_.end() || floor == times_.end() || floor->second <= 0) continue;
      std::printf("%s: 20-record page %.1f us, floor %.1f us, ratio %.2f\n",
                  store[0] == '1' ? "PostgreSQL" : "SQLite", page->second, floor->second,
                  page->second / floor->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setUpWorld();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  delete world;
  return 0;
}
