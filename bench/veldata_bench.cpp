// Data tool costs on OBITDATA records (realistic card texts, names in random order), each
// beside a floor measured in the same run:
// - import into the staged file and the swap, the records made on the fly (no parsing), against
//   the same rows inserted with one bare prepared SQLite statement in one transaction into a
//   file without its key, the key's index built after: ratio (target 2);
// - the whole `veldata import` of a JSON file of those records (parsing, the backup of the
//   records it replaces and the swap) in a child process: its time per record against the same
//   floor (file_ratio, target 2), and the child's peak resident memory (peak_MB);
// - the whole `veldata export` to JSON in a child process against reading every column of the
//   same rows with one bare query, and its peak memory;
// - the whole `veldata check` in a child process against PRAGMA integrity_check of the same
//   files (target 1.5), beside the bare read of every row in key order, and its peak memory
//   (target 16 MB).
// Each reports ours_ns and floor_ns per record.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "bench/support/bulk_obitdata.hpp"
#include "bench/support/card_texts.hpp"
#include "bench/support/measures.hpp"
#include "records/field_model.hpp"
#include "shell/records.hpp"
#include "veldata/data_commands.hpp"
#include "veldata/data_store.hpp"
#include "veldata/embedded_files.hpp"
#include "veldata/installation.hpp"
#include "veldata/read_ahead.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double nsSince(Clock::time_point start, std::int64_t n) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(n);
}

// One installation for the whole run.
struct Data {
  Data() {
    std::string pattern = (fs::temp_directory_path() / "veldata-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    std::ostringstream log;
    initInstallation(root / "inst", log);
    // The kit's batch files of the installations run the sender of this build.
    ::setenv("TALVORIN_SEND", TALVORIN_SENDER, 0);
  }
  ~Data() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path installation() const { return root / "inst"; }

  // Record i of a file of generated records.
  static void make(std::int64_t i, RecordImage& r) {
    ObiRecord card;
    bench::CardTexts::fill(i, card);
    r.copyFrom(&card);
  }
  RecordSource records(std::int64_t n) const {
    return [this, n](const std::function<void(const RecordImage&)>& emit) {
      RecordImage r(kObiLayout);
      for (std::int64_t i = 0; i < n; ++i) {
        make(i, r);
        emit(r);
      }
    };
  }
  // A JSON file of n generated records, written once per size.
  fs::path input(std::int64_t n) const {
    const fs::path file = root / ("in-" + std::to_string(n) + ".json");
    if (!fs::exists(file)) {
      std::ofstream out(file, std::ios::binary);
      RecordWriter writer(kObiLayout, Format::Json, out);
      records(n)([&](const RecordImage& r) { writer.write(r); });
      writer.finish();
    }
    return file;
  }

  fs::path root;
};

Data& data() {
  static Data d;
  return d;
}

// Runs the data tool in a child process; its wall time in ns and its peak resident memory in MB.
// A failure is reported unless `findings` (a check that reports what it found by its status).
std::pair<double, double> runTool(const std::vector<std::string>& args, bool findings = false) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<const char*> argv{"veldata"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = runDataTool(static_cast<int>(argv.size()), argv.data(), out, err);
    if (status != 0) std::fprintf(stderr, "%s", err.str().c_str());
    ::_exit(status);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && !(findings && WEXITSTATUS(status) == 1))) {
    std::fprintf(stderr, "veldata %s failed\n", args[0].c_str());
  }
  return {ns, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The floor of an import: a fresh file of the same layout without its key filled with one
// prepared statement in one transaction, then the key's index built. Time per record.
double floorImport(std::int64_t n) {
  Data& d = data();
  const std::vector<Column> columns = recordColumns(kObiLayout);
  std::string sql = "INSERT INTO records (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", \"" : "\"") + columns[i].name + "\"";
  sql += ") VALUES (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += i ? ", ?" : "?";
  sql += ")";
  const fs::path file = d.root / "floor.dat";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  {
    RecordLayout copy = kObiLayout;
    const std::string dosPath = "\\floor.dat";
    copy.dosPath = dosPath;
    DriveRootScope root(d.root);
    writeNewFile(copy, std::vector<RecordImage>{});
  }
  std::string index;
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'NameKey'", -1, &q, nullptr);
    if (sqlite3_step(q) == SQLITE_ROW) index = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    sqlite3_finalize(q);
  }
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; DROP INDEX \"NameKey\"; BEGIN", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr);
  Value v;
  d.records(n)([&](const RecordImage& r) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      toStored(r.data(), columns[i], v);
      const int at = static_cast<int>(i) + 1;
      switch (columns[i].kind) {
        case ColumnKind::Integer: sqlite3_bind_int64(ins, at, v.integer); break;
        case ColumnKind::Text:
          sqlite3_bind_text(ins, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
          break;
        case ColumnKind::Blob:
          sqlite3_bind_blob(ins, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
          break;
      }
    }
    sqlite3_step(ins);
    sqlite3_reset(ins);
  });
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_exec(db, index.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return nsSince(start, n);
}

