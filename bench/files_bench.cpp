// Record-file costs on 100,000 OBITDATA records, each beside a floor measured in the same run:
// the same rows read (or written) with one bare prepared SQLite statement.
// - open shared with the key check, against a bare open and one query;
// - GetByKey of a random name;
// - a page of 20 NextRecord reads after PositionByKey;
// - GetByNumber + PutRecord of one record (the settings update pattern).
// Each benchmark reports floor_ns (the floor's time per operation) and ratio (ours / floor).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "records/record_backend.hpp"
#include "shell/records.hpp"
#include "support/bulk_obitdata.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

constexpr int kRecords = 100000;
constexpr int kNamesPerRecord = 5;  // about five cards per person
constexpr int kPage = 20;

using Clock = std::chrono::steady_clock;

std::string nameOf(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "Person %06d Example", i);
  return buf;
}

// One installation for the whole run, filled once.
struct Data {
  Data() {
    OBITDATA.CreateFile();
    OBITDATA.OpenShared();
    std::mt19937 rng(1);
    // Filled with one transaction through the same columns the runtime writes.
    bench::bulkFillObitdata(path(), kRecords,
                            [&](int) { return nameOf(static_cast<int>(rng() % (kRecords / kNamesPerRecord))); });
    OBITDATA.CloseFile();
  }
  static std::string path() { return driveRootPath() + "/VELDRANE/DATA/OBITDATA.DAT"; }
  static std::string driveRootPath() { return driveRoot(); }

  testing::TempInstall install;
};

Data& data() {
  static Data d;
  return d;
}

