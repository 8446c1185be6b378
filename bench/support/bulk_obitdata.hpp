#pragma once
// Fills an empty OBITDATA.DAT with many realistic cards (CardTexts: names in random order,
// 4-12 body lines of real phrases) in one transaction, straight through SQLite, so that a
// benchmark's set-up takes seconds rather than minutes. `nameOf(i)`, when given, names card i
// instead (a benchmark that needs many cards of one person).

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <string>

#include "bench/support/card_texts.hpp"
#include "records/field_model.hpp"
#include "records/record_backend.hpp"
#include "shell/records.hpp"

namespace talvorin::bench {

inline void bulkFillObitdata(const std::string& path, int records, const std::function<std::string(int)>& nameOf = {}) {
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
  ObiRecord card;
  Value v;
  for (int r = 0; r < records; ++r) {
    CardTexts::fill(r, card);
    if (nameOf) card.Name = nameOf(r);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      toStored(&card, columns[i], v);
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
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace talvorin::bench