void BM_Import(benchmark::State& state) {
  Data& d = data();
  const std::int64_t n = state.range(0);
  double ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    DriveRootScope root(d.installation());
    replaceAllRecords(kObiLayout, d.records(n), ReplaceOptions{.allowEmpty = false, .backup = false});
    ours = nsSince(start, n);
  }
  const double floor = floorImport(n);
  const fs::path input = d.input(n);
  const auto [fileNs, peak] = runTool({"import", d.installation().string(), "OBITDATA", input.string()});
  fs::remove_all(d.installation() / "VELDRANE" / "BACKUP");
  state.counters["ours_ns"] = ours;
  state.counters["floor_ns"] = floor;
  state.counters["ratio"] = ours / floor;
  state.counters["file_ns"] = fileNs / static_cast<double>(n);
  state.counters["file_ratio"] = fileNs / static_cast<double>(n) / floor;
  state.counters["target"] = 2;
  state.counters["file_target"] = 2;
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_Import)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The JSON reading of an import on its own (parse_ns: the records made from the file and
// dropped) and as the source of a whole import into the staged file and the swap (import_ns),
// against the import floor (import_ratio, target 2).
void BM_JsonRead(benchmark::State& state) {
  Data& d = data();
  const std::int64_t n = state.range(0);
  const fs::path input = d.input(n);
  const RecordSource parsed = [&](const std::function<void(const RecordImage&)>& emit) {
    const RecordSink sink = [&](RecordImage& r, const std::vector<std::size_t>&) { emit(r); };
    std::ifstream in(input, std::ios::binary);
    readJson(kObiLayout, in, "bench", sink);
  };
  double parse = 0, import = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    parsed([&](const RecordImage& r) { benchmark::DoNotOptimize(r.data()); });
    parse = nsSince(start, n);
    start = Clock::now();
    DriveRootScope root(d.installation());
    replaceAllRecords(kObiLayout, readAhead(parsed), ReplaceOptions{.allowEmpty = false, .backup = false});
    import = nsSince(start, n);
  }
  const double floor = floorImport(n);
  state.counters["parse_ns"] = parse;
  state.counters["import_ns"] = import;
  state.counters["floor_ns"] = floor;
  state.counters["import_ratio"] = import / floor;
  state.counters["import_target"] = 2;
}
BENCHMARK(BM_JsonRead)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Export(benchmark::State& state) {
  Data& d = data();
  const std::int64_t n = state.range(0);
  {
    DriveRootScope root(d.installation());
    replaceAllRecords(kObiLayout, d.records(n), ReplaceOptions{.allowEmpty = false, .backup = false});
  }
  const fs::path output = d.root / "out.json";
  double ours = 0, peak = 0;
  for (auto _ : state) {
    const auto [ns, mb] = runTool({"export", d.installation().string(), "OBITDATA", output.string()});
    ours = ns / static_cast<double>(n);
    peak = mb;
  }

  const std::string file = (d.installation() / "VELDRANE" / "DATA" / "OBITDATA.DAT").string();
  std::int64_t floorN = 0;
  const auto floorStart = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid, * FROM records ORDER BY \"Name\", rowid", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(q); ++i) {
      if (sqlite3_column_type(q, i) == SQLITE_INTEGER) {
        benchmark::DoNotOptimize(sqlite3_column_int64(q, i));
      } else {
        benchmark::DoNotOptimize(sqlite3_column_text(q, i));
        benchmark::DoNotOptimize(sqlite3_column_bytes(q, i));
      }
    }
    ++floorN;
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  const double floor = nsSince(floorStart, floorN);
  state.counters["ours_ns"] = ours;
  state.counters["floor_ns"] = floor;
  state.counters["ratio"] = ours / floor;
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_Export)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The bare read of every column of the file's rows in key order: the floor of a whole-file pass.
double floorRead(const fs::path& installation) {
  const std::string file = (installation / "VELDRANE" / "DATA" / "OBITDATA.DAT").string();
  std::int64_t n = 0;
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid, * FROM records ORDER BY \"Name\", rowid", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(q); ++i) benchmark::DoNotOptimize(sqlite3_column_text(q, i));
    ++n;
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  return nsSince(start, n);
}

