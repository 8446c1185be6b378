// Data tool costs on 10,000 OBITDATA records, each beside a floor measured in the same run:
// - import (parse nothing: the records are ready) by the staged file and the swap, against the
//   same rows inserted with one bare prepared SQLite statement in one transaction;
// - export to JSON, against reading every column of the same rows with one bare query.
// Each benchmark reports ours_ns and floor_ns per record and ratio (ours / floor).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/decimal2.hpp"
#include "base/paths.hpp"
#include "shell/records.hpp"
#include "veldata/data_store.hpp"
#include "veldata/embedded_files.hpp"
#include "veldata/installation.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {
namespace {

constexpr int kRecords = 10000;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double nsSince(Clock::time_point start, std::int64_t n) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(n);
}

void report(benchmark::State& state, double ours, double floor) {
  state.counters["ours_ns"] = ours;
  state.counters["floor_ns"] = floor;
  state.counters["ratio"] = ours / floor;
}

// One installation for the whole run and the records to import: the demo's cards under
// distinct names, about five cards per name.
struct Data {
  Data() {
    std::string pattern = (fs::temp_directory_path() / "veldata-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    std::ostringstream log;
    initInstallation(root / "inst", log);
    const std::vector<RecordImage> demo = fromJson(kObiLayout, *embeddedFile("demo/OBITDATA.json"), "demo");
    const Column name = recordColumns(kObiLayout)[3];
    for (int i = 0; i < kRecords; ++i) {
      RecordImage r = demo[static_cast<std::size_t>(i) % demo.size()];
      char buf[40];
      std::snprintf(buf, sizeof buf, "Person %06d Example", i / 5);
      columnFromCsv(r, name, buf);
      records.push_back(r);
    }
  }
  ~Data() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path installation() const { return root / "inst"; }
  fs::path root;
  std::vector<RecordImage> records;
};

Data& data() {
  static Data d;
  return d;
}

// The stored value of one column, bound as the record file binds it.
void bindColumn(sqlite3_stmt* q, int at, const RecordImage& r, const Column& c) {
  switch (c.type()) {
    case FieldType::Text: {
      const std::string text = columnToCsv(r, c);
      sqlite3_bind_text(q, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    case FieldType::Decimal2:
      sqlite3_bind_int64(q, at, Decimal2::parse(columnToCsv(r, c))->hundredths());
      break;
    case FieldType::Bytes:
      sqlite3_bind_blob(q, at, fieldAddress(r.data(), *c.desc, c.element), c.width(), SQLITE_TRANSIENT);
      break;
    default:
      sqlite3_bind_int64(q, at, std::stoll(columnToCsv(r, c)));
      break;
  }
}

void BM_Import(benchmark::State& state) {
  Data& d = data();
  std::int64_t n = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    DriveRootScope root(d.installation());
    replaceAllRecords(kObiLayout, d.records);
    n += kRecords;
  }
  const double ours = nsSince(start, n);

  // The floor: a fresh file of the same layout, filled in one transaction.
  const std::vector<Column> columns = recordColumns(kObiLayout);
  std::string sql = "INSERT INTO records (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", \"" : "\"") + columns[i].name + "\"";
  sql += ") VALUES (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += i ? ", ?" : "?";
  sql += ")";
  double floorTotal = 0;
  std::int64_t floorN = 0;
  for (std::int64_t round = 0; round < state.iterations(); ++round) {
    const fs::path file = d.root / "floor.dat";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    {
      RecordLayout copy = kObiLayout;
      const std::string dosPath = "\\floor.dat";
      copy.dosPath = dosPath;
      DriveRootScope root(d.root);
      writeNewFile(copy, {});
    }
    const auto floorStart = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr);
    for (const RecordImage& r : d.records) {
      for (std::size_t i = 0; i < columns.size(); ++i) bindColumn(ins, static_cast<int>(i) + 1, r, columns[i]);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    floorTotal += std::chrono::duration<double, std::nano>(Clock::now() - floorStart).count();
    floorN += kRecords;
  }
  report(state, ours, floorTotal / static_cast<double>(floorN));
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Export(benchmark::State& state) {
  Data& d = data();
  {
    DriveRootScope root(d.installation());
    replaceAllRecords(kObiLayout, d.records);
  }
  std::int64_t n = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    DriveRootScope root(d.installation());
    const std::string json = toJson(kObiLayout, readAllRecords(kObiLayout));
    benchmark::DoNotOptimize(json.data());
    n += kRecords;
  }
  const double ours = nsSince(start, n);

  const std::string file = (d.installation() / "VELDRANE" / "DATA" / "OBITDATA.DAT").string();
  std::int64_t floorN = 0;
  const auto floorStart = Clock::now();
  for (std::int64_t round = 0; round < state.iterations(); ++round) {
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
  }
  report(state, ours, nsSince(floorStart, floorN));
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace talvorin::veldata

BENCHMARK_MAIN();
