#include "records/postgres_backend.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/postgres_history.hpp"
#include "records/postgres_schema.hpp"
#include "records/postgres_session.hpp"
#include "records/postgres_word_index.hpp"

namespace talvorin {

namespace {

using pg::createIndexSql;
using pg::createNotice;
using pg::createTable;
using pg::kLockClass;
using pg::localWrites;
using pg::lockKey;
using pg::Session;
using pg::sessionFor;

// Rows fetched ahead answer the steps that follow for at most this long, even if an
// announcement were lost on the way.
constexpr auto kFetchLife = std::chrono::milliseconds(1000);

using Clock = std::chrono::steady_clock;

// Rows fetched by one step in key order: a picker page and its look-ahead in one round trip.
constexpr int kFetchAhead = 32;

class PostgresBackend final : public RecordBackend {
 public:
  PostgresBackend(const RecordLayout& layout, std::string service, pg::Timeouts timeouts)
      : layout_(layout),
        table_(postgresTableName(layout)),
        columns_(recordColumns(layout)),
        key_(keyColumn(layout)),
        session_(sessionFor(service, timeouts)),
        conn_(session_->conn),
        statementPrefix_("f" + std::to_string(++session_->statementNames) + "_"),
        history_(table_, columns_) {
    const std::string t = pg::quoteIdent(table_);
    std::string cols;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i) cols += ", ";
      cols += pg::quoteIdent(columns_[i].name);
    }
    const std::string rn = pg::quoteIdent("RecordNumber");
    const std::string k = key_ ? pg::quoteIdent(columns_[*key_].name) : std::string();
    indexName_ = table_ + "_" + std::string(layout.keyName);
    if (key_) indexDef_ = "(" + k + ", " + rn + ")";
    const std::string keyOrNull = key_ ? k : std::string("NULL");
    const std::string head = "SELECT " + rn + ", " + keyOrNull + ", " + cols + " FROM " + t;
    if (key_) {
      forwardSql_ = head + " WHERE (" + k + ", " + rn + ") >= ($1, $2) ORDER BY " + k + ", " + rn +
                    " LIMIT " + std::to_string(kFetchAhead);
      backwardSql_ = head + " WHERE (" + k + ", " + rn + ") <= ($1, $2) ORDER BY " + k + " DESC, " +
                     rn + " DESC LIMIT " + std::to_string(kFetchAhead);
      byKeySql_ = "SELECT " + rn + ", " + cols + " FROM " + t + " WHERE " + k + " = $1 ORDER BY " +
                  rn + " LIMIT 1";
    } else {
      forwardSql_ = head + " WHERE " + rn + " >= $1 ORDER BY " + rn + " LIMIT " +
                    std::to_string(kFetchAhead);
      backwardSql_ = head + " WHERE " + rn + " <= $1 ORDER BY " + rn + " DESC LIMIT " +
                     std::to_string(kFetchAhead);
    }
    firstSql_ = head + " ORDER BY " + (key_ ? k + ", " : std::string()) + rn + " LIMIT " +
                std::to_string(kFetchAhead);
    lastSql_ = head + " ORDER BY " + (key_ ? k + " DESC, " : std::string()) + rn + " DESC LIMIT " +
               std::to_string(kFetchAhead);
    triggerName_ = table_ + "_changes";
    byNumberSql_ = "SELECT " + cols + " FROM " + t + " WHERE " + rn + " = $1";
    countSql_ = "SELECT count(*) FROM " + t;
    std::string set, values, placeholders;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i) {
        set += ", ";
        placeholders += ", ";
      }
      set += pg::quoteIdent(columns_[i].name) + " = $" + std::to_string(i + 2);
      placeholders += "$" + std::to_string(i + 1);
    }
    putSql_ = "UPDATE " + t + " SET " + set + " WHERE " + rn + " = $1";
    addSql_ = "INSERT INTO " + t + " (" + cols + ") VALUES (" + placeholders + ") RETURNING " + rn;
    removeSql_ = "DELETE FROM " + t + " WHERE " + rn + " = $1";
  }

  ~PostgresBackend() override { close(); }

  // The table's change announcements heard so far and this process's own writes to it: the
  // announcements arrive on the kept connection, read without waiting.
  std::optional<std::uint64_t> changeCount() override {
    if (!open_ || !conn_.usable() || conn_.lost()) return std::nullopt;
    session_->takeAnnouncements();
    return session_->changes[table_] + localWrites(table_);
  }

  void open(OpenMode mode) override {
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

  void create() override { createWith(true); }
  // A bulk load keeps no word index up row by row: finishLoad makes it once the rows are in.
  void createForLoad() override { createWith(false); }
  void finishLoad() override {
    ready();
    pg::Transaction tx(conn_);
    pg::createWordIndex(conn_, layout_);
    tx.commit();
  }

  void close() override {
    if (open_) {
      release();
      --session_->openFiles;
      forgetStatements();
    }
    open_ = false;
    fetched_.reset();
    session_->idle();
  }

  bool isOpen() const override { return open_; }

  bool keysValid() override {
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

  void rebuildKeys() override {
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

  // The search runs on the server, through the table's word index where it has one.
  std::optional<std::vector<std::int32_t>> searchWords(const std::vector<std::string>& words, std::int32_t before,
                                                       std::size_t limit) override {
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

  std::optional<std::int32_t> getByKey(const Value& key, Row& out) override {
    ready();
    pg::Params p;
    bindValue(p, columns_[*key_].kind, key);
    const pg::Result r = run("bykey", byKeySql_, p);
    if (r.rows() == 0) return std::nullopt;
    readRow(r, 0, 1, out);
    return static_cast<std::int32_t>(r.integer(0, 0));
  }

  bool getByNumber(std::int32_t n, Row& out) override {
    ready();
    pg::Params p;
    p.int4(n);
    const pg::Result r = run("bynumber", byNumberSql_, p);
    if (r.rows() == 0) return false;
    readRow(r, 0, 0, out);
    return true;
  }

  std::optional<KeyPosition> step(Direction dir, const std::optional<KeyPosition>& from,
                                  Row* out) override {
    ready();
    takeAnnouncements();
    if (const Fetched* f = usableFetch(dir, from)) {
      for (const FetchedRow& row : f->rows) {
        if (reaches(dir, row.at, from)) return deliver(row, out);
      }
      if (f->complete) return std::nullopt;
    }
    fetch(dir, from);
    if (fetched_->rows.empty()) return std::nullopt;
    return deliver(fetched_->rows.front(), out);
  }

  // Every rewrite and deletion reads the record locked (FOR UPDATE) and keeps it as it was in
  // the history, in the transaction of the change.
  bool put(std::int32_t n, const Row& row) override {
    ready();
    refuseForeignWrites();
    noteWrite();
    pg::Transaction tx(conn_);
    const bool written = putRow(n, row);
    tx.commit();
    return written;
  }

  // The stored record locked while it is compared and rewritten, in one transaction.
  PutIf putIf(std::int32_t n, const Row& row, const std::function<bool(const Row& now)>& stillAsRead) override {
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

  PutIf removeIf(std::int32_t n, const std::function<bool(const Row& now)>& stillAsRead) override {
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

  std::int32_t add(const Row& row) override {
    ready();
    refuseForeignWrites();
    noteWrite();
    pg::Params p;
    bindRow(p, row);
    const pg::Result r = run("add", addSql_, p);
    return static_cast<std::int32_t>(r.integer(0, 0));
  }

  void addAll(std::span<const Row> rows) override {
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

  bool remove(std::int32_t n) override {
    ready();
    refuseForeignWrites();
    noteWrite();
    pg::Transaction tx(conn_);
    const bool removed = removeRow(n);
    tx.commit();
    return removed;
  }

  std::int32_t count() override {
    ready();
    return static_cast<std::int32_t>(run("count", countSql_, pg::Params{}).integer(0, 0));
  }

  std::vector<HistoryEntry> history(std::int64_t beforeId, std::size_t limit) override {
    ready();
    if (!hasHistory_) return {};
    return history_.list(runner(), beforeId, limit);
  }

  std::optional<HistoryEntry> historyEntry(std::int64_t id) override {
    ready();
    if (!hasHistory_) return std::nullopt;
    return history_.entry(runner(), id);
  }

 private:
  void createWith(bool wordIndex) {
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

  struct FetchedRow {
    KeyPosition at;
    Row row;
  };
  // One run of rows read in key order from `from`, in the order of the direction.
  struct Fetched {
    Direction dir;
    std::optional<KeyPosition> from;
    std::vector<FetchedRow> rows;
    bool complete = false;  // the run reaches the end of the file
    std::uint64_t localWrites = 0;  // this process's writes to the table when it was read
    Clock::time_point when;
  };

  std::string fileName() const { return std::string(layout_.fileName); }

  // Nothing is written while another program's trigger, rule, policy or view sits on the table:
  // it would run with, or change, every write.
  void refuseForeignWrites() const {
    if (foreignObject_.empty()) return;
    throw BackendError(FileError::Other,
                       fileName() + " in database service \"" + conn_.service() + "\" holds " + foreignObject_ +
                           " that the program did not make and that would run with every change, so it is open for "
                           "reading only and nothing was written: `veldata check` names what another program added; "
                           "remove it with psql, or restore the file from a backup");
  }

  pg::History::Run runner() {
    return [this](const char* name, const std::string& sql, const pg::Params& p) { return run(name, sql, p); };
  }

  // A table made before histories were kept gets its history when opened for writing; one
  // opened for reading only lists none until then.
  void prepareHistory() {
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

  // Record n read locked (FOR UPDATE) for the rest of the caller's transaction into `now`;
  // false when there is none.
  bool readLocked(std::int32_t n, Row& now) {
    pg::Params p;
    p.int4(n);
    const pg::Result r = run("bynumberlocked", byNumberSql_ + " FOR UPDATE", p);
    if (r.rows() == 0) return false;
    readRow(r, 0, 0, now);
    return true;
  }

  // Reads record n locked into `now` and checks it: Written means it is still as read.
  PutIf readChecked(std::int32_t n, const std::function<bool(const Row& now)>& stillAsRead, Row& now) {
    if (!readLocked(n, now)) return PutIf::Gone;
    return stillAsRead(now) ? PutIf::Written : PutIf::Changed;
  }

  // The rewrite and the deletion inside the caller's transaction, keeping the record as it was
  // (`locked`: already read locked in it; null: read now).
  bool putRow(std::int32_t n, const Row& row, const Row* locked = nullptr) {
    Row read;
    if (locked == nullptr && !readLocked(n, read)) return false;
    const Row& old = locked != nullptr ? *locked : read;
    if (hasHistory_) history_.keep(runner(), n, old, &row);
    pg::Params q;
    q.int4(n);
    bindRow(q, row);
    return run("put", putSql_, q).affected() == 1;
  }

  bool removeRow(std::int32_t n, const Row* locked = nullptr) {
    Row read;
    if (locked == nullptr && !readLocked(n, read)) return false;
    const Row& old = locked != nullptr ? *locked : read;
    if (hasHistory_) history_.keep(runner(), n, old, nullptr);
    pg::Params p;
    p.int4(n);
    return run("remove", removeSql_, p).affected() == 1;
  }

  // Runs `work` on the session's connection. A kept connection that no file had open may have
  // been ended by the server while it sat idle without showing it yet: when the first try
  // finds it lost, nothing of ours was on it, so the work is tried once more on a new one.
  template <class Work>
  void onConnection(Work&& work) {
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


  // The table exists, is of our layout and has exactly our columns.
  void checkTable() {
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
  void lockOnServer(bool exclusive) {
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
  void acquire() {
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

  void release() {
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

  // The statements this file prepared go when it closes while other files use the connection;
  // after the last file the session forgets them all at once (Session::idle).
  void forgetStatements() {
    if (session_->openFiles == 0 || prepared_ != conn_.generation() || !conn_.usable() || conn_.lost()) {
      preparedNames_.clear();
      return;
    }
    for (const std::string& name : preparedNames_) {
      try {
        conn_.exec("DEALLOCATE " + pg::quoteIdent(statementPrefix_ + name));
      } catch (const BackendError&) {
        break;
      }
    }
    preparedNames_.clear();
  }

  // Before every operation on an open file: a connection that broke is made again (with this
  // file's lock, which another file of the session may have made again already). A server that
  // ended the connection while the file was idle (a restart) has said so on the socket: seen
  // here, before anything is sent, so the operation reconnects and goes on, a read or a save
  // alike. A connection lost during an operation fails that one operation, and the next works
  // once the server is back.
  void ready() {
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

  // Drops the run fetched ahead when this table was announced as changed since.
  void takeAnnouncements() {
    session_->takeAnnouncements();
    const std::uint64_t now = session_->changes[table_];
    if (now != seenChanges_) {
      fetched_.reset();
      seenChanges_ = now;
    }
  }

  void noteWrite() {
    fetched_.reset();
    ++localWrites(table_);
  }

  pg::Result run(const char* name, const std::string& sql, const pg::Params& params) {
    if (prepared_ != conn_.generation()) {
      prepared_ = conn_.generation();
      preparedNames_.clear();
    }
    bool known = false;
    for (const std::string& n : preparedNames_) known = known || n == name;
    if (!known) {
      // Declare the parameter types we bind, so the server never guesses another width.
      std::vector<const char*> values;
      std::vector<int> lengths, formats;
      std::vector<unsigned> types;
      params.pointers(values, lengths, formats, types);
      conn_.prepare(statementPrefix_ + name, sql, types);
      session_->onServer = true;
      preparedNames_.emplace_back(name);
    }
    return conn_.execPrepared(statementPrefix_ + name, params);
  }

  void bindValue(pg::Params& p, ColumnKind kind, const Value& v) const {
    switch (kind) {
      case ColumnKind::Integer: p.int8(v.integer); break;
      case ColumnKind::Text: p.text(v.bytes); break;
      case ColumnKind::Blob: p.bytea(v.bytes); break;
    }
  }

  void bindRow(pg::Params& p, const Row& row) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) bindValue(p, columns_[i].kind, row.at(i));
  }

  void readRow(const pg::Result& r, int row, int firstCol, Row& out) const {
    out.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const int col = firstCol + static_cast<int>(i);
      Value& v = out[i];
      if (columns_[i].kind == ColumnKind::Integer) {
        v.integer = r.integer(row, col);
        v.bytes.clear();
      } else {
        v.integer = 0;
        v.bytes.assign(r.bytes(row, col));
      }
    }
  }

  // The row lies at or beyond `from` in the direction of reading.
  bool reaches(Direction dir, const KeyPosition& at, const std::optional<KeyPosition>& from) const {
    if (!from) return true;
    int c = key_ ? compareKeys(columns_[*key_].kind, at.key, from->key) : 0;
    if (c == 0) c = at.recordNumber < from->recordNumber ? -1 : at.recordNumber > from->recordNumber ? 1 : 0;
    return dir == Direction::Forward ? c >= 0 : c <= 0;
  }

  // The fetched run answers a step from `from` when it was read in the same direction from a
  // place at or before `from`, `from` lies inside it (or the run ends the file), and nothing
  // says the table changed since: no write of this process, no announcement (the caller takes
  // them first), and not older than kFetchLife.
  const Fetched* usableFetch(Direction dir, const std::optional<KeyPosition>& from) const {
    if (!fetched_ || fetched_->dir != dir) return nullptr;
    if (fetched_->localWrites != localWrites(table_) || Clock::now() - fetched_->when > kFetchLife) return nullptr;
    const Fetched& f = *fetched_;
    if (f.from && (!from || !reaches(dir, *from, f.from))) return nullptr;
    if (f.rows.empty()) return f.complete ? &f : nullptr;
    if (!f.complete && from && !reaches(dir, f.rows.back().at, from)) return nullptr;
    return &f;
  }

  void fetch(Direction dir, const std::optional<KeyPosition>& from) {
    pg::Result r;
    if (from) {
      pg::Params p;
      if (key_) bindValue(p, columns_[*key_].kind, from->key);
      p.int8(from->recordNumber);
      r = dir == Direction::Forward ? run("forward", forwardSql_, p) : run("backward", backwardSql_, p);
    } else {
      r = dir == Direction::Forward ? run("first", firstSql_, pg::Params{}) : run("last", lastSql_, pg::Params{});
    }
    auto f = std::make_unique<Fetched>();
    f->dir = dir;
    f->from = from;
    f->localWrites = localWrites(table_);
    f->when = Clock::now();
    const int rows = r.rows();
    f->complete = rows < kFetchAhead;
    f->rows.resize(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
      FetchedRow& fr = f->rows[static_cast<std::size_t>(i)];
      fr.at.recordNumber = r.integer(i, 0);
      if (key_) {
        if (columns_[*key_].kind == ColumnKind::Integer) {
          fr.at.key.integer = r.integer(i, 1);
        } else {
          fr.at.key.bytes.assign(r.bytes(i, 1));
        }
      }
      readRow(r, i, 2, fr.row);
    }
    fetched_ = std::move(f);
  }

  std::optional<KeyPosition> deliver(const FetchedRow& row, Row* out) const {
    if (out) *out = row.row;
    return row.at;
  }

  const RecordLayout& layout_;
  std::string table_;
  std::vector<Column> columns_;
  std::optional<std::size_t> key_;
  std::shared_ptr<Session> session_;
  pg::Connection& conn_;
  std::string statementPrefix_;
  std::uint64_t seenChanges_ = 0;
  OpenMode mode_ = OpenMode::Shared;
  bool open_ = false;
  std::unique_ptr<Fetched> fetched_;
  std::uint64_t prepared_ = 0;
  std::vector<std::string> preparedNames_;
  pg::History history_;
  bool hasHistory_ = false;  // the table has its history table
  std::string foreignObject_;  // what another program added to the table, found at open

  std::string indexName_, indexDef_, triggerName_;
  std::string forwardSql_, backwardSql_, firstSql_, lastSql_, byKeySql_, byNumberSql_, countSql_;
  std::string putSql_, addSql_, removeSql_;
};

}  // namespace

std::string postgresTableName(const RecordLayout& layout) {
  std::string name(layout.fileName);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::unique_ptr<RecordBackend> makePostgresBackend(const RecordLayout& layout, std::string service,
                                                   pg::Timeouts timeouts) {
  return std::make_unique<PostgresBackend>(layout, std::move(service), timeouts);
}

}  // namespace talvorin
