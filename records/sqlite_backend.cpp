// The SQLite store of a record file: reads, cursor steps and writes, each write one transaction;
// SQLite's errors become the store's error with a cause a user can act on.

#include "records/sqlite_backend.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "records/sqlite_store.hpp"

namespace talvorin::sqlite {

// The mode handling is in openChecked; running it inside guarded gives a failed open the same
// error path as every other call here.
void SqliteBackend::open(OpenMode mode) {
  guarded([&] { openChecked(mode); });
}

void SqliteBackend::create() {
  guarded([&] { createChecked(true); });
}

void SqliteBackend::createForLoad() {
  guarded([&] { createChecked(false); });
}

// Compares the index's stored CREATE text with indexSql_ character for character, so an index of
// the right name over another column, or worded differently, counts as invalid just as a missing
// one does. A file without a key has nothing to check and is valid.
bool SqliteBackend::keysValid() {
  return guarded([&] {
    requireOpen();
    if (!keyColumn_) return true;
    SQLite::Statement q(*db_, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1");
    q.bind(1, std::string(layout_.keyName));
    if (!q.executeStep()) return false;
    const SQLite::Column sql = q.getColumn(0);
    return !sql.isNull() && sql.getString() == indexSql_;
  });
}

void SqliteBackend::rebuildKeys() {
  guarded([&] {
    requireOpen();
    // Allowed beside another program's objects: rebuilding an index writes no record, so no
    // trigger of theirs runs, and the file stays readable.
    if (mode_ != OpenMode::Exclusive) {
      throw BackendError(FileError::Other,
                         name_ + " must be opened for sole use to rebuild its keys");
    }
    if (!keyColumn_) return;
    forgetCaches();
    clearStatements();  // a schema change invalidates them anyway
    // Drop and create share one transaction: if the create fails, leaving without commit rolls
    // back and the old index is still there.
    SQLite::Transaction tx(*db_);
    db_->exec("DROP INDEX IF EXISTS " + quoteIdentifier(layout_.keyName));
    db_->exec(indexSql_);
    tx.commit();
  });
}

std::optional<std::int32_t> SqliteBackend::getByKey(const Value& key, Row& out) {
  return guarded([&]() -> std::optional<std::int32_t> {
    requireOpen();
    if (!keyColumn_) throw BackendError(FileError::Other, name_ + " has no key");
    const bool cacheable = cacheUsable();
    if (cacheable) {
      for (const KeyEntry& e : keyCache_) {
        if (e.key == key) {
          // Misses are cached too: an entry without a number answers "no such key" without a
          // query, and `out` is left as it was.
          if (e.number) out = e.row;
          return e.number;
        }
      }
    }
    Stmt& q = statement(getByKey_, getByKeySql_);
    Finished done(q);
    bindKey(q, 1, key);
    std::optional<std::int32_t> found;
    if (q.executeStep()) {
      found = static_cast<std::int32_t>(q.int64At(0));
      // Column 0 is the record number and the fields start at column 2, the same arrangement
      // runStep reads.
      readRow(q, 2, out);
    }
    if (cacheable) remember(key, found, out);
    return found;
  });
}

bool SqliteBackend::getByNumber(std::int32_t n, Row& out) {
  return guarded([&] {
    requireOpen();
    Stmt& q = statement(getByNumber_, getByNumberSql_);
    Finished done(q);
    q.bind(1, static_cast<std::int64_t>(n));
    if (!q.executeStep()) return false;
    readRow(q, 0, out);
    return true;
  });
}

// An empty `from` starts at the file's first or last record, depending on `dir`. An empty result
// means no record lies in that direction. A null `out` asks for the position alone, which
// AtEnd-like questions and skipping can use without loading fields.
std::optional<KeyPosition> SqliteBackend::step(Direction dir, const std::optional<KeyPosition>& from, Row* out) {
  return guarded([&]() -> std::optional<KeyPosition> {
    requireOpen();
    const bool forward = dir == Direction::Forward;
    if (cacheUsable()) {
      const std::optional<std::size_t> hit = runLookup(forward, from);
      if (hit && *hit == run_.size) return std::nullopt;  // the run reached the end
      // A row is handed out once (traded, not copied); a step that would read it again
      // reads the file instead.
      if (hit && !(out && run_.taken[*hit])) {
        // A step without `out` leaves the row in the run, so a later step that wants the fields
        // can still take it.
        if (out) {
          std::swap(*out, run_.rows[*hit]);
          run_.taken[*hit] = true;
        }
        return run_.at[*hit];
      }
      if (out) return fetchRun(forward, from, out);
    }
    if (!from) return runStep(forward ? kForwardStart : kBackwardEnd, nullptr, out);
    // Without a key the record number alone gives the order, so one query finds the neighbour.
    if (!keyColumn_) return runStep(forward ? kForwardSame : kBackwardSame, &*from, out);
    // Records sharing a key are ordered by number, so the rest of the same key is tried before the
    // next key. With (A,5), (A,9), (B,2), a forward step from (A,5) finds (A,9) here; from (A,9)
    // this finds nothing and the query below finds (B,2).
    if (auto same = runStep(forward ? kForwardSame : kBackwardSame, &*from, out)) return same;
    return runStep(forward ? kForwardAfter : kBackwardBefore, &*from, out);
  });
}

bool SqliteBackend::put(std::int32_t n, const Row& row) {
  return guarded([&] {
    requireOpen();
    refuseForeignWrites();
    forgetCaches();  // our own write: what was read before may be stale
    // The record as it was is read and kept in the transaction that replaces it.
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    const bool written = putRow(n, row);
    tx.commit();
    return written;
  });
}

bool SqliteBackend::putRow(std::int32_t n, const Row& row) {
  Row old;
  if (!getByNumber(n, old)) return false;
  forgetCaches();
  keepVersion(n, old, &row);
  Stmt& q = statement(put_, putSql_);
  Finished done(q);
  bindRow(q, row);
  q.bind(static_cast<int>(columns_.size()) + 1, static_cast<std::int64_t>(n));
  q.exec();
  return db_->getChanges() > 0;
}

// Reads record n inside the caller's write transaction and checks it: Written means it is still
// as read.
RecordBackend::PutIf SqliteBackend::readChecked(std::int32_t n, const std::function<bool(const Row& now)>& stillAsRead) {
  Row now;
  // getByNumber goes to the file and not to the key cache or the run, so the comparison sees the
  // row as it stands under the write lock.
  if (!getByNumber(n, now)) return PutIf::Gone;
  forgetCaches();
  // Written only clears the caller to go on; nothing has been written at this point.
  return stillAsRead(now) ? PutIf::Written : PutIf::Changed;
}

RecordBackend::PutIf SqliteBackend::putIf(std::int32_t n, const Row& row,
                                          const std::function<bool(const Row& now)>& stillAsRead) {
  return guarded([&] {
    requireOpen();
    refuseForeignWrites();
    forgetCaches();
    // IMMEDIATE takes the write lock before the read, so nobody writes between read and write.
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    if (const PutIf read = readChecked(n, stillAsRead); read != PutIf::Written) return read;
    if (!putRow(n, row)) return PutIf::Gone;
    tx.commit();
    return PutIf::Written;
  });
}

RecordBackend::PutIf SqliteBackend::removeIf(std::int32_t n, const std::function<bool(const Row& now)>& stillAsRead) {
  return guarded([&] {
    requireOpen();
    refuseForeignWrites();
    forgetCaches();
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    if (const PutIf read = readChecked(n, stillAsRead); read != PutIf::Written) return read;
    if (!removeRow(n)) return PutIf::Gone;
    tx.commit();
    return PutIf::Written;
  });
}

std::int32_t SqliteBackend::add(const Row& row) {
  return guarded([&] {
    requireOpen();
    refuseForeignWrites();
    forgetCaches();  // our own write: what was read before may be stale
    Stmt& q = statement(add_, addSql_);
    Finished done(q);
    bindRow(q, row);
    q.exec();
    return static_cast<std::int32_t>(db_->getLastInsertRowid());
  });
}

void SqliteBackend::addAll(std::span<const Row> rows) {
  guarded([&] {
    requireOpen();
    refuseForeignWrites();
    forgetCaches();  // our own write: what was read before may be stale
    Stmt& q = statement(add_, addSql_);
    SQLite::Transaction tx(*db_);
    for (const Row& row : rows) {
      Finished done(q);
      bindRow(q, row);
      q.exec();
    }
    tx.commit();
  });
}

bool SqliteBackend::remove(std::int32_t n) {
  return guarded([&] {
    requireOpen();
    refuseForeignWrites();
    forgetCaches();  // our own write: what was read before may be stale
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    const bool removed = removeRow(n);
    tx.commit();
    return removed;
  });
}

bool SqliteBackend::removeRow(std::int32_t n) {
  Row old;
  if (!getByNumber(n, old)) return false;
  forgetCaches();
  keepVersion(n, old, nullptr);
  Stmt& q = statement(remove_, removeSql_);
  Finished done(q);
  q.bind(1, static_cast<std::int64_t>(n));
  q.exec();
  return db_->getChanges() > 0;
}

void SqliteBackend::scan(const std::function<void(std::int32_t number, const Row& row)>& fn) {
  guarded([&] {
    requireOpen();
    // getByNumberSql_ without its condition: every row where it lies, in record-number order.
    const std::string all = getByNumberSql_.substr(0, getByNumberSql_.find(" WHERE ")) + " ORDER BY rowid";
    Stmt q(db_->getHandle(), "SELECT rowid, " + all.substr(std::string("SELECT ").size()));
    // Each page is read once: a small page cache for the pass keeps the memory of a pass over a
    // file of any size that of a small one.
    const std::int64_t cache = db_->execAndGet("PRAGMA cache_size").getInt64();
    db_->exec("PRAGMA cache_size = -256");
    struct Restore {
      SQLite::Database& db;
      std::int64_t cache;
      ~Restore() {
        try {
          db.exec("PRAGMA cache_size = " + std::to_string(cache));
        } catch (const SQLite::Exception&) {
          // The connection is closed with the file; its next pass sets the size again.
        }
      }
    } restore{*db_, cache};
    Row row;
    while (q.executeStep()) {
      readRow(q, 1, row);
      fn(static_cast<std::int32_t>(q.int64At(0)), row);
    }
  });
}

std::int32_t SqliteBackend::count() {
  return guarded([&] {
    requireOpen();
    Stmt& q = statement(count_, countSql_);
    Finished done(q);
    if (!q.executeStep()) return std::int32_t{0};
    return static_cast<std::int32_t>(q.int64At(0));
  });
}

void SqliteBackend::refuseForeignWrites() const {
  if (foreignObject_.empty()) return;
  throw BackendError(FileError::Other,
                     name_ + " holds " + foreignObject_ +
                         " that the program did not make and that would run with every change, so it is open for "
                         "reading only and nothing was written: `veldata check` names what another program added; "
                         "remove it with the sqlite3 shell, or restore the file from a backup");
}

std::string SqliteBackend::diskFull(bool onlyWhenLow) const {
  const std::string path = hostPath(layout_.dosPath);
  struct statvfs fs {};
  if (::statvfs(parentDirectory(path).c_str(), &fs) != 0) {
    return onlyWhenLow ? std::string() : "the disk holding " + name_ + " is full; the file itself is as it was";
  }
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  struct stat st {};
  std::uint64_t size = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // A write needs room for its journal beside the file: at most the file's size, at least a megabyte.
  const std::uint64_t needed = std::max<std::uint64_t>(size, 1u << 20);
  if (onlyWhenLow && free >= needed) return {};
  const auto megabytes = [](std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; };
  return "the disk holding " + name_ + " is full (" + (free < (1u << 20) ? std::to_string(free >> 10) + " KB" : megabytes(free)) +
         " free): make at least " + megabytes(needed) + " free and try again; the file itself is as it was";
}

std::string SqliteBackend::describe(const SQLite::Exception& e) const {
  switch (e.getErrorCode() & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return name_ + " is in use by another program";
    case SQLITE_READONLY:
      return name_ + " is read-only";
    case SQLITE_FULL:
      return diskFull();
    case SQLITE_CORRUPT:
      return name_ + " is damaged";
    case SQLITE_NOTADB:
      return name_ + " is not a database file";
    case SQLITE_IOERR:
      // A write that found no room arrives as an I/O error as often as as a full disk.
      if (const std::string full = diskFull(true); !full.empty()) return full;
      return name_ + " cannot be read or written (" + e.what() + "; the disk or its connection failed)";
    default:
      return name_ + ": " + e.what();
  }
}

// Called first in the operations, before db_ is dereferenced, and inside guarded so that the error
// is reported like the others.
void SqliteBackend::requireOpen() const {
  if (!db_) throw BackendError(FileError::Other, name_ + " is not open");
}

void SqliteBackend::bindFrom(Stmt& q, std::size_t index, const KeyPosition* from) {
  // The queries for the start and the end take no parameters.
  if (!from) return;
  const bool same = index == kForwardSame || index == kBackwardSame;
  if (!keyColumn_) {
    q.bind(1, from->recordNumber);
  } else {
    bindKey(q, 1, from->key);
    // The queries for the next or previous key compare the key alone; binding a second parameter
    // there would be an error.
    if (same) q.bind(2, from->recordNumber);
  }
}

// `index` picks both the cached statement and its SQL, so the two arrays must stay in the same
// order. The light set serves callers without `out` and is read only for number and key.
std::optional<KeyPosition> SqliteBackend::runStep(std::size_t index, const KeyPosition* from, Row* out) {
  const bool full = out != nullptr;
  auto& cache = full ? stepFull_ : stepLight_;
  const auto& sql = full ? stepFullSql_ : stepLightSql_;
  Stmt& q = statement(cache[index], sql[index]);
  Finished done(q);
  bindFrom(q, index, from);
  if (!q.executeStep()) return std::nullopt;
  KeyPosition found;
  found.recordNumber = q.int64At(0);
  if (keyColumn_) readValue(q, 1, columns_[*keyColumn_].kind, found.key);
  if (full) readRow(q, 2, *out);
  return found;
}

// Prepares on first use and reuses afterwards. Once a slot is filled `sql` is ignored, so a slot
// must be paired with the same text at every call. The reference is good until clearStatements.
Stmt& SqliteBackend::statement(std::unique_ptr<Stmt>& slot, const std::string& sql) {
  if (!slot) {
    slot = std::make_unique<Stmt>(db_->getHandle(), sql);
  } else {
    slot->reset();
  }
  return *slot;
}

void SqliteBackend::clearStatements() {
  getByKey_.reset();
  getByNumber_.reset();
  put_.reset();
  add_.reset();
  remove_.reset();
  count_.reset();
  for (auto& s : stepFull_) s.reset();
  for (auto& s : stepLight_) s.reset();
  for (auto& s : stepRun_) s.reset();
  keep_.reset();
  history_.reset();
  historyEntry_.reset();
  prune_.reset();
}

void SqliteBackend::bindKey(Stmt& q, int index, const Value& key) {
  if (columns_[*keyColumn_].kind == ColumnKind::Integer) {
    q.bind(index, key.integer);
  } else {
    // SQLite keeps a pointer to the bytes, not a copy, so `key` must stay alive and unchanged
    // until the query has been stepped.
    q.bindNoCopy(index, key.bytes);
  }
}

void SqliteBackend::bindRow(Stmt& q, const Row& row, int first) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const int index = static_cast<int>(i) + first;
    const Value& v = row[i];
    switch (columns_[i].kind) {
      case ColumnKind::Integer: q.bind(index, v.integer); break;
      case ColumnKind::Text: q.bindNoCopy(index, v.bytes); break;
      case ColumnKind::Blob:
        q.bindNoCopy(index, static_cast<const void*>(v.bytes.data()),
                     static_cast<int>(v.bytes.size()));
        break;
    }
  }
}

// Clears the half of the value that the kind does not use, since rows are reused and would
// otherwise carry old contents along.
void SqliteBackend::readValue(const Stmt& q, int i, ColumnKind kind, Value& v) {
  if (kind == ColumnKind::Integer) {
    v.integer = q.int64At(i);
    v.bytes.clear();
  } else {
    v.integer = 0;
    q.bytesAt(i, kind == ColumnKind::Blob, v.bytes);
  }
}

// `first` is the result column of the first field: 0 for getByNumber, 2 where number and key come
// before the fields.
void SqliteBackend::readRow(const Stmt& q, int first, Row& out) const {
  out.resize(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    readValue(q, first + static_cast<int>(i), columns_[i].kind, out[i]);
  }
}

}  // namespace talvorin::sqlite

namespace talvorin {

std::unique_ptr<RecordBackend> makeSqliteBackend(const RecordLayout& layout) {
  return std::make_unique<sqlite::SqliteBackend>(layout);
}

}  // namespace talvorin
