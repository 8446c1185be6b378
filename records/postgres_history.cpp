#include "records/postgres_history.hpp"

#include <algorithm>
#include <ctime>
#include <limits>

#include "records/postgres_schema.hpp"

namespace talvorin::pg {

namespace {

constexpr const char* kMeta = "\"HistoryId\", \"HistoryRecord\", \"HistoryDeleted\", \"HistoryAt\", "
                              "\"HistoryProgram\", \"HistoryWorkstation\", \"HistoryFields\"";
constexpr int kMetaColumns = 7;

}  // namespace

void bindValue(Params& p, ColumnKind kind, const Value& v) {
  switch (kind) {
    case ColumnKind::Integer: p.int8(v.integer); break;
    case ColumnKind::Text: p.text(v.bytes); break;
    case ColumnKind::Blob: p.bytea(v.bytes); break;
  }
}

void bindRow(Params& p, const std::vector<Column>& columns, const Row& row) {
  for (std::size_t i = 0; i < columns.size(); ++i) bindValue(p, columns[i].kind, row.at(i));
}

void readRow(const Result& r, int row, int firstCol, const std::vector<Column>& columns, Row& out) {
  out.resize(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int col = firstCol + static_cast<int>(i);
    Value& v = out[i];
    if (columns[i].kind == ColumnKind::Integer) {
      v.integer = r.integer(row, col);
      v.bytes.clear();
    } else {
      v.integer = 0;
      v.bytes.assign(r.bytes(row, col));
    }
  }
}

History::History(const std::string& table, const std::vector<Column>& columns) : columns_(columns) {
  const std::string h = quoteIdent(historyTableName(table));
  std::string cols, placeholders;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    cols += ", " + quoteIdent(columns_[i].name);
    placeholders += ", $" + std::to_string(i + 7);
  }
  keepSql_ = "INSERT INTO " + h +
             " (\"HistoryRecord\", \"HistoryDeleted\", \"HistoryAt\", \"HistoryProgram\", \"HistoryWorkstation\", "
             "\"HistoryFields\"" +
             cols + ") VALUES ($1, $2, $3, $4, $5, $6" + placeholders + ")";
  const std::string all = std::string("SELECT ") + kMeta + cols + " FROM " + h;
  listSql_ = all + " WHERE \"HistoryId\" < $1 ORDER BY \"HistoryId\" DESC LIMIT $2";
  entrySql_ = all + " WHERE \"HistoryId\" = $1";
  // The id of the version that is the n-th newest: those at or below it are past the count.
  const auto nth = [&](const char* n) {
    return "COALESCE((SELECT \"HistoryId\" FROM " + h + " ORDER BY \"HistoryId\" DESC OFFSET " + n + " LIMIT 1), 0)";
  };
  pruneSql_ = "DELETE FROM " + h + " WHERE \"HistoryId\" <= " + nth("$1") + " OR (\"HistoryAt\" < $2 AND \"HistoryId\" <= " +
              nth("$3") + ")";
}

void History::keep(const Run& run, std::int32_t n, const Row& old, const Row* replacement) {
  std::string fields;
  if (replacement != nullptr) {
    fields = changedFields(columns_, old, *replacement);
    if (fields.empty()) return;  // written as it was: nothing to keep
  }
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  if (!pruned_) {
    Params p;
    p.int8(kHistoryMost);
    p.int8(now - kHistoryDays * 86400);
    p.int8(kHistoryLeast);
    run("historyprune", pruneSql_, p);
    pruned_ = true;
  }
  Params p;
  p.int4(n);
  p.int4(replacement == nullptr ? 1 : 0);
  p.int8(now);
  p.text(historyProgram());
  p.text(historyWorkstation());
  p.text(fields);
  bindRow(p, columns_, old);
  run("historykeep", keepSql_, p);
}

void History::read(const Result& r, int row, HistoryEntry& e) const {
  e.id = r.integer(row, 0);
  e.recordNumber = static_cast<std::int32_t>(r.integer(row, 1));
  e.deleted = r.integer(row, 2) != 0;
  e.changedAt = r.integer(row, 3);
  e.program.assign(r.bytes(row, 4));
  e.workstation.assign(r.bytes(row, 5));
  e.fields.assign(r.bytes(row, 6));
  readRow(r, row, kMetaColumns, columns_, e.row);
}

std::vector<HistoryEntry> History::list(const Run& run, std::int64_t beforeId, std::size_t limit) const {
  Params p;
  p.int8(beforeId <= 0 ? std::numeric_limits<std::int64_t>::max() : beforeId);
  p.int8(static_cast<std::int64_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int32_t>::max())));
  const Result r = run("historylist", listSql_, p);
  std::vector<HistoryEntry> out(static_cast<std::size_t>(r.rows()));
  for (int i = 0; i < r.rows(); ++i) read(r, i, out[static_cast<std::size_t>(i)]);
  return out;
}

std::optional<HistoryEntry> History::entry(const Run& run, std::int64_t id) const {
  Params p;
  p.int8(id);
  const Result r = run("historyentry", entrySql_, p);
  if (r.rows() == 0) return std::nullopt;
  HistoryEntry e;
  read(r, 0, e);
  return e;
}

}  // namespace talvorin::pg
