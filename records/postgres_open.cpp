// The PostgreSQL store's open, create and close of a file: the table's checks, the server's
// advisory lock shared between the files of a session, the history table made on first write
// access, and the reconnect before each operation.

#include <string>

#include "records/postgres_schema.hpp"
#include "records/postgres_store.hpp"
#include "records/postgres_word_index.hpp"

namespace talvorin::pg {

// Runs `work` on the session's connection. A kept connection that no file had open may have
// been ended by the server while it sat idle without showing it yet: when the first try
// finds it lost, nothing of ours was on it, so the work is tried once more on a new one.
template <class Work>
void PostgresBackend::onConnection(Work&& work) {
  const bool idleBefore = session_->openFiles == 0;
  for (int attempt = 0;; ++attempt) {
    const std::uint64_t generation = conn_.generation();
    session_->ensure();
    try {
      work();
      return;
    } catch (const BackendError&) {
      const bool kept = conn_.generation() == generation;
      if (attempt > 0 || !idleBefore || !kept || !conn_.lost()) throw;
    }
  }
}

void PostgresBackend::open(OpenMode mode) {
  close();
  mode_ = mode;
  try {
    onConnection([&] {
      session_->listen();
      checkTable();
      acquire();
      prepareHistory();
      foreignObject_ = mode_ == OpenMode::ReadOnly ? std::string() : pg::foreignObjectOn(conn_, table_);
    });
  } catch (...) {
    session_->idle();
    throw;
  }
  open_ = true;
  ++session_->openFiles;
  seenChanges_ = session_->changes[table_];
}

void PostgresBackend::createWith(bool wordIndex) {
  close();
  try {
    onConnection([&] {
      pg::Transaction tx(conn_);
      createTable(conn_, layout_, wordIndex);
      tx.commit();
    });
  } catch (...) {
    session_->idle();
    throw;
  }
  session_->idle();
}

void PostgresBackend::finishLoad() {
  ready();
  pg::Transaction tx(conn_);
  pg::createWordIndex(conn_, layout_);
  tx.commit();
}

void PostgresBackend::close() {
  if (open_) {
    release();
    --session_->openFiles;
    forgetStatements();
  }
  open_ = false;
  fetched_.reset();
  session_->idle();
}

bool PostgresBackend::keysValid() {
  ready();
  // The change announcement and the key index in one round trip.
  pg::Params p;
  p.text(table_);
  p.text(triggerName_);
  p.text(key_ ? indexName_ : std::string());
  const pg::Result r = conn_.exec(
      "SELECT (SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass(quote_ident($1)) AND tgname = $2), "
      "(SELECT pg_get_indexdef(i.indexrelid) FROM pg_index i JOIN pg_class x ON x.oid = i.indexrelid "
      "JOIN pg_class t ON t.oid = i.indrelid WHERE x.relnamespace = current_schema()::regnamespace "
      "AND t.relname = $1 AND x.relname = $3)",
      p);
  // Without its announcements, rows fetched ahead could outlive a change.
  if (r.rows() != 1 || r.integer(0, 0) != 1) return false;
  if (!key_) return true;
  if (r.isNull(0, 1)) return false;
  const std::string def(r.bytes(0, 1));
  return def.size() >= indexDef_.size() &&
         def.compare(def.size() - indexDef_.size(), indexDef_.size(), indexDef_) == 0;
}

void PostgresBackend::rebuildKeys() {
  ready();
  if (mode_ != OpenMode::Exclusive) {
    throw BackendError(FileError::Other, fileName() + " must be opened for sole use to rebuild its keys");
  }
  // Allowed beside another program's objects: it writes no record, so no trigger or rule of
  // theirs runs, and the file stays readable. It makes the change trigger as the program makes
  // it, so what is foreign is found again.
  noteWrite();
  pg::Transaction tx(conn_);
  if (key_) {
    conn_.exec("DROP INDEX IF EXISTS " + pg::quoteIdent(indexName_));
    conn_.exec(createIndexSql(layout_));
  }
  conn_.exec("DROP TRIGGER IF EXISTS " + pg::quoteIdent(triggerName_) + " ON " + pg::quoteIdent(table_));
  createNotice(conn_, table_);
  // A table made before it had one gets its word index here.
  pg::createWordIndex(conn_, layout_);
  tx.commit();
  foreignObject_ = pg::foreignObjectOn(conn_, table_);
}

// A table made before histories were kept gets its history when opened for writing; one
// opened for reading only lists none until then.
void PostgresBackend::prepareHistory() {
  history_.opened();
  hasHistory_ = pg::tableExists(conn_, pg::historyTableName(table_));
  if (hasHistory_ || mode_ == OpenMode::ReadOnly) return;
  try {
    pg::createHistoryTable(conn_, table_, columns_);
  } catch (const BackendError&) {
    // Another workstation may have made it at the same moment.
    if (!conn_.usable() || conn_.lost() || !pg::tableExists(conn_, pg::historyTableName(table_))) throw;
  }
  hasHistory_ = true;
}

// The table exists, is of our layout and has exactly our columns.
void PostgresBackend::checkTable() {
  const std::string where = " in database service \"" + conn_.service() + "\"";
  pg::Params p;
  p.text(table_);
  // Its columns first: none at all means there is no such table.
  const pg::Result cols = conn_.exec(
      "SELECT a.attname::text FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
      "WHERE c.relnamespace = current_schema()::regnamespace AND c.relname = $1 AND c.relkind IN ('r', 'p') "
      "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
      p);
  if (cols.rows() == 0) {
    throw BackendError(FileError::NotFound, fileName() + " does not exist" + where);
  }
  const pg::Result meta = conn_.exec(
      "SELECT prefix, version FROM talvorin_meta WHERE file = $1", p);
  if (meta.rows() != 1) {
    throw BackendError(FileError::Other, fileName() + where + " is not a record file of this program");
  }
  if (meta.bytes(0, 0) != layout_.prefix || meta.integer(0, 1) != layout_.version) {
    throw BackendError(FileError::Other, fileName() + where + " holds records of another layout (" +
                                             std::string(meta.bytes(0, 0)) + " version " +
                                             std::to_string(meta.integer(0, 1)) + ")");
  }
  bool same = cols.rows() == static_cast<int>(columns_.size()) + 1 &&
              cols.bytes(0, 0) == "RecordNumber";
  for (std::size_t i = 0; same && i < columns_.size(); ++i) {
    same = cols.bytes(static_cast<int>(i) + 1, 0) == columns_[i].name;
  }
  if (!same) {
    throw BackendError(FileError::Other, fileName() + where + " does not have the columns of its layout");
  }
}

// The server's advisory lock of the table for this session, shared or sole.
void PostgresBackend::lockOnServer(bool exclusive) {
  pg::Params p;
  p.int4(kLockClass);
  p.int4(lockKey(table_));
  const char* fn = exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared";
  const pg::Result r = conn_.exec(std::string("SELECT ") + fn + "($1, $2)", p);
  if (r.rows() != 1 || r.bytes(0, 0) != std::string_view("\1", 1)) {
    // The same words as for a local file: the operator's remedy is the same.
    throw BackendError(FileError::Other, fileName() + " is in use by another program");
  }
}

// Opens the table for this file: another file object of this process counts as another
// program, exactly as the server's lock counts other sessions.
void PostgresBackend::acquire() {
  Session::Hold& h = session_->holds[table_];
  const bool exclusive = mode_ == OpenMode::Exclusive;
  if (h.exclusive || (exclusive && h.shared > 0)) {
    throw BackendError(FileError::Other, fileName() + " is in use by another program");
  }
  if (h.shared == 0 || h.lockedIn != conn_.generation()) {
    try {
      lockOnServer(exclusive);
    } catch (...) {
      if (h.shared == 0) session_->holds.erase(table_);
      throw;
    }
    h.lockedIn = conn_.generation();
  }
  if (exclusive) {
    h.exclusive = true;
  } else {
    ++h.shared;
  }
}

void PostgresBackend::release() {
  const auto it = session_->holds.find(table_);
  if (it == session_->holds.end()) return;
  Session::Hold& h = it->second;
  const bool exclusive = h.exclusive;
  if (exclusive) {
    h.exclusive = false;
  } else if (h.shared > 0) {
    --h.shared;
  }
  if (h.exclusive || h.shared > 0) return;
  const bool held = h.lockedIn == conn_.generation() && conn_.usable() && !conn_.lost();
  session_->holds.erase(it);
  if (!held) return;
  try {
    pg::Params p;
    p.int4(kLockClass);
    p.int4(lockKey(table_));
    conn_.exec(std::string("SELECT ") + (exclusive ? "pg_advisory_unlock" : "pg_advisory_unlock_shared") + "($1, $2)",
               p);
  } catch (const BackendError&) {
    // A session that ends takes every advisory lock it held with it: the connection is not
    // kept once idle, so the lock never outlives the file.
    session_->dropWhenIdle = true;
  }
}

// Before every operation on an open file: a connection that broke is made again (with this
// file's lock, which another file of the session may have made again already). A server that
// ended the connection while the file was idle (a restart) has said so on the socket: seen
// here, before anything is sent, so the operation reconnects and goes on, a read or a save
// alike. A connection lost during an operation fails that one operation, and the next works
// once the server is back.
void PostgresBackend::ready() {
  if (!open_) throw BackendError(FileError::Other, fileName() + " is not open");
  Session::Hold& h = session_->holds[table_];
  if (conn_.stillConnected() && !conn_.lost() && h.lockedIn == conn_.generation()) return;
  fetched_.reset();
  session_->ensure();
  session_->listen();
  if (h.lockedIn != conn_.generation()) {
    lockOnServer(h.exclusive);
    h.lockedIn = conn_.generation();
  }
}

}  // namespace talvorin::pg
