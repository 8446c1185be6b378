/*
 * Stores fixed-layout records in PostgreSQL tables and reads them in key order, fetching a run of
 * rows per round trip so that neighbouring steps need no query. The constructor builds the SQL
 * text from the layout; open() then connects, verifies the table, takes an advisory lock and
 * starts listening for changes. Later operations first go through ready(), which restores a broken
 * session. A fetched run is discarded by a local write, by a change announcement or by age, and
 * step() checks these before it answers from memory. The free functions at the end swap or drop
 * whole tables, each in one transaction on its own connection.
 */
#include "records/postgres_backend.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvorin {

namespace {

// The layout of every table: which data file it holds, of which layout and version.
constexpr const char* kCreateMetaSql =
    "CREATE TABLE IF NOT EXISTS talvorin_meta (file text PRIMARY KEY, prefix text NOT NULL, "
    "version integer NOT NULL)";
// Every change to a table, whoever makes it (this program, the data-entry program, psql),
// is announced on one channel with the table's name, so that the workstations drop the rows
// they fetched ahead from it.
constexpr const char* kChangeChannel = "talvorin_changes";
// One function serves the triggers of all tables, since TG_TABLE_NAME tells it which one fired. OR
// REPLACE lets each new table run this statement again. RETURN NULL is enough because the trigger
// fires after the statement, where the result is ignored.
constexpr const char* kCreateNoticeSql =
    "CREATE OR REPLACE FUNCTION talvorin_note_change() RETURNS trigger LANGUAGE plpgsql AS $$ "
    "BEGIN PERFORM pg_notify('talvorin_changes', TG_TABLE_NAME); RETURN NULL; END $$";
// Rows fetched ahead answer the steps that follow for at most this long, even if an
// announcement were lost on the way.
constexpr auto kFetchLife = std::chrono::milliseconds(1000);

using Clock = std::chrono::steady_clock;

// Writes made through any file object of this process, per table: a run fetched before one of
// them is never used, however fast the next step follows.
std::uint64_t& localWrites(const std::string& table) {
  // A table not seen before starts at 0. The map hands out references that stay valid while other
  // tables are added, so callers may increment through them.
  static std::map<std::string, std::uint64_t> writes;
  return writes[table];
}

// Doubles each single quote so that the text cannot end the literal early: O'Neil becomes
// 'O''Neil'.
std::string quoteLiteral(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Rows fetched by one step in key order: a picker page and its look-ahead in one round trip.
constexpr int kFetchAhead = 32;

// First key of our advisory locks ("TALV"); the second is a hash of the table name.
constexpr std::int32_t kLockClass = 0x54414C56;

// Every program that opens the table must arrive at the same number, so the hash is spelled out
// here instead of using std::hash, whose values may differ between builds. Changing it would let
// old and new programs hold the same file without seeing each other's locks.
std::int32_t lockKey(const std::string& table) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : table) {
    h ^= c;
    h *= 16777619u;
  }
  // Clearing the top bit keeps the key non-negative: an empty name leaves h at 2166136261, which
  // becomes 18652613.
  return static_cast<std::int32_t>(h & 0x7FFFFFFF);
}

// Every column is NOT NULL with a default because readRow() takes cell values without testing for
// null. The "C" collation makes the server sort text by bytes, the order the index and the step
// queries rely on.
std::string sqlType(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Integer: return "bigint NOT NULL DEFAULT 0";
    case ColumnKind::Text: return "text COLLATE \"C\" NOT NULL DEFAULT ''";
    case ColumnKind::Blob: return "bytea NOT NULL DEFAULT ''::bytea";
  }
  return "text";
}

