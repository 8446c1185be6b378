// The SQLite store's history of changed and deleted records: a table beside `records` in the
// same file, written in the transaction of the change it keeps.

#include <SQLiteCpp/SQLiteCpp.h>

#include <ctime>
#include <iterator>
#include <limits>
#include <string>

#include "records/sqlite_backend.hpp"
#include "records/sqlite_store.hpp"

namespace talvorin::sqlite {

namespace {

constexpr const char* kHistoryTable = "history";
constexpr const char* kHistoryMeta[] = {"HistoryId", "HistoryRecord", "HistoryDeleted", "HistoryAt",
                                        "HistoryProgram", "HistoryWorkstation", "HistoryFields"};

}  // namespace

std::string SqliteBackend::createHistorySql() const {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + quoteIdentifier(kHistoryTable) + " (" +
                    quoteIdentifier("HistoryId") + " INTEGER PRIMARY KEY AUTOINCREMENT, " +
                    quoteIdentifier("HistoryRecord") + " INTEGER NOT NULL, " + quoteIdentifier("HistoryDeleted") +
                    " INTEGER NOT NULL, " + quoteIdentifier("HistoryAt") + " INTEGER NOT NULL, " +
                    quoteIdentifier("HistoryProgram") + " TEXT NOT NULL, " + quoteIdentifier("HistoryWorkstation") +
                    " TEXT NOT NULL, " + quoteIdentifier("HistoryFields") + " TEXT NOT NULL";
  return sql + columnDefinitionsSql() + ")";
}

void SqliteBackend::buildHistorySql() {
  std::string cols;
  std::string placeholders;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    cols += ", " + quoteIdentifier(columns_[i].name);
    placeholders += ", ?" + std::to_string(i + 7);
  }
  std::string meta;
  for (std::size_t i = 1; i < std::size(kHistoryMeta); ++i) meta += (i > 1 ? ", " : "") + quoteIdentifier(kHistoryMeta[i]);
  const std::string table = quoteIdentifier(kHistoryTable);
  keepSql_ = "INSERT INTO " + table + " (" + meta + cols + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6" + placeholders + ")";
  std::string all = quoteIdentifier("HistoryId") + ", " + meta + cols;
  historySql_ = "SELECT " + all + " FROM " + table + " WHERE " + quoteIdentifier("HistoryId") + " < ?1 ORDER BY " +
                quoteIdentifier("HistoryId") + " DESC LIMIT ?2";
  historyEntrySql_ = "SELECT " + all + " FROM " + table + " WHERE " + quoteIdentifier("HistoryId") + " = ?1";
  const std::string id = quoteIdentifier("HistoryId");
  pruneSql_ = "DELETE FROM " + table + " WHERE " + id + " <= (SELECT max(" + id + ") FROM " + table + ") - ?1 OR (" +
              quoteIdentifier("HistoryAt") + " < ?2 AND " + id + " <= (SELECT max(" + id + ") FROM " + table +
              ") - ?3)";
}

void SqliteBackend::prepareHistory(SQLite::Database& db, bool writable) {
  historyReady_ = false;
  pruned_ = false;
  if (!writable) return;
  SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'history'");
  if (!q.executeStep()) db.exec(createHistorySql());
  historyReady_ = true;
}

void SqliteBackend::keepVersion(std::int32_t n, const Row& old, const Row* replacement) {
  if (!historyReady_) return;
  std::string fields;
  if (replacement != nullptr) {
    fields = changedFields(columns_, old, *replacement);
    if (fields.empty()) return;  // written as it was: nothing to keep
  }
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  if (!pruned_) {
    Stmt& prune = statement(prune_, pruneSql_);
    Finished done(prune);
    prune.bind(1, kHistoryMost);
    prune.bind(2, now - kHistoryDays * 86400);
    prune.bind(3, kHistoryLeast);
    prune.exec();
    pruned_ = true;
  }
  Stmt& q = statement(keep_, keepSql_);
  Finished done(q);
  q.bind(1, static_cast<std::int64_t>(n));
  q.bind(2, static_cast<std::int64_t>(replacement == nullptr ? 1 : 0));
  q.bind(3, now);
  q.bindNoCopy(4, historyProgram());
  q.bindNoCopy(5, historyWorkstation());
  q.bindNoCopy(6, fields);
  bindRow(q, old, 7);
  q.exec();
}

