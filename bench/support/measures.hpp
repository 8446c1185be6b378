#pragma once
// What several benchmarks measure the same way: another program's wall time and peak memory
// run to its end, and the first key of a data file (the form, verse or person a benchmark
// picks by key order). This process's own memory is in figures.hpp.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace talvorin::bench {

// Runs a program (argv[0] a path) to its end with its output thrown away: its wall time in ms
// and the peak resident memory in MB of it and of the children it waited for. A program started
// anew, so its figure holds nothing of the benchmark's own memory, as a fork's would.
inline std::pair<double, double> runMeasured(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return {ms, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The first value of a column in key order of a data file.
inline std::string firstValue(const std::filesystem::path& file, const char* column) {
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

}  // namespace talvorin::bench