class PostgresBackend final : public RecordBackend {
 public:
  // Builds all statements once, since only their parameters vary later. The layout is kept by
  // reference and must outlive this object. The order of columns_ fixes both the select lists and
  // the parameter numbers, so bindRow() and readRow() have to walk it the same way.
  PostgresBackend(const RecordLayout& layout, std::string service, pg::Timeouts timeouts)
      : layout_(layout),
        table_(postgresTableName(layout)),
        columns_(recordColumns(layout)),
        key_(keyColumn(layout)),
        conn_(std::move(service), timeouts) {
    const std::string t = pg::quoteIdent(table_);
    std::string cols;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i) cols += ", ";
      cols += pg::quoteIdent(columns_[i].name);
    }
    const std::string rn = pg::quoteIdent("RecordNumber");
    const std::string k = key_ ? pg::quoteIdent(columns_[*key_].name) : std::string();
    indexName_ = table_ + "_" + std::string(layout.keyName);
    // This text serves twice: createIndexSql() appends it to the new index, and keysValid()
    // expects the server's own definition to end with it.
    if (key_) indexDef_ = "(" + k + ", " + rn + ")";
    // Without a key a NULL fills the second place, so the data columns begin at result column 2
    // either way and fetch() needs one offset only.
    const std::string keyOrNull = key_ ? k : std::string("NULL");
    const std::string head = "SELECT " + rn + ", " + keyOrNull + ", " + cols + " FROM " + t;
    if (key_) {
      // The pair is compared as a whole, key first and number second, so equal keys are neither
      // skipped nor repeated. From (5, 7) the query yields (5, 7), (5, 9), (6, 1). The bound is
      // inclusive: a caller that wants the following row passes a position just past the current
      // one.
      forwardSql_ = head + " WHERE (" + k + ", " + rn + ") >= ($1, $2) ORDER BY " + k + ", " + rn +
                    " LIMIT " + std::to_string(kFetchAhead);
      backwardSql_ = head + " WHERE (" + k + ", " + rn + ") <= ($1, $2) ORDER BY " + k + " DESC, " +
                     rn + " DESC LIMIT " + std::to_string(kFetchAhead);
      // Where several rows share a key, the one with the lowest record number is returned.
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
      // The update keeps $1 for the record number, so its columns start at $2, while the insert
      // has no number to bind and starts at $1. With three columns the update uses $2 to $4 and
      // the insert $1 to $3.
      set += pg::quoteIdent(columns_[i].name) + " = $" + std::to_string(i + 2);
      placeholders += "$" + std::to_string(i + 1);
    }
    putSql_ = "UPDATE " + t + " SET " + set + " WHERE " + rn + " = $1";
    addSql_ = "INSERT INTO " + t + " (" + cols + ") VALUES (" + placeholders + ") RETURNING " + rn;
    removeSql_ = "DELETE FROM " + t + " WHERE " + rn + " = $1";
  }

  ~PostgresBackend() override { close(); }

  void open(OpenMode mode) override {
    // Closing comes before mode_ changes, because unlock() must release the lock in the mode in
    // which it was taken.
    close();
    mode_ = mode;
    try {
      conn_.connect();
      checkTable();
      lock();
      listen();
      // Set last, so that a failure in any earlier step leaves the object closed. Disconnecting in
      // the handler also gives up a lock already obtained.
      open_ = true;
    } catch (...) {
      conn_.disconnect();
      throw;
    }
  }

  // Creates the table, index, trigger and layout entry together or not at all, and leaves the file
  // closed. On an error the transaction object is destroyed first and rolls back while the
  // connection still exists; only then does the handler disconnect.
  void create() override {
    close();
    conn_.connect();
    const std::string t = pg::quoteIdent(table_);
    try {
      pg::Transaction tx(conn_);
      conn_.exec(kCreateMetaSql);
      if (tableExists()) {
        throw BackendError(FileError::Other, fileName() + " already exists in database service \"" +
                                                 conn_.service() + "\"; it is never replaced");
      }
      // BY DEFAULT lets the server number new rows, as add() needs, yet still accepts an explicit
      // RecordNumber in an insert.
      std::string sql = "CREATE TABLE " + t + " (" + pg::quoteIdent("RecordNumber") +
                        " integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
      for (const Column& c : columns_) sql += ", " + pg::quoteIdent(c.name) + " " + sqlType(c.kind);
      sql += ")";
      conn_.exec(sql);
      if (key_) conn_.exec(createIndexSql());
      createNotice();
      pg::Params p;
      p.text(table_);
      p.text(layout_.prefix);
      p.int4(layout_.version);
      conn_.exec("INSERT INTO talvorin_meta (file, prefix, version) VALUES ($1, $2, $3)", p);
      tx.commit();
    } catch (...) {
      conn_.disconnect();
      throw;
    }
    conn_.disconnect();
  }

  void close() override {
    // A broken connection is not asked to unlock, since the statement could only fail.
    if (open_ && conn_.usable()) {
      try {
        unlock();
      } catch (const BackendError&) {
        // The session ends below, and with it every advisory lock it held.
      }
    }
    open_ = false;
    fetched_.reset();
    conn_.disconnect();
  }

  bool isOpen() const override { return open_; }

  // Checks for the change trigger and, on a keyed layout, for an index of the right name and
  // columns. A false result is what rebuildKeys() repairs, as it recreates both.
  bool keysValid() override {
    ready();
    pg::Params tp;
    tp.text(table_);
    tp.text(triggerName_);
    // to_regclass folds unquoted names to lower case, so quote_ident is needed to find a table
    // such as OBITDATA.
    if (conn_.exec("SELECT 1 FROM pg_trigger WHERE tgrelid = to_regclass(quote_ident($1)) AND tgname = $2", tp)
            .rows() != 1) {
      return false;  // without its announcements, rows fetched ahead could outlive a change
    }
    if (!key_) return true;
    pg::Params p;
    p.text(table_);
    p.text(indexName_);
    const pg::Result r = conn_.exec(
        "SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() AND tablename = $1 "
        "AND indexname = $2",
        p);
    if (r.rows() != 1) return false;
    const std::string def(r.bytes(0, 0));
    // Only the end of the definition is compared, because the server puts its own wording, with
    // the schema and index method, before the column list.
    return def.size() >= indexDef_.size() &&
           def.compare(def.size() - indexDef_.size(), indexDef_.size(), indexDef_) == 0;
  }

  void rebuildKeys() override {
    ready();
    if (mode_ != OpenMode::Exclusive) {
      throw BackendError(FileError::Other, fileName() + " must be opened for sole use to rebuild its keys");
    }
    // Counted before the work starts, so that no run fetched earlier is used afterwards, even if
    // the transaction fails.
    noteWrite();
    pg::Transaction tx(conn_);
    if (key_) {
      conn_.exec("DROP INDEX IF EXISTS " + pg::quoteIdent(indexName_));
      conn_.exec(createIndexSql());
    }
    // CREATE TRIGGER fails when the name is taken, so the old trigger goes first. IF EXISTS covers
    // a table that had lost it.
    conn_.exec("DROP TRIGGER IF EXISTS " + pg::quoteIdent(triggerName_) + " ON " + pg::quoteIdent(table_));
    createNotice();
    tx.commit();
  }

  // Needs a layout with a key, since key_ is dereferenced without a test. When no row matches, out
  // is left as it was.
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

  // Returns the first row at or beyond from in the given direction, or the first or last row of
  // the file when from is empty. A null out asks for the position alone. Say a run without a key
  // holds records 10 to 41: a step from 25 is answered from memory, while one from 42 needs a new
  // query.
  std::optional<KeyPosition> step(Direction dir, const std::optional<KeyPosition>& from,
                                  Row* out) override {
    ready();
    // Must come before usableFetch(), which cannot see announcements still waiting on the
    // connection.
    takeAnnouncements();
    if (const Fetched* f = usableFetch(dir, from)) {
      for (const FetchedRow& row : f->rows) {
        if (reaches(dir, row.at, from)) return deliver(row, out);
      }
      // The run reaches the end of the file and no row in it lies far enough, so nothing is left
      // to find and no query is needed.
      if (f->complete) return std::nullopt;
    }
    fetch(dir, from);
    if (fetched_->rows.empty()) return std::nullopt;
    return deliver(fetched_->rows.front(), out);
  }

  bool put(std::int32_t n, const Row& row) override {
    ready();
    // The run is dropped before the statement is sent: if the connection fails midway, the server
    // may have stored the row although this call throws.
    noteWrite();
    pg::Params p;
    p.int4(n);
    bindRow(p, row);
    // False means that no record has this number; nothing is inserted in its place.
    return run("put", putSql_, p).affected() == 1;
  }

  std::int32_t add(const Row& row) override {
    ready();
    noteWrite();
    pg::Params p;
    bindRow(p, row);
    const pg::Result r = run("add", addSql_, p);
    return static_cast<std::int32_t>(r.integer(0, 0));
  }

  bool remove(std::int32_t n) override {
    ready();
    noteWrite();
    pg::Params p;
    p.int4(n);
    return run("remove", removeSql_, p).affected() == 1;
  }

  std::int32_t count() override {
    ready();
    return static_cast<std::int32_t>(run("count", countSql_, pg::Params{}).integer(0, 0));
  }

 private:
  struct FetchedRow {
    KeyPosition at;
    Row row;
  };
  // One run of rows read in key order from `from`, in the order of the direction.
  struct Fetched {
    Direction dir;
    // Empty when the run starts at the very beginning of the file, or at its end when reading
    // backward.
    std::optional<KeyPosition> from;
    std::vector<FetchedRow> rows;
    bool complete = false;  // the run reaches the end of the file
    std::uint64_t localWrites = 0;  // this process's writes to the table when it was read
    Clock::time_point when;
  };

  std::string fileName() const { return std::string(layout_.fileName); }

  void createNotice() {
    conn_.exec(kCreateNoticeSql);
    conn_.exec("CREATE TRIGGER " + pg::quoteIdent(triggerName_) + " AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " +
               pg::quoteIdent(table_) + " FOR EACH STATEMENT EXECUTE FUNCTION talvorin_note_change()");
  }

  std::string createIndexSql() const {
    return "CREATE INDEX " + pg::quoteIdent(indexName_) + " ON " + pg::quoteIdent(table_) + " " +
           indexDef_;
  }

  bool tableExists() {
    pg::Params p;
    p.text(table_);
    return conn_
               .exec("SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND tablename = $1", p)
               .rows() == 1;
  }

  // The table exists, is of our layout and has exactly our columns.
  void checkTable() {
    const std::string where = " in database service \"" + conn_.service() + "\"";
    if (!tableExists()) {
      throw BackendError(FileError::NotFound, fileName() + " does not exist" + where);
    }
    pg::Params p;
    p.text(table_);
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
    const pg::Result cols = conn_.exec(
        "SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() "
        "AND table_name = $1 ORDER BY ordinal_position",
        p);
    // The record number precedes the layout's columns, so a layout of three columns must show
    // four. The row count is tested first, which keeps the name from being read out of an empty
    // result.
    bool same = cols.rows() == static_cast<int>(columns_.size()) + 1 &&
                cols.bytes(0, 0) == "RecordNumber";
    for (std::size_t i = 0; same && i < columns_.size(); ++i) {
      same = cols.bytes(static_cast<int>(i) + 1, 0) == columns_[i].name;
    }
    if (!same) {
      throw BackendError(FileError::Other, fileName() + where + " does not have the columns of its layout");
    }
  }

  void lock() {
    pg::Params p;
    p.int4(kLockClass);
    p.int4(lockKey(table_));
    // The try forms answer at once instead of waiting for the holder. Shared holders admit one
    // another, while an exclusive one admits nobody else.
    const char* fn = mode_ == OpenMode::Exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared";
    const pg::Result r = conn_.exec(std::string("SELECT ") + fn + "($1, $2)", p);
    // Statements with parameters return binary results, so a true boolean arrives as the single
    // byte 1 and not as the letter t.
    if (r.rows() != 1 || r.bytes(0, 0) != std::string_view("\1", 1)) {
      // The same words as for a local file: the operator's remedy is the same.
      throw BackendError(FileError::Other, fileName() + " is in use by another program");
    }
  }

  void unlock() {
    pg::Params p;
    p.int4(kLockClass);
    p.int4(lockKey(table_));
    conn_.exec(std::string("SELECT ") +
                   (mode_ == OpenMode::Exclusive ? "pg_advisory_unlock" : "pg_advisory_unlock_shared") +
                   "($1, $2)",
               p);
  }

  // Before every operation on an open file: a connection that broke is made again (with its
  // lock), so one failed operation reports the loss and the next one works once the server is back.
  void ready() {
    if (!open_) throw BackendError(FileError::Other, fileName() + " is not open");
    // lost() is asked as well because the server can report its shutdown in an error while the
    // client still regards the connection as good.
    if (conn_.usable() && !conn_.lost()) return;
    // Announcements sent while the session was down never arrive, so a run read before the break
    // can no longer be known to be current.
    fetched_.reset();
    conn_.connect();
    lock();
    listen();
  }

  void listen() { conn_.exec(std::string("LISTEN ") + kChangeChannel); }

  // Drops the run fetched ahead when this table was announced as changed since.
  void takeAnnouncements() {
    // takeNotifications() appends, so names from the previous call would otherwise be handled
    // again.
    announcements_.clear();
    conn_.takeNotifications(announcements_);
    for (const std::string& table : announcements_) {
      // All tables share the channel, so names of other tables are passed over.
      if (table == table_) fetched_.reset();
    }
  }

  void noteWrite() {
    // Dropping the run covers this object; raising the counter reaches other objects of this
    // process on the same table, whose runs then fail the comparison in usableFetch().
    fetched_.reset();
    ++localWrites(table_);
  }

  // Prepares a statement on first use and runs it by name from then on. The name alone decides
  // whether it is known, so each name must stand for one SQL text within this object.
  pg::Result run(const char* name, const std::string& sql, const pg::Params& params) {
    // Prepared statements end with their session. A reconnect raises the generation, which empties
    // the list and makes each statement be prepared again when next needed.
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
      conn_.prepare(name, sql, types);
      // Recorded only after prepare() succeeded, so a failed attempt is repeated by the next call.
      preparedNames_.emplace_back(name);
    }
    return conn_.execPrepared(name, params);
  }

  void bindValue(pg::Params& p, ColumnKind kind, const Value& v) const {
    switch (kind) {
      // Sent as eight bytes to match the bigint that sqlType() gives integer columns.
      case ColumnKind::Integer: p.int8(v.integer); break;
      case ColumnKind::Text: p.text(v.bytes); break;
      case ColumnKind::Blob: p.bytea(v.bytes); break;
    }
  }

  void bindRow(pg::Params& p, const Row& row) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) bindValue(p, columns_[i].kind, row.at(i));
  }

  void readRow(const pg::Result& r, int row, int firstCol, Row& out) const {
    // The caller may pass a row it has used before, so both fields of every value are set below,
    // and the one that does not apply is cleared.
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
    // The record number decides between equal keys, and decides alone when there is no key. For
    // key 5 on both sides, number 7 against 9 gives -1: not reached going forward, reached going
    // backward.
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
    // A run that began at a given place says nothing about the rows before it, so it cannot serve
    // a step from the start of the file or from an earlier position.
    if (f.from && (!from || !reaches(dir, *from, f.from))) return nullptr;
    // An empty run still has an answer: nothing lies at or beyond its starting place.
    if (f.rows.empty()) return f.complete ? &f : nullptr;
    // The last row must lie at or beyond from, otherwise the wanted row may be one that was not
    // fetched. This guarantees step() a match in any incomplete run returned here.
    if (!f.complete && from && !reaches(dir, f.rows.back().at, from)) return nullptr;
    return &f;
  }

  void fetch(Direction dir, const std::optional<KeyPosition>& from) {
    pg::Result r;
    if (from) {
      pg::Params p;
      // The parameters follow the statement built in the constructor: key then number on a keyed
      // layout, the number alone as $1 otherwise.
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
    // Fewer rows than the limit prove that the file ended. A run of exactly 32 stays incomplete
    // even if nothing follows, and the next query past it then returns no rows and settles the
    // matter.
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
    // The old run is replaced only once the new one is fully built.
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
  pg::Connection conn_;
  OpenMode mode_ = OpenMode::Shared;
  bool open_ = false;
  std::unique_ptr<Fetched> fetched_;
  std::uint64_t prepared_ = 0;
  std::vector<std::string> preparedNames_;

  std::string indexName_, indexDef_, triggerName_;
  std::vector<std::string> announcements_;
  std::string forwardSql_, backwardSql_, firstSql_, lastSql_, byKeySql_, byNumberSql_, countSql_;
  std::string putSql_, addSql_, removeSql_;
};

}  // namespace

