#pragma once
// The PostgreSQL store's history of changed and deleted records: the table beside each record
// table (historyTableName), written in the transaction of the change it keeps, by the file
// that makes the change.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/postgres_connection.hpp"
#include "records/record_backend.hpp"

namespace talvorin::pg {

class History {
 public:
  // Runs one of the history's statements under its name (prepared once per connection).
  using Run = std::function<Result(const char* name, const std::string& sql, const Params& params)>;

  History(const std::string& table, const std::vector<Column>& columns);

  // Keeps `old`, record n as it was before a rewrite with `replacement` (null: a deletion),
  // in the caller's transaction; a rewrite that changes nothing keeps nothing. The first
  // keep after open() drops the versions past the time and count kept.
  void keep(const Run& run, std::int32_t n, const Row& old, const Row* replacement);
  // The kept versions below `beforeId` (0: from the newest), newest first, at most `limit`.
  std::vector<HistoryEntry> list(const Run& run, std::int64_t beforeId, std::size_t limit) const;
  std::optional<HistoryEntry> entry(const Run& run, std::int64_t id) const;
  // The file was opened again: prune once more with its next change.
  void opened() { pruned_ = false; }

 private:
  void read(const Result& r, int row, HistoryEntry& e) const;

  std::vector<Column> columns_;
  std::string keepSql_, listSql_, entrySql_, pruneSql_;
  bool pruned_ = false;
};

// Binds one value of a column of `kind`.
void bindValue(Params& p, ColumnKind kind, const Value& v);
// Binds a row's values in column order.
void bindRow(Params& p, const std::vector<Column>& columns, const Row& row);
// Reads the columns' values from `firstCol` of result row `row`.
void readRow(const Result& r, int row, int firstCol, const std::vector<Column>& columns, Row& out);

}  // namespace talvorin::pg