// PRAGMA integrity_check of every data file of the installation: the floor of `veldata check`.
// Time per record of OBITDATA.
double floorIntegrity(const fs::path& installation, std::int64_t n) {
  const auto start = Clock::now();
  for (const auto& e : fs::directory_iterator(installation / "VELDRANE" / "DATA")) {
    if (e.path().extension() != ".DAT") continue;
    sqlite3* db = nullptr;
    sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, "PRAGMA integrity_check", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  return nsSince(start, n);
}

void BM_Check(benchmark::State& state) {
  Data& d = data();
  const std::int64_t n = state.range(0);
  {
    DriveRootScope root(d.installation());
    replaceAllRecords(kObiLayout, d.records(n), ReplaceOptions{.allowEmpty = false, .backup = false});
    // The fonts the cards use, so that the check measures every line against a font record.
    std::string fonts = "[";
    for (int f = 1; f <= 9; ++f) fonts += (f > 1 ? ", {\"Number\": " : "{\"Number\": ") + std::to_string(f) + ", \"Select\": [27]}";
    replaceAllRecords(kFonLayout, fromJson(kFonLayout, fonts + "]", "bench"),
                      ReplaceOptions{.allowEmpty = false, .backup = false});
  }
  double ours = 0, peak = 0;
  for (auto _ : state) {
    const auto [ns, mb] = runTool({"check", d.installation().string()}, true);
    ours = ns / static_cast<double>(n);
    peak = mb;
  }
  const double floor = floorIntegrity(d.installation(), n);
  state.counters["ours_ns"] = ours;
  state.counters["floor_ns"] = floor;
  state.counters["ratio"] = ours / floor;
  state.counters["target"] = 1.5;
  state.counters["read_floor_ns"] = floorRead(d.installation());
  state.counters["peak_MB"] = peak;
  state.counters["peak_target"] = 16;
}
BENCHMARK(BM_Check)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peak resident memory of a print run (`veldata print`: the generators and the hand-off
// the print program runs, and the kit's sender it waits for) of n cards of one person among
// 10,000 others, beside the size of the work (the page job it wrote, job_MB) and two floors: the
// tool opening the installation and stopping at a name no record has (print_peak_floor_MB), and
// the same run for a person of one card (print_one_peak_MB). `veldata preview` of the job files
// is measured beside the preview of the one-card run. Target 16 MB each; the tool runs as its
// own program.
void BM_PrintAndPreviewMemory(benchmark::State& state) {
  Data& d = data();
  const std::int64_t n = state.range(0);
  const fs::path dir = d.root / ("print-" + std::to_string(n));
  std::ostringstream log;
  demoInstallation(dir, log);
  const std::string person = "AAAA Bench Person", single = "AAAB Bench Single";
  bench::bulkFillObitdata((dir / "VELDRANE" / "DATA" / "OBITDATA.DAT").string(), static_cast<int>(n + 10001),
                          [&](int i) { return i < n ? person : i == n ? single : bench::CardTexts::name(i); });
  const std::string form = bench::firstValue(dir / "VELDRANE" / "DATA" / "FORMS.DAT", "Name");
  const std::string verse = bench::firstValue(dir / "VELDRANE" / "DATA" / "VERSES.DAT", "Code");
  const auto print = [&](const std::string& who) {
    return bench::runMeasured({TALVORIN_VELDATA, "print", dir.string(), "--form", form, "--verse", verse, "--name", who,
                               "--copies", "1"});
  };
  const auto preview = [&] { return bench::runMeasured({TALVORIN_VELDATA, "preview", dir.string()}).second; };
  double printPeak = 0, previewPeak = 0, printMs = 0, jobMB = 0;
  const double openFloor = print("ZZZZ No Such Person").second;
  const double onePeak = print(single).second;
  const double previewFloor = preview();
  for (auto _ : state) {
    const auto [ms, mb] = print(person);
    printMs = ms;
    printPeak = mb;
    jobMB = static_cast<double>(fs::file_size(dir / "VELDRANE" / "DATA" / "PCLPRINT.TXT")) / (1024.0 * 1024.0);
    previewPeak = preview();
  }
  state.counters["print_run_ms"] = printMs;
  state.counters["job_MB"] = jobMB;
  state.counters["print_peak_MB"] = printPeak;
  state.counters["print_peak_floor_MB"] = openFloor;
  state.counters["print_one_peak_MB"] = onePeak;
  state.counters["print_one_peak_floor_MB"] = openFloor;
  state.counters["preview_peak_MB"] = previewPeak;
  state.counters["preview_peak_floor_MB"] = previewFloor;
  state.counters["peak_target"] = 16;
}
BENCHMARK(BM_PrintAndPreviewMemory)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace talvorin::veldata

BENCHMARK_MAIN();
