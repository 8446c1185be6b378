#pragma once
// Data files prepared for start-up tests: records added through the file runtime, and keys
// damaged behind its back the way a crash of another program could leave them.

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/record_file.hpp"

namespace talvorin::testing {

// Creates the file (if missing) and adds one record per call of fill(i), i = 1..count.
template <typename Fill>
void addRecords(RecordFile& file, int count, Fill fill) {
  file.OpenShared();
  if (!file.isOpen()) {
    file.CreateFile();
    file.OpenShared();
  }
  for (int i = 1; i <= count; ++i) {
    file.ClearRecord();
    fill(i);
    file.AddRecord();
  }
  file.CloseFile();
}

// Drops every index of a data file: its keys then need rebuilding.
inline void dropIndexes(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
  std::vector<std::string> names;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  sqlite3_finalize(q);
  for (const auto& n : names) sqlite3_exec(db, ("DROP INDEX \"" + n + "\"").c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (names.empty()) throw std::runtime_error(path.string() + " has no index to drop");
}

// Names of the indexes a data file holds.
inline std::vector<std::string> indexNames(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  std::vector<std::string> names;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return names;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  sqlite3_finalize(q);
  sqlite3_close(db);
  return names;
}

}  // namespace talvorin::testing
