// The PostgreSQL store's reads and writes of records: every rewrite and deletion keeps the record
// as it was in the table's history, in the transaction of the change.

#include "records/postgres_backend.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "records/postgres_store.hpp"
#include "records/postgres_word_index.hpp"

namespace talvorin::pg {

// The search runs on the server, through the table's word index where it has one.
std::optional<std::vector<std::int32_t>> PostgresBackend::searchWords(const std::vector<std::string>& words,
                                                                      std::int32_t before, std::size_t limit) {
  if (!searchedByWords(layout_)) return std::nullopt;
  ready();
  std::vector<std::int32_t> found;
  if (words.empty() || limit == 0) return found;
  pg::Params p;
  p.text(pg::wordsQuery(words));
  p.int4(before > 0 ? before : std::numeric_limits<std::int32_t>::max());
  p.int8(static_cast<std::int64_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int32_t>::max())));
  // Not prepared: the plan is made for the words of each search (a word most records hold is
  // read best along the record numbers, a rare one through the word index).
  const pg::Result r = conn_.exec(pg::searchWordsSql(layout_), p);
  for (int i = 0; i < r.rows(); ++i) found.push_back(static_cast<std::int32_t>(r.integer(i, 0)));
  return found;
}

std::optional<std::int32_t> PostgresBackend::getByKey(const Value& key, Row& out) {
  ready();
  pg::Params p;
  bindValue(p, columns_[*key_].kind, key);
  const pg::Result r = run("bykey", byKeySql_, p);
  if (r.rows() == 0) return std::nullopt;
  readRow(r, 0, 1, out);
  return static_cast<std::int32_t>(r.integer(0, 0));
}

bool PostgresBackend::getByNumber(std::int32_t n, Row& out) {
  ready();
  pg::Params p;
  p.int4(n);
  const pg::Result r = run("bynumber", byNumberSql_, p);
  if (r.rows() == 0) return false;
  readRow(r, 0, 0, out);
  return true;
}

// Every rewrite and deletion reads the record locked (FOR UPDATE) and keeps it as it was in
// the history, in the transaction of the change.
bool PostgresBackend::put(std::int32_t n, const Row& row) {
  ready();
  refuseForeignWrites();
  noteWrite();
  pg::Transaction tx(conn_);
  const bool written = putRow(n, row);
  tx.commit();
  return written;
}

// The stored record locked while it is compared and rewritten, in one transaction.
PostgresBackend::PutIf PostgresBackend::putIf(std::int32_t n, const Row& row,
                                              const std::function<bool(const Row& now)>& stillAsRead) {
  ready();
  refuseForeignWrites();
  noteWrite();
  pg::Transaction tx(conn_);
  Row old;
  if (const PutIf read = readChecked(n, stillAsRead, old); read != PutIf::Written) return read;
  if (!putRow(n, row, &old)) return PutIf::Gone;
  tx.commit();
  return PutIf::Written;
}

PostgresBackend::PutIf PostgresBackend::removeIf(std::int32_t n,
                                                 const std::function<bool(const Row& now)>& stillAsRead) {
  ready();
  refuseForeignWrites();
  noteWrite();
  pg::Transaction tx(conn_);
  Row old;
  if (const PutIf read = readChecked(n, stillAsRead, old); read != PutIf::Written) return read;
  if (!removeRow(n, &old)) return PutIf::Gone;
  tx.commit();
  return PutIf::Written;
}

std::int32_t PostgresBackend::add(const Row& row) {
  ready();
  refuseForeignWrites();
  noteWrite();
  pg::Params p;
  bindRow(p, row);
  const pg::Result r = run("add", addSql_, p);
  return static_cast<std::int32_t>(r.integer(0, 0));
}

void PostgresBackend::addAll(std::span<const Row> rows) {
  ready();
  refuseForeignWrites();
  noteWrite();
  pg::Transaction tx(conn_);
  for (const Row& row : rows) {
    pg::Params p;
    bindRow(p, row);
    run("add", addSql_, p);
  }
  tx.commit();
}