bool SqliteBackend::historyTablePresent() {
  SQLite::Statement q(*db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'history'");
  return q.executeStep();
}

void SqliteBackend::readHistory(const Stmt& q, HistoryEntry& e) const {
  e.id = q.int64At(0);
  e.recordNumber = static_cast<std::int32_t>(q.int64At(1));
  e.deleted = q.int64At(2) != 0;
  e.changedAt = q.int64At(3);
  q.bytesAt(4, false, e.program);
  q.bytesAt(5, false, e.workstation);
  q.bytesAt(6, false, e.fields);
  readRow(q, 7, e.row);
}

std::vector<HistoryEntry> SqliteBackend::history(std::int64_t beforeId, std::size_t limit) {
  return guarded([&] {
    requireOpen();
    std::vector<HistoryEntry> out;
    if (!historyReady_ && !historyTablePresent()) return out;
    Stmt& q = statement(history_, historySql_);
    Finished done(q);
    q.bind(1, beforeId <= 0 ? std::numeric_limits<std::int64_t>::max() : beforeId);
    q.bind(2, static_cast<std::int64_t>(limit));
    while (q.executeStep()) {
      out.emplace_back();
      readHistory(q, out.back());
    }
    return out;
  });
}

void SqliteBackend::addVersions(std::span<const HistoryEntry> versions) {
  guarded([&] {
    requireOpen();
    refuseForeignWrites();
    if (!historyReady_) return;
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    for (const HistoryEntry& e : versions) {
      Stmt& q = statement(keep_, keepSql_);
      Finished done(q);
      q.bind(1, static_cast<std::int64_t>(e.recordNumber));
      q.bind(2, static_cast<std::int64_t>(e.deleted ? 1 : 0));
      q.bind(3, e.changedAt);
      q.bindNoCopy(4, e.program);
      q.bindNoCopy(5, e.workstation);
      q.bindNoCopy(6, e.fields);
      bindRow(q, e.row, 7);
      q.exec();
    }
    tx.commit();
  });
}

std::optional<HistoryEntry> SqliteBackend::historyEntry(std::int64_t id) {
  return guarded([&]() -> std::optional<HistoryEntry> {
    requireOpen();
    if (!historyReady_ && !historyTablePresent()) return std::nullopt;
    Stmt& q = statement(historyEntry_, historyEntrySql_);
    Finished done(q);
    q.bind(1, id);
    if (!q.executeStep()) return std::nullopt;
    HistoryEntry e;
    readHistory(q, e);
    return e;
  });
}

}  // namespace talvorin::sqlite

namespace talvorin {

namespace {

std::vector<std::string> historyColumns(SQLite::Database& db, const char* schema) {
  std::vector<std::string> names;
  SQLite::Statement q(db, std::string("PRAGMA ") + schema + ".table_info(history)");
  while (q.executeStep()) names.emplace_back(q.getColumn(1).getString());
  return names;
}

}  // namespace

void carrySqliteHistory(const std::string& fromHost, const std::string& intoHost) {
  try {
    SQLite::Database db(intoHost, SQLite::OPEN_READWRITE);
    SQLite::Statement attach(db, "ATTACH DATABASE ?1 AS old");
    attach.bind(1, fromHost);
    attach.exec();
    const std::vector<std::string> into = historyColumns(db, "main");
    const std::vector<std::string> from = historyColumns(db, "old");
    std::string cols, values;
    for (const std::string& c : into) {
      if (c == "HistoryId") continue;
      bool present = false;
      for (const std::string& f : from) present = present || f == c;
      // A column the old file lacks keeps its default.
      if (!present) continue;
      cols += (cols.empty() ? "" : ", ") + sqlite::quoteIdentifier(c);
      values += std::string(values.empty() ? "" : ", ") + (c == "HistoryRecord" ? "0" : sqlite::quoteIdentifier(c));
    }
    if (!into.empty() && !from.empty() && !cols.empty()) {
      SQLite::Transaction tx(db);
      db.exec("INSERT INTO main.history (" + cols + ") SELECT " + values + " FROM old.history ORDER BY " +
              sqlite::quoteIdentifier("HistoryId"));
      tx.commit();
    }
    db.exec("DETACH DATABASE old");
  } catch (const SQLite::Exception& e) {
    throw BackendError(FileError::Other, "the earlier versions could not be carried over: " + std::string(e.what()));
  }
}

}  // namespace talvorin
