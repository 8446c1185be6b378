#pragma once
// Fills an empty OBITDATA.DAT with many records in one transaction, straight through SQLite,
// so that a benchmark's set-up takes seconds rather than minutes. Every text column holds a
// card-like line, every number 2, and the name column what `nameOf(record index)` gives.

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <string>

#include "records/record_backend.hpp"
#include "shell/records.hpp"

namespace talvorin::bench {

inline void bulkFillObitdata(const std::string& path, int records, const std::function<std::string(int)>& nameOf) {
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
    const std::string name = nameOf(r);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      if (columns[i].name == "Name") {
        sqlite3_bind_text(ins, at, name.c_str(), -1, SQLITE_TRANSIENT);
      } else if (columns[i].kind == ColumnKind::Text) {
        sqlite3_bind_text(ins, at, "In loving memory of a dear friend", -1, SQLITE_STATIC);
      } else {
        sqlite3_bind_int(ins, at, 2);
      }
    }
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace talvorin::bench