bool PostgresBackend::remove(std::int32_t n) {
  ready();
  refuseForeignWrites();
  noteWrite();
  pg::Transaction tx(conn_);
  const bool removed = removeRow(n);
  tx.commit();
  return removed;
}

std::int32_t PostgresBackend::count() {
  ready();
  return static_cast<std::int32_t>(run("count", countSql_, pg::Params{}).integer(0, 0));
}

std::vector<HistoryEntry> PostgresBackend::history(std::int64_t beforeId, std::size_t limit) {
  ready();
  if (!hasHistory_) return {};
  return history_.list(runner(), beforeId, limit);
}

std::optional<HistoryEntry> PostgresBackend::historyEntry(std::int64_t id) {
  ready();
  if (!hasHistory_) return std::nullopt;
  return history_.entry(runner(), id);
}

// Nothing is written while another program's trigger, rule, policy or view sits on the table:
// it would run with, or change, every write.
void PostgresBackend::refuseForeignWrites() const {
  if (foreignObject_.empty()) return;
  throw BackendError(FileError::Other,
                     fileName() + " in database service \"" + conn_.service() + "\" holds " + foreignObject_ +
                         " that the program did not make and that would run with every change, so it is open for "
                         "reading only and nothing was written: `veldata check` names what another program added; "
                         "remove it with psql, or restore the file from a backup");
}

pg::History::Run PostgresBackend::runner() {
  return [this](const char* name, const std::string& sql, const pg::Params& p) { return run(name, sql, p); };
}

// Record n read locked (FOR UPDATE) for the rest of the caller's transaction into `now`;
// false when there is none.
bool PostgresBackend::readLocked(std::int32_t n, Row& now) {
  pg::Params p;
  p.int4(n);
  const pg::Result r = run("bynumberlocked", byNumberSql_ + " FOR UPDATE", p);
  if (r.rows() == 0) return false;
  readRow(r, 0, 0, now);
  return true;
}

// Reads record n locked into `now` and checks it: Written means it is still as read.
PostgresBackend::PutIf PostgresBackend::readChecked(std::int32_t n,
                                                    const std::function<bool(const Row& now)>& stillAsRead,
                                                    Row& now) {
  if (!readLocked(n, now)) return PutIf::Gone;
  return stillAsRead(now) ? PutIf::Written : PutIf::Changed;
}

// The rewrite and the deletion inside the caller's transaction, keeping the record as it was
// (`locked`: already read locked in it; null: read now).
bool PostgresBackend::putRow(std::int32_t n, const Row& row, const Row* locked) {
  Row read;
  if (locked == nullptr && !readLocked(n, read)) return false;
  const Row& old = locked != nullptr ? *locked : read;
  if (hasHistory_) history_.keep(runner(), n, old, &row);
  pg::Params q;
  q.int4(n);
  bindRow(q, row);
  return run("put", putSql_, q).affected() == 1;
}

bool PostgresBackend::removeRow(std::int32_t n, const Row* locked) {
  Row read;
  if (locked == nullptr && !readLocked(n, read)) return false;
  const Row& old = locked != nullptr ? *locked : read;
  if (hasHistory_) history_.keep(runner(), n, old, nullptr);
  pg::Params p;
  p.int4(n);
  return run("remove", removeSql_, p).affected() == 1;
}

void PostgresBackend::noteWrite() {
  fetched_.reset();
  ++localWrites(table_);
}

}  // namespace talvorin::pg

namespace talvorin {

std::string postgresTableName(const RecordLayout& layout) {
  // The name is cut at its first dot, so A.B.DAT gives A; a name without a dot is used whole.
  std::string name(layout.fileName);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::unique_ptr<RecordBackend> makePostgresBackend(const RecordLayout& layout, std::string service,
                                                   pg::Timeouts timeouts) {
  return std::make_unique<pg::PostgresBackend>(layout, std::move(service), timeouts);
}

}  // namespace talvorin