// A bare connection and its statement, as the floor.
struct Floor {
  explicit Floor(const char* sql) {
    sqlite3_open_v2(Data::path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
  }
  ~Floor() {
    sqlite3_finalize(q);
    sqlite3_close(db);
  }
  // Reads every column of the current row, as the runtime does into its buffer.
  void readRow() const {
    const int n = sqlite3_column_count(q);
    for (int i = 0; i < n; ++i) {
      if (sqlite3_column_type(q, i) == SQLITE_TEXT) {
        benchmark::DoNotOptimize(sqlite3_column_text(q, i));
        benchmark::DoNotOptimize(sqlite3_column_bytes(q, i));
      } else {
        benchmark::DoNotOptimize(sqlite3_column_int64(q, i));
      }
    }
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* q = nullptr;
};

std::string allColumns() {
  std::string cols;
  for (const Column& c : recordColumns(kObiLayout)) cols += (cols.empty() ? "\"" : ", \"") + c.name + "\"";
  return cols;
}

// Times `n` runs of fn in nanoseconds per run.
template <class Fn>
double nsPerRun(std::int64_t n, Fn&& fn) {
  const auto start = Clock::now();
  for (std::int64_t i = 0; i < n; ++i) fn(i);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(n);
}

void report(benchmark::State& state, double ours, double floor) {
  state.counters["ours_ns"] = ours;
  state.counters["floor_ns"] = floor;
  state.counters["ratio"] = ours / floor;
}

void BM_OpenShared(benchmark::State& state) {
  data();
  std::int64_t n = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    OBITDATA.OpenShared();
    if (LastErrorCode() != FileError::None) state.SkipWithError(LastErrorText().c_str());
    OBITDATA.CloseFile();
    ++n;
  }
  const double ours = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(n);
  const double floor = nsPerRun(n, [](std::int64_t) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(Data::path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'NameKey'", -1, &q, nullptr);
    sqlite3_step(q);
    sqlite3_finalize(q);
    sqlite3_close(db);
  });
  report(state, ours, floor);
}
BENCHMARK(BM_OpenShared)->Unit(benchmark::kMicrosecond);

// Ours and the floor take turns, one operation each (which goes first alternates), so both see
// the same load of a busy machine and the ratio holds even when the absolute times wander.
template <class Ours, class Bare>
void interleaved(benchmark::State& state, Ours&& ours, Bare&& bare) {
  double oursNs = 0;
  double bareNs = 0;
  std::int64_t n = 0;
  auto timed = [](auto& fn, std::int64_t i) {
    const auto t0 = Clock::now();
    fn(i);
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    if (n % 2 == 0) {
      oursNs += timed(ours, n);
      bareNs += timed(bare, n);
    } else {
      bareNs += timed(bare, n);
      oursNs += timed(ours, n);
    }
    ++n;
  }
  report(state, oursNs / static_cast<double>(n), bareNs / static_cast<double>(n));
}

std::vector<std::string> randomNames(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> names;
  for (int i = 0; i < 4096; ++i) names.push_back(nameOf(static_cast<int>(rng() % (kRecords / kNamesPerRecord))));
  return names;
}

void BM_GetByKey(benchmark::State& state) {
  data();
  OBITDATA.OpenShared();
  const std::vector<std::string> names = randomNames(2);
  const std::string sql = "SELECT rowid, " + allColumns() +
                          " FROM records WHERE \"Name\" = ?1 ORDER BY \"Name\", rowid LIMIT 1";
  Floor f(sql.c_str());
  interleaved(
      state,
      [&](std::int64_t i) {
        OBI.Name = names[static_cast<std::size_t>(i & 4095)];
        OBITDATA.GetByKey();
        benchmark::DoNotOptimize(OBI.Line1);
      },
      [&](std::int64_t i) {
        const std::string& name = names[static_cast<std::size_t>(i & 4095)];
        sqlite3_bind_text(f.q, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (sqlite3_step(f.q) == SQLITE_ROW) f.readRow();
        sqlite3_reset(f.q);
      });
  OBITDATA.CloseFile();
}
BENCHMARK(BM_GetByKey)->Unit(benchmark::kMicrosecond);

void BM_PageOf20(benchmark::State& state) {
  data();
  OBITDATA.OpenShared();
  const std::vector<std::string> names = randomNames(3);
  const std::string sql = "SELECT rowid, " + allColumns() +
                          " FROM records WHERE \"Name\" >= ?1 ORDER BY \"Name\", rowid LIMIT 20";
  Floor f(sql.c_str());
  interleaved(
      state,
      [&](std::int64_t i) {
        OBITDATA.ClearRecord();
        OBI.Name = names[static_cast<std::size_t>(i & 4095)];
        OBITDATA.PositionByKey();
        for (int k = 0; k < kPage; ++k) OBITDATA.NextRecord();
        benchmark::DoNotOptimize(OBI.Line1);
      },
      [&](std::int64_t i) {
        const std::string& name = names[static_cast<std::size_t>(i & 4095)];
        sqlite3_bind_text(f.q, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        while (sqlite3_step(f.q) == SQLITE_ROW) f.readRow();
        sqlite3_reset(f.q);
      });
  OBITDATA.CloseFile();
}
BENCHMARK(BM_PageOf20)->Unit(benchmark::kMicrosecond);

void BM_GetAndPut(benchmark::State& state) {
  data();
  OBITDATA.OpenShared();
  std::int64_t n = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    OBITDATA.GetByNumber(static_cast<std::int32_t>(1 + (n++ % kRecords)));
    OBI.Number08 = static_cast<std::int32_t>(n);
    OBITDATA.PutRecord();
  }
  const double ours = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(n);
  OBITDATA.CloseFile();
  // The floor reads the row and writes every column back, as a rewrite must.
  const auto columns = recordColumns(kObiLayout);
  std::string set;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    set += (i ? ", \"" : "\"") + columns[i].name + "\" = ?" + std::to_string(i + 1);
  }
  const std::string update = "UPDATE records SET " + set + " WHERE rowid = ?" + std::to_string(columns.size() + 1);
  const std::string select = "SELECT " + allColumns() + " FROM records WHERE rowid = ?1";
  Floor f(select.c_str());
  sqlite3_stmt* up = nullptr;
  sqlite3_prepare_v2(f.db, update.c_str(), -1, &up, nullptr);
  // Like GetByNumber and PutRecord, the read and the write are two statements, each its own
  // transaction; the row is copied out between them.
  std::vector<std::string> texts(columns.size());
  std::vector<std::int64_t> numbers(columns.size());
  const double floor = nsPerRun(n, [&](std::int64_t i) {
    sqlite3_bind_int64(f.q, 1, 1 + (i % kRecords));
    if (sqlite3_step(f.q) == SQLITE_ROW) {
      for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        if (columns[static_cast<std::size_t>(c)].kind == ColumnKind::Integer) {
          numbers[static_cast<std::size_t>(c)] = sqlite3_column_int64(f.q, c);
        } else {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(f.q, c));
          texts[static_cast<std::size_t>(c)].assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(f.q, c)));
        }
      }
    }
    sqlite3_reset(f.q);
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      const auto k = static_cast<std::size_t>(c);
      if (columns[k].kind == ColumnKind::Integer) {
        sqlite3_bind_int64(up, c + 1, numbers[k]);
      } else {
        sqlite3_bind_text(up, c + 1, texts[k].data(), static_cast<int>(texts[k].size()), SQLITE_STATIC);
      }
    }
    sqlite3_bind_int64(up, static_cast<int>(columns.size()) + 1, 1 + (i % kRecords));
    sqlite3_step(up);
    sqlite3_reset(up);
  });
  sqlite3_finalize(up);
  report(state, ours, floor);
}
BENCHMARK(BM_GetAndPut)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
