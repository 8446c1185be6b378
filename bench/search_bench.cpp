// The card-text search on both stores at 100,000 and 1,000,000 realistic cards (bench::CardTexts:
// real phrases, so "the" and "love" are in a large share of the cards, "lighthouse" in few):
// the first page of matches (the store's search for the words, then the page's records read by
// number), for a word nearly every card holds, common ones, a rare one, one no card holds and a
// prefix, beside a floor measured in the same run: the same records read by number. Budget:
// 5 ms a search. Also what the word index costs to build once the records are loaded.
//
// The local store is an OBITDATA.DAT filled straight through SQLite whose word index is built as
// an import builds it; the server's is the same cards copied into a private PostgreSQL server
// (scripts/pg-test-server) and its index built the same way. The server figures are skipped, with
// the reason, when no server can start.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "entry/record_list.hpp"
#include "records/field_model.hpp"
#include "records/record_file.hpp"
#include "records/store_factory.hpp"
#include "shell/records.hpp"
#include "support/bulk_obitdata.hpp"
#include "support/card_texts.hpp"

namespace fs = std::filesystem;
using namespace talvorin;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPage = 18;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "search_bench: %s\n", what.c_str());
  std::exit(1);
}

// The private server, started on first use and stopped at exit.
struct Server {
  std::string dir, unavailable, script = std::string(TALVORIN_SOURCE_DIR) + "/scripts/pg-test-server";
  Server() {
    FILE* p = ::popen((script + " start 2>&1").c_str(), "r");
    std::string last;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p) != nullptr) {
      last = buf;
      while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    }
    const int status = p ? ::pclose(p) : -1;
    if (status != 0 || last.empty() || last[0] != '/') {
      unavailable = "no PostgreSQL server: " + last;
      return;
    }
    dir = last;
    const std::string serviceFile = dir + "/pg_service.conf";
    std::ofstream(serviceFile) << "[search_bench]\nhost=" << dir << "\ndbname=postgres\nuser=postgres\n";
    ::setenv("PGSERVICEFILE", serviceFile.c_str(), 1);
  }
  ~Server() {
    if (!dir.empty()) {
      [[maybe_unused]] const int rc = std::system((script + " stop " + dir + " >/dev/null 2>&1").c_str());
    }
  }
};

Server& server() {
  static Server s;
  return s;
}

// Runs SQL on the server as its superuser; the bench stops on an error.
void serverSql(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const ExecStatusType st = PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(sql.substr(0, 60) + ": " + PQerrorMessage(c));
  PQclear(r);
}

std::string copyField(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\\' || c == '\t' || c == '\n' || c == '\r') out += '\\';
    out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c;
  }
  return out;
}

// An installation with `records` cards on one store, its word index built as a load builds it.
struct Install {
  fs::path root;
  bool postgres = false;
  double indexMs = 0;
  std::string schema;