std::string postgresTableName(const RecordLayout& layout) {
  // The name is cut at its first dot, so A.B.DAT gives A; a name without a dot is used whole.
  std::string name(layout.fileName);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// The returned object refers to the layout and does not copy it, so the layout must live at least
// as long.
std::unique_ptr<RecordBackend> makePostgresBackend(const RecordLayout& layout, std::string service,
                                                   pg::Timeouts timeouts) {
  return std::make_unique<PostgresBackend>(layout, std::move(service), timeouts);
}

// The names given here must equal those the PostgresBackend constructor and create() derive, or
// the swapped table would later fail keysValid(). Any exception before the commit makes tx roll
// back, and tx is declared after conn so that the connection is still there to do it.
void replacePostgresTable(const RecordLayout& layout, const RecordLayout& staged, const std::string& service) {
  const std::string table = postgresTableName(layout);
  const std::string from = postgresTableName(staged);
  pg::Connection conn(service);
  conn.connect();
  pg::Transaction tx(conn);
  // Sole use for the swap: no other program may have the file open (their shared locks conflict).
  pg::Params lockKeys;
  lockKeys.int4(kLockClass);
  lockKeys.int4(lockKey(table));
  // This lock belongs to the transaction, so commit and rollback both release it without an unlock
  // call.
  const pg::Result locked = conn.exec("SELECT pg_try_advisory_xact_lock($1, $2)", lockKeys);
  if (locked.rows() != 1 || locked.bytes(0, 0) != std::string_view("\1", 1)) {
    throw BackendError(FileError::Other, std::string(layout.fileName) + " is in use by another program");
  }
  const std::string q = pg::quoteIdent(table);
  // The index, trigger and number sequence go with the old table, which frees their names for the
  // renames that follow.
  conn.exec("DROP TABLE IF EXISTS " + q);
  conn.exec("ALTER TABLE " + pg::quoteIdent(from) + " RENAME TO " + q);
  conn.exec("ALTER INDEX " + pg::quoteIdent(from + "_pkey") + " RENAME TO " + pg::quoteIdent(table + "_pkey"));
  // The function reads its first argument as an identifier, so the double quotes inside the
  // literal preserve upper case. It returns a name already quoted and qualified, which is why the
  // rename below inserts it unchanged.
  const pg::Result sequence = conn.exec("SELECT pg_get_serial_sequence(" + quoteLiteral(q) + ", 'RecordNumber')");
  if (sequence.rows() == 1 && !sequence.isNull(0, 0)) {
    conn.exec("ALTER SEQUENCE " + std::string(sequence.bytes(0, 0)) + " RENAME TO " +
              pg::quoteIdent(table + "_RecordNumber_seq"));
  }
  if (layout.hasKey()) {
    conn.exec("ALTER INDEX " + pg::quoteIdent(from + "_" + std::string(staged.keyName)) + " RENAME TO " +
              pg::quoteIdent(table + "_" + std::string(layout.keyName)));
  }
  conn.exec("ALTER TRIGGER " + pg::quoteIdent(from + "_changes") + " ON " + q + " RENAME TO " +
            pg::quoteIdent(table + "_changes"));
  pg::Params names;
  names.text(table);
  names.text(from);
  // Readers drop what they fetched ahead from the old table.
  ++localWrites(table);
  // Dropping and renaming a table fires no row or statement trigger, so the change is announced by
  // hand. The server delivers it at commit, when readers can fetch the new rows.
  conn.exec(std::string("SELECT pg_notify('") + kChangeChannel + "', " + quoteLiteral(table) + ")");
  pg::Params old;
  old.text(table);
  // The file column is the primary key, so the old entry must go before the staged one can take
  // its name.
  conn.exec("DELETE FROM talvorin_meta WHERE file = $1", old);
  conn.exec("UPDATE talvorin_meta SET file = $1 WHERE file = $2", names);
  tx.commit();
}

void dropPostgresTable(const RecordLayout& layout, const std::string& service) {
  pg::Connection conn(service);
  conn.connect();
  pg::Transaction tx(conn);
  const std::string table = postgresTableName(layout);
  conn.exec("DROP TABLE IF EXISTS " + pg::quoteIdent(table));
  pg::Params p;
  p.text(table);
  // Ensures that the delete below has a table to work on, even in a database where no file was
  // ever created. Together with IF EXISTS above, this lets the function succeed when there is
  // nothing to drop.
  conn.exec(kCreateMetaSql);
  conn.exec("DELETE FROM talvorin_meta WHERE file = $1", p);
  tx.commit();
}

}  // namespace talvorin