  Install(int records, bool onServer) : postgres(onServer) {
    root = fs::temp_directory_path() /
           ("talvorin-search-" + std::string(onServer ? "pg-" : "lite-") + std::to_string(records) + "-" +
            std::to_string(::getpid()));
    fs::create_directories(root / "VELDRANE" / "DATA");
    if (onServer) {
      // A schema of its own on the server for each size, named in the service's options.
      schema = "s" + std::to_string(records);
      PGconn* c = PQconnectdb("service=search_bench");
      if (PQstatus(c) != CONNECTION_OK) fail(PQerrorMessage(c));
      serverSql(c, "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
      PQfinish(c);
      std::ofstream(std::string(std::getenv("PGSERVICEFILE")), std::ios::app)
          << "[search_" << schema << "]\nhost=" << server().dir << "\ndbname=postgres\nuser=postgres\noptions=-csearch_path="
          << schema << "\n";
      std::ofstream(root / "VELDRANE" / "DATABASE.CFG") << "search_" << schema << "\n";
    }
    setDriveRoot(root.string());
    OBITDATA.CreateFile();
    if (LastErrorCode() != FileError::None) fail("creating OBITDATA: " + LastErrorText());
    if (onServer) {
      fillServer(records);
    } else {
      bench::bulkFillObitdata((root / "VELDRANE" / "DATA" / "OBITDATA.DAT").string(), records);
    }
    // The word index, as an import builds it once the records are in.
    const auto start = Clock::now();
    std::unique_ptr<RecordBackend> store = makeRecordBackend(kObiLayout);
    store->open(OpenMode::Exclusive);
    store->finishLoad();
    store->close();
    indexMs = msSince(start);
    if (onServer) {
      PGconn* c = PQconnectdb(("service=search_" + schema).c_str());
      serverSql(c, "ANALYZE \"OBITDATA\"");
      PQfinish(c);
    }
  }
  ~Install() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The cards copied in with COPY, without the word index, which is built after.
  void fillServer(int records) {
    PGconn* c = PQconnectdb(("service=search_" + schema).c_str());
    if (PQstatus(c) != CONNECTION_OK) fail(PQerrorMessage(c));
    serverSql(c, "DROP INDEX IF EXISTS \"OBITDATA_words\"");
    const auto columns = recordColumns(kObiLayout);
    std::string sql = "COPY \"OBITDATA\" (";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", \"" : "\"") + columns[i].name + "\"";
    sql += ") FROM STDIN";
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COPY_IN) fail(PQerrorMessage(c));
    PQclear(r);
    ObiRecord card;
    Value v;
    std::string line;
    for (int i = 0; i < records; ++i) {
      bench::CardTexts::fill(i, card);
      line.clear();
      for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k) line += '\t';
        toStored(&card, columns[k], v);
        switch (columns[k].kind) {
          case ColumnKind::Integer: line += std::to_string(v.integer); break;
          case ColumnKind::Text: line += copyField(v.bytes); break;
          case ColumnKind::Blob: {
            static constexpr char kHex[] = "0123456789abcdef";
            line += "\\\\x";
            for (const unsigned char b : v.bytes) {
              line += kHex[b >> 4];
              line += kHex[b & 15];
            }
            break;
          }
        }
      }
      line += '\n';
      if (PQputCopyData(c, line.data(), static_cast<int>(line.size())) != 1) fail(PQerrorMessage(c));
    }
    if (PQputCopyEnd(c, nullptr) != 1) fail(PQerrorMessage(c));
    r = PQgetResult(c);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
  }
};

Install& installation(int records, bool onServer) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Install>> made;
  auto& in = made[{records, onServer}];
  if (!in) {
    OBITDATA.CloseFile();
    in = std::make_unique<Install>(records, onServer);
  }
  return *in;
}

void openOn(Install& in) {
  static Install* current = nullptr;
  if (current == &in) return;
  OBITDATA.CloseFile();
  setDriveRoot(in.root.string());
  OBITDATA.OpenShared();
  if (LastErrorCode() != FileError::None) fail("opening OBITDATA: " + LastErrorText());
  current = &in;
}

void searchBench(benchmark::State& state, const std::string& words, int records, bool onServer) {
  if (onServer && !server().unavailable.empty()) {
    state.SkipWithError(server().unavailable.c_str());
    return;
  }
  Install& in = installation(records, onServer);
  openOn(in);
  const std::vector<std::string> terms = entry::searchWords(words);
  std::vector<std::int32_t> page;
  double ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto found = OBITDATA.SearchWords(terms, 0, kPage);
    if (!found) {
      // A search the store gave up on (the server's statement time limit) is reported as such.
      state.SkipWithError(("the search failed: " + LastErrorText()).c_str());
      return;
    }
    for (const std::int32_t n : *found) OBITDATA.GetByNumber(n);
    ours += msSince(start);
    page = *found;
  }
  // The floor: the same records read by number.
  constexpr int kFloorRuns = 20;
  const auto start = Clock::now();
  for (int i = 0; i < kFloorRuns; ++i) {
    for (const std::int32_t n : page) OBITDATA.GetByNumber(n);
  }
  const double floor = msSince(start) / kFloorRuns;
  const double mean = ours / static_cast<double>(state.iterations());
  state.counters["ours_ms"] = mean;
  state.counters["floor_ms"] = floor;
  state.counters["ratio"] = floor > 0 ? mean / floor : 0;
  state.counters["of_budget"] = mean / 5.0;
  state.counters["hits"] = static_cast<double>(page.size());
  state.counters["index_built_s"] = in.indexMs / 1000.0;
}

const char* const kWords[] = {"the", "love", "loving", "lighthouse", "zebra", "lov*", "the lord"};

[[maybe_unused]] const bool registered = [] {
  for (const bool onServer : {false, true}) {
    for (const int records : {100000, 1000000}) {
      for (const char* word : kWords) {
        std::string label(word);
        for (char& c : label) c = c == ' ' ? '+' : c;
        const std::string name = std::string("BM_Search/") + (onServer ? "server" : "local") + "/" + label + "/" +
                                 std::to_string(records);
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { searchBench(s, word, records, onServer); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(50);
      }
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
