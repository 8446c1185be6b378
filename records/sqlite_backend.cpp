#include "records/sqlite_backend.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/paths.hpp"

namespace talvorin {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr char kSqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

std::string quoteIdentifier(std::string_view identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string errnoText(int err) { return std::strerror(err); }

std::string parentDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The descriptor of the flock() that marks the file as open (shared or exclusive) for every
// program that honours it. Closing any descriptor of a file drops every POSIX lock this process
// holds on it, SQLite's included; so the descriptor is closed only once no connection of this
// process has the file open any more (until then it is unlocked and parked).
class LockFd {
 public:
  LockFd() = default;
  ~LockFd() { reset(); }
  LockFd(const LockFd&) = delete;
  LockFd& operator=(const LockFd&) = delete;
  LockFd& operator=(LockFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      inode_ = other.inode_;
      unregistered_ = other.unregistered_;
      other.fd_ = -1;
    }
    return *this;
  }

  // Takes ownership of fd, an open descriptor of a regular file.
  void adopt(int fd, const struct stat& st) {
    reset();
    fd_ = fd;
    inode_ = {st.st_dev, st.st_ino};
    ++registry()[inode_].users;
  }
  // For a descriptor that is not yet known to be a regular file.
  void adoptUnregistered(int fd) {
    reset();
    fd_ = fd;
    inode_ = {0, 0};
    unregistered_ = true;
  }
  int get() const { return fd_; }

  void reset() noexcept {
    if (fd_ < 0) return;
    if (unregistered_) {
      ::close(fd_);
    } else {
      (void)::flock(fd_, LOCK_UN);
      auto& reg = registry();
      Users& u = reg[inode_];
      u.parked.push_back(fd_);
      if (--u.users <= 0) {
        for (int parked : u.parked) ::close(parked);
        reg.erase(inode_);
      }
    }
    fd_ = -1;
    unregistered_ = false;
  }

 private:
  struct Users {
    int users = 0;
    std::vector<int> parked;
  };
  using Inode = std::pair<dev_t, ino_t>;
  // Never destroyed: record files are global objects that may close after static destruction.
  static std::map<Inode, Users>& registry() {
    static auto* r = new std::map<Inode, Users>;
    return *r;
  }

  int fd_ = -1;
  Inode inode_{0, 0};
  bool unregistered_ = false;
};

// Tells, without a system call, whether any connection (of this or another program) may have
// committed to the file since a moment noted earlier. Every connection of a WAL database shares
// the wal-index: its header, kept twice, names the last committed frame, the WAL's salts and a
// change counter, and every commit rewrites it (second copy first, then the first). Reading the
// first copy, then the second, and finding them equal gives a consistent picture, the way SQLite
// itself reads it; a header equal to the one noted means nothing was committed in between.
// The header is read through SQLite's own mapping of the shared memory (the VFS's xShmMap on
// the connection's file), so no descriptor of ours ever touches the file's locks.
class ChangeWatch {
 public:
  static constexpr std::size_t kHeaderBytes = 48;
  using Header = std::array<std::uint64_t, kHeaderBytes / 8>;

  // Attaches to the shared memory of db's main file; stays detached (every read fails) when the
  // file is not in WAL mode or its VFS keeps no shared memory.
  void attach(sqlite3* db) {
    detach();
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return;
    if (file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr) {
      return;
    }
    void volatile* region = nullptr;
    // Region 0 exists once the connection has read the file in WAL mode; bExtend = 0 never
    // creates anything.
    if (file->pMethods->xShmMap(file, 0, kRegionBytes, 0, &region) != SQLITE_OK || region == nullptr) return;
    header_ = static_cast<const volatile std::uint64_t*>(region);
  }
  void detach() { header_ = nullptr; }

  // The current header into out; false when it cannot be read consistently (a commit in
  // progress, a wal-index not yet built, no shared memory).
  bool read(Header& out) const {
    if (header_ == nullptr) return false;
    Header second;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = header_[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = header_[out.size() + i];
    if (out != second) return false;
    // isInit, the byte after iVersion, the padding word and iChange.
    unsigned char bytes[kHeaderBytes];
    std::memcpy(bytes, out.data(), sizeof bytes);
    return bytes[12] != 0;
  }

 private:
  static constexpr int kRegionBytes = 32768;  // the wal-index's fixed region size
  const volatile std::uint64_t* header_ = nullptr;
};

// A keyed step from a position is two index seeks: the rest of the records with the same key
// value (by record number), then the next key value. One row-value comparison would scan every
// duplicate of the key before the position.
enum StepIndex : std::size_t {
  kForwardSame,
  kForwardAfter,
  kForwardStart,
  kBackwardSame,
  kBackwardBefore,
  kBackwardEnd,
  kStepCount,
  // Run queries only: every record from a key value on, in one query.
  kForwardFromValue = kStepCount,
  kBackwardFromValue,
  kRunQueryCount,
};

// A prepared statement on the raw handle, for the statements every read and write runs: the
// wrapper's column objects cost a shared-pointer copy per column, which a 60-column row feels.
// Errors throw SQLite::Exception like the wrapper does.
class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql) : db_(db) {
    check(sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                             &s_, nullptr));
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  void bind(int i, std::int64_t v) { check(sqlite3_bind_int64(s_, i, v)); }
  void bindNoCopy(int i, const std::string& v) {
    check(sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
  }
  void bindNoCopy(int i, const void* p, int n) { check(sqlite3_bind_blob(s_, i, p, n, SQLITE_STATIC)); }
  // True when a row is ready; false when the statement is done.
  bool executeStep() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_, rc);
  }
  void exec() { (void)executeStep(); }
  void reset() { (void)sqlite3_reset(s_); }
  int tryReset() noexcept { return sqlite3_reset(s_); }
  std::int64_t int64At(int i) const { return sqlite3_column_int64(s_, i); }
  // Copies column i into out, reusing its storage: as text for a text column, as bytes for a
  // blob column. Either way the stored bytes arrive unchanged whatever type another program
  // stored them as (a number in a text column arrives as its text), and NULL as nothing.
  void bytesAt(int i, bool blob, std::string& out) const {
    const void* p = blob ? sqlite3_column_blob(s_, i) : static_cast<const void*>(sqlite3_column_text(s_, i));
    const int n = p == nullptr ? 0 : sqlite3_column_bytes(s_, i);
    if (n <= 0) {
      out.clear();
    } else {
      out.assign(static_cast<const char*>(p), static_cast<std::size_t>(n));
    }
  }

 private:
  void check(int rc) const {
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
  }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

// Resets a statement when its result has been read: a statement left stepping would hold a
// read transaction open, and this connection would keep seeing an old snapshot of the file.
class Finished {
 public:
  explicit Finished(Stmt& q) : q_(q) {}
  ~Finished() { (void)q_.tryReset(); }
  Finished(const Finished&) = delete;
  Finished& operator=(const Finished&) = delete;

 private:
  Stmt& q_;
};

class SqliteBackend final : public RecordBackend {
 public:
  explicit SqliteBackend(const RecordLayout& layout)
      : layout_(layout), name_(layout.fileName), columns_(recordColumns(layout)),
        keyColumn_(keyColumn(layout)) {
    buildSql();
  }
  ~SqliteBackend() override { closeQuietly(); }

  void open(OpenMode mode) override {
    guarded([&] { openChecked(mode); });
  }

  void create() override {
    guarded([&] { createChecked(); });
  }

  void close() override { closeQuietly(); }
  bool isOpen() const override { return db_ != nullptr; }

  bool keysValid() override {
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

  void rebuildKeys() override {
    guarded([&] {
      requireOpen();
      if (mode_ != OpenMode::Exclusive) {
        throw BackendError(FileError::Other,
                           name_ + " must be opened for sole use to rebuild its keys");
      }
      if (!keyColumn_) return;
      forgetCaches();
      clearStatements();  // a schema change invalidates them anyway
      SQLite::Transaction tx(*db_);
      db_->exec("DROP INDEX IF EXISTS " + quoteIdentifier(layout_.keyName));
      db_->exec(indexSql_);
      tx.commit();
    });
  }

  std::optional<std::int32_t> getByKey(const Value& key, Row& out) override {
    return guarded([&]() -> std::optional<std::int32_t> {
      requireOpen();
      if (!keyColumn_) throw BackendError(FileError::Other, name_ + " has no key");
      const bool cacheable = cacheUsable();
      if (cacheable) {
        for (const KeyEntry& e : keyCache_) {
          if (e.key == key) {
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
        readRow(q, 2, out);
      }
      if (cacheable) remember(key, found, out);
      return found;
    });
  }

  bool getByNumber(std::int32_t n, Row& out) override {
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

  std::optional<KeyPosition> step(Direction dir, const std::optional<KeyPosition>& from,
                                  Row* out) override {
    return guarded([&]() -> std::optional<KeyPosition> {
      requireOpen();
      const bool forward = dir == Direction::Forward;
      if (cacheUsable()) {
        const std::optional<std::size_t> hit = runLookup(forward, from);
        if (hit && *hit == run_.size) return std::nullopt;  // the run reached the end
        // A row is handed out once (traded, not copied); a step that would read it again
        // reads the file instead.
        if (hit && !(out && run_.taken[*hit])) {
          if (out) {
            std::swap(*out, run_.rows[*hit]);
            run_.taken[*hit] = true;
          }
          return run_.at[*hit];
        }
        if (out) return fetchRun(forward, from, out);
      }
      if (!from) return runStep(forward ? kForwardStart : kBackwardEnd, nullptr, out);
      if (!keyColumn_) return runStep(forward ? kForwardSame : kBackwardSame, &*from, out);
      if (auto same = runStep(forward ? kForwardSame : kBackwardSame, &*from, out)) return same;
      return runStep(forward ? kForwardAfter : kBackwardBefore, &*from, out);
    });
  }

  bool put(std::int32_t n, const Row& row) override {
    return guarded([&] {
      requireOpen();
      forgetCaches();  // our own write: what was read before may be stale
      Stmt& q = statement(put_, putSql_);
      Finished done(q);
      bindRow(q, row);
      q.bind(static_cast<int>(columns_.size()) + 1, static_cast<std::int64_t>(n));
      q.exec();
      return db_->getChanges() > 0;
    });
  }

  std::int32_t add(const Row& row) override {
    return guarded([&] {
      requireOpen();
      forgetCaches();  // our own write: what was read before may be stale
      Stmt& q = statement(add_, addSql_);
      Finished done(q);
      bindRow(q, row);
      q.exec();
      return static_cast<std::int32_t>(db_->getLastInsertRowid());
    });
  }

  bool remove(std::int32_t n) override {
    return guarded([&] {
      requireOpen();
      forgetCaches();  // our own write: what was read before may be stale
      Stmt& q = statement(remove_, removeSql_);
      Finished done(q);
      q.bind(1, static_cast<std::int64_t>(n));
      q.exec();
      return db_->getChanges() > 0;
    });
  }

  std::int32_t count() override {
    return guarded([&] {
      requireOpen();
      Stmt& q = statement(count_, countSql_);
      Finished done(q);
      if (!q.executeStep()) return std::int32_t{0};
      return static_cast<std::int32_t>(q.int64At(0));
    });
  }

 private:
  // Runs fn, turning SQLite's exceptions into BackendError with the file name and a cause a
  // user can act on.
  template <class Fn>
  auto guarded(Fn&& fn) -> decltype(fn()) {
    try {
      return fn();
    } catch (const SQLite::Exception& e) {
      throw BackendError(FileError::Other, describe(e));
    }
  }

  std::string describe(const SQLite::Exception& e) const {
    switch (e.getErrorCode() & 0xFF) {
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        return name_ + " is in use by another program";
      case SQLITE_READONLY:
        return name_ + " is read-only";
      case SQLITE_FULL:
        return "the disk holding " + name_ + " is full";
      case SQLITE_CORRUPT:
        return name_ + " is damaged";
      case SQLITE_NOTADB:
        return name_ + " is not a database file";
      case SQLITE_IOERR:
        return name_ + " cannot be read or written (" + e.what() + ")";
      default:
        return name_ + ": " + e.what();
    }
  }

  void requireOpen() const {
    if (!db_) throw BackendError(FileError::Other, name_ + " is not open");
  }

  // The position a cursor query starts from: same-key queries bind (key, record number), the
  // others only the key; a file without a key binds the record number.
  void bindFrom(Stmt& q, std::size_t index, const KeyPosition* from) {
    if (!from) return;
    const bool same = index == kForwardSame || index == kBackwardSame;
    if (!keyColumn_) {
      q.bind(1, from->recordNumber);
    } else {
      bindKey(q, 1, from->key);
      if (same) q.bind(2, from->recordNumber);
    }
  }

  // One cursor query.
  std::optional<KeyPosition> runStep(std::size_t index, const KeyPosition* from, Row* out) {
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

  // --- caches ---------------------------------------------------------------------------
  //
  // Recent GetByKey answers and a run of rows read ahead in key order are kept while the file
  // is unchanged: before each read the wal-index header is compared with the one noted when the
  // cached rows were read (noted before their query ran, so a commit racing with the query
  // only costs a fresh read). Any difference, any header that cannot be read, and every write
  // of our own drops them. Nothing holds a read transaction between calls.

  // True when the caches may be used and filled by this call: they then hold only rows read
  // after the header just read.
  bool cacheUsable() {
    ChangeWatch::Header now;
    if (!watch_.read(now)) {
      forgetCaches();
      return false;
    }
    if (!stampValid_ || now != stamp_) {
      forgetCaches();
      stamp_ = now;
      stampValid_ = true;
    }
    return true;
  }

  void forgetCaches() noexcept {
    stampValid_ = false;
    keyCache_.clear();
    run_.valid = false;
    run_.size = 0;
  }

  void remember(const Value& key, const std::optional<std::int32_t>& number, const Row& row) {
    if (keyCache_.size() < kKeyEntries) {
      keyCache_.push_back(KeyEntry{key, number, number ? row : Row{}});
      return;
    }
    KeyEntry& e = keyCache_[keyNext_];
    keyNext_ = (keyNext_ + 1) % kKeyEntries;
    e.key = key;
    e.number = number;
    if (number) e.row = row;
    else e.row.clear();
  }

  // Key order of two positions (-1, 0, 1); a file without a key orders by record number only.
  int comparePositions(const KeyPosition& a, const KeyPosition& b) const {
    if (keyColumn_) {
      const int c = compareKeys(columns_[*keyColumn_].kind, a.key, b.key);
      if (c != 0) return c;
    }
    return a.recordNumber < b.recordNumber ? -1 : a.recordNumber > b.recordNumber ? 1 : 0;
  }

  // The answer of a step from `from` out of the run: the index of the row it reads, run_.size
  // when the run shows there is none, nullopt when the run cannot tell.
  std::optional<std::size_t> runLookup(bool forward, const std::optional<KeyPosition>& from) const {
    if (!run_.valid || run_.forward != forward) return std::nullopt;
    // In reading order: a < b when a is read first.
    auto before = [&](const KeyPosition& a, const KeyPosition& b) {
      const int c = comparePositions(a, b);
      return forward ? c < 0 : c > 0;
    };
    std::size_t i = 0;
    if (!from) {
      if (!run_.fromEnd) return std::nullopt;
    } else {
      if (!run_.fromEnd && before(*from, run_.from)) return std::nullopt;
      const auto end = run_.at.begin() + static_cast<std::ptrdiff_t>(run_.size);
      i = static_cast<std::size_t>(std::lower_bound(run_.at.begin(), end, *from, before) - run_.at.begin());
    }
    if (i < run_.size || run_.reachedEnd) return i;
    return std::nullopt;
  }

  // A full step that fills the run: the rows from `from` onward in reading order, the first
  // into out. A run that continues the previous one reads further ahead.
  std::optional<KeyPosition> fetchRun(bool forward, const std::optional<KeyPosition>& from, Row* out) {
    std::size_t limit = kFirstRun;
    // Continuing: the step right after the run's last row, as sequential reading makes it.
    if (run_.valid && run_.forward == forward && run_.size > 0 && !run_.reachedEnd && from) {
      const KeyPosition& last = run_.at[run_.size - 1];
      if (from->key == last.key && from->recordNumber == last.recordNumber + (forward ? 1 : -1)) {
        limit = std::min(run_.limit * 2, kLongestRun);
      }
    }
    run_.valid = false;
    run_.size = 0;
    run_.forward = forward;
    run_.fromEnd = !from;
    if (from) run_.from = *from;
    run_.limit = limit;
    bool more = true;  // the last query filled its limit, so rows may follow
    if (!from) {
      more = runQuery(forward ? kForwardStart : kBackwardEnd, nullptr, limit);
    } else if (keyColumn_ && from->recordNumber == (forward ? std::numeric_limits<std::int64_t>::min()
                                                               : std::numeric_limits<std::int64_t>::max())) {
      // At a key value, before (after) all its records: one query from the value on.
      more = runQuery(forward ? kForwardFromValue : kBackwardFromValue, &*from, limit);
    } else {
      more = runQuery(forward ? kForwardSame : kBackwardSame, &*from, limit);
      if (keyColumn_ && run_.size < limit) {
        more = runQuery(forward ? kForwardAfter : kBackwardBefore, &*from, limit - run_.size);
      }
    }
    run_.reachedEnd = !more;
    run_.valid = true;
    if (run_.size == 0) return std::nullopt;
    std::swap(*out, run_.rows[0]);
    run_.taken[0] = true;
    return run_.at[0];
  }

  // Appends up to `limit` rows of one cursor query to the run; true when it delivered all
  // `limit` (more may follow).
  bool runQuery(std::size_t index, const KeyPosition* from, std::size_t limit) {
    Stmt& q = statement(stepRun_[index], stepRunSql_[index]);
    Finished done(q);
    bindFrom(q, index, from);
    q.bind(kLimitParameter, static_cast<std::int64_t>(limit));
    std::size_t got = 0;
    while (got < limit && q.executeStep()) {
      if (run_.at.size() <= run_.size) {
        run_.at.emplace_back();
        run_.rows.emplace_back();
        run_.taken.push_back(false);
      }
      run_.taken[run_.size] = false;
      KeyPosition& at = run_.at[run_.size];
      at.recordNumber = q.int64At(0);
      if (keyColumn_) readValue(q, 1, columns_[*keyColumn_].kind, at.key);
      readRow(q, 2, run_.rows[run_.size]);
      ++run_.size;
      ++got;
    }
    return got == limit;
  }

  // --- SQL ------------------------------------------------------------------------------

  void buildSql() {
    std::string cols;
    std::string placeholders;
    std::string assignments;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) {
        cols += ", ";
        placeholders += ", ";
        assignments += ", ";
      }
      cols += quoteIdentifier(columns_[i].name);
      placeholders += "?" + std::to_string(i + 1);
      assignments += quoteIdentifier(columns_[i].name) + " = ?" + std::to_string(i + 1);
    }
    const std::string table = quoteIdentifier("records");
    getByNumberSql_ = "SELECT " + cols + " FROM " + table + " WHERE rowid = ?1";
    putSql_ = "UPDATE " + table + " SET " + assignments + " WHERE rowid = ?" +
              std::to_string(columns_.size() + 1);
    addSql_ = "INSERT INTO " + table + " (" + cols + ") VALUES (" + placeholders + ")";
    removeSql_ = "DELETE FROM " + table + " WHERE rowid = ?1";
    countSql_ = "SELECT count(*) FROM " + table;

    if (keyColumn_) {
      const std::string k = quoteIdentifier(columns_[*keyColumn_].name);
      indexSql_ = "CREATE INDEX " + quoteIdentifier(layout_.keyName) + " ON " + table + " (" + k + ")";
      getByKeySql_ = "SELECT rowid, " + k + ", " + cols + " FROM " + table + " WHERE " + k +
                     " = ?1 ORDER BY " + k + ", rowid LIMIT 1";
      const std::string fullHead = "SELECT rowid, " + k + ", " + cols + " FROM " + table;
      const std::string lightHead = "SELECT rowid, " + k + " FROM " + table;
      const std::array<std::string, kStepCount> tails = {
          " WHERE " + k + " = ?1 AND rowid >= ?2 ORDER BY rowid LIMIT 1",
          " WHERE " + k + " > ?1 ORDER BY " + k + ", rowid LIMIT 1",
          " ORDER BY " + k + ", rowid LIMIT 1",
          " WHERE " + k + " = ?1 AND rowid <= ?2 ORDER BY rowid DESC LIMIT 1",
          " WHERE " + k + " < ?1 ORDER BY " + k + " DESC, rowid DESC LIMIT 1",
          " ORDER BY " + k + " DESC, rowid DESC LIMIT 1",
      };
      for (std::size_t i = 0; i < kStepCount; ++i) {
        stepFullSql_[i] = fullHead + tails[i];
        stepLightSql_[i] = lightHead + tails[i];
        stepRunSql_[i] = runSql(stepFullSql_[i]);
      }
      stepRunSql_[kForwardFromValue] = fullHead + " WHERE " + k + " >= ?1 ORDER BY " + k + ", rowid LIMIT ?" +
                                       std::to_string(kLimitParameter);
      stepRunSql_[kBackwardFromValue] = fullHead + " WHERE " + k + " <= ?1 ORDER BY " + k +
                                        " DESC, rowid DESC LIMIT ?" + std::to_string(kLimitParameter);
    } else {
      // Without a key the order is the record number; only the "same" and "start/end" forms
      // are used.
      const std::string fullHead = "SELECT rowid, NULL, " + cols + " FROM " + table;
      const std::string lightHead = "SELECT rowid, NULL FROM " + table;
      const std::array<std::string, kStepCount> tails = {
          " WHERE rowid >= ?1 ORDER BY rowid LIMIT 1",
          " WHERE rowid > ?1 ORDER BY rowid LIMIT 1",
          " ORDER BY rowid LIMIT 1",
          " WHERE rowid <= ?1 ORDER BY rowid DESC LIMIT 1",
          " WHERE rowid < ?1 ORDER BY rowid DESC LIMIT 1",
          " ORDER BY rowid DESC LIMIT 1",
      };
      for (std::size_t i = 0; i < kStepCount; ++i) {
        stepFullSql_[i] = fullHead + tails[i];
        stepLightSql_[i] = lightHead + tails[i];
        stepRunSql_[i] = runSql(stepFullSql_[i]);
      }
    }
  }

  // The run form of a one-row cursor query: the same rows, as many as the limit parameter says.
  static std::string runSql(const std::string& oneRow) {
    const std::string one = " LIMIT 1";
    return oneRow.substr(0, oneRow.size() - one.size()) + " LIMIT ?" + std::to_string(kLimitParameter);
  }

  std::string createTableSql() const {
    std::string sql = "CREATE TABLE " + quoteIdentifier("records") + " (" + quoteIdentifier("RecordNumber") +
                      " INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const Column& c : columns_) {
      sql += ", " + quoteIdentifier(c.name);
      switch (c.kind) {
        case ColumnKind::Integer: sql += " INTEGER NOT NULL DEFAULT 0"; break;
        case ColumnKind::Text: sql += " TEXT NOT NULL DEFAULT ''"; break;
        case ColumnKind::Blob: sql += " BLOB NOT NULL DEFAULT x''"; break;
      }
    }
    return sql + ")";
  }

  Stmt& statement(std::unique_ptr<Stmt>& slot, const std::string& sql) {
    if (!slot) {
      slot = std::make_unique<Stmt>(db_->getHandle(), sql);
    } else {
      slot->reset();
    }
    return *slot;
  }

  void clearStatements() {
    getByKey_.reset();
    getByNumber_.reset();
    put_.reset();
    add_.reset();
    remove_.reset();
    count_.reset();
    for (auto& s : stepFull_) s.reset();
    for (auto& s : stepLight_) s.reset();
    for (auto& s : stepRun_) s.reset();
  }

  void bindKey(Stmt& q, int index, const Value& key) {
    if (columns_[*keyColumn_].kind == ColumnKind::Integer) {
      q.bind(index, key.integer);
    } else {
      q.bindNoCopy(index, key.bytes);
    }
  }

  void bindRow(Stmt& q, const Row& row) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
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

  static void readValue(const Stmt& q, int i, ColumnKind kind, Value& v) {
    if (kind == ColumnKind::Integer) {
      v.integer = q.int64At(i);
      v.bytes.clear();
    } else {
      v.integer = 0;
      q.bytesAt(i, kind == ColumnKind::Blob, v.bytes);
    }
  }

  void readRow(const Stmt& q, int first, Row& out) const {
    out.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      readValue(q, first + static_cast<int>(i), columns_[i].kind, out[i]);
    }
  }

  // --- open / create --------------------------------------------------------------------

  void openChecked(OpenMode mode, int attempt = 0) {
    closeQuietly();
    const std::string path = hostPath(layout_.dosPath);

    // Everything up to the journal-mode pragma only reads: a file that fails to open is left
    // exactly as it was.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT || err == ENOTDIR) throw BackendError(FileError::NotFound, name_ + " not found");
      if (err == EACCES || err == EROFS || err == EPERM) {
        if (::access(path.c_str(), R_OK) == 0) throw BackendError(FileError::Other, name_ + " is read-only");
        throw BackendError(FileError::Other, name_ + " cannot be read: " + errnoText(err));
      }
      if (err == EISDIR) throw BackendError(FileError::Other, name_ + " is a folder, not a data file");
      throw BackendError(FileError::Other, name_ + " cannot be opened: " + errnoText(err));
    }
    LockFd lock;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      lock.adoptUnregistered(fd);
      throw BackendError(FileError::Other, name_ + " is not a database file");
    }
    lock.adopt(fd, st);
    // A file nobody may write is read-only even for a user the system lets write anyway.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      throw BackendError(FileError::Other, name_ + " is read-only");
    }
    char header[sizeof kSqliteMagic] = {};
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, kSqliteMagic, sizeof header) != 0) {
      throw BackendError(FileError::Other, name_ + " is not a database file");
    }
    // The journal and shared-memory files live beside the database.
    if (::access(parentDirectory(path).c_str(), W_OK) != 0) {
      throw BackendError(FileError::Other,
                         name_ + " is read-only (its folder cannot be written)");
    }
    const int how = (mode == OpenMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(fd, how) != 0) {
      const int err = errno;
      if (err == EWOULDBLOCK) throw BackendError(FileError::Other, name_ + " is in use by another program");
      throw BackendError(FileError::Other, name_ + " cannot be locked: " + errnoText(err));
    }
    // A file replaced whole (an import renames the new file over the old one while it holds
    // the old one's lock) between our open and our lock: the lock would guard the old file
    // while the connection below opened the new one. Start again on the file the name holds now.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev) {
      if (attempt < 3) {
        lock = LockFd{};
        openChecked(mode, attempt + 1);
        return;
      }
      throw BackendError(FileError::Other, name_ + " is being replaced by another program; try again");
    }

    // The program has one thread: a connection needs no mutex of its own.
    auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX,
                                                 kBusyTimeoutMs);
    checkLayout(*db);

    // From here on the file is known to be ours.
    const std::string journal = db->execAndGet("PRAGMA journal_mode = WAL").getString();
    db->exec("PRAGMA synchronous = NORMAL");
    // Without WAL there is no shared header to watch: every read then goes to the file. One
    // read first, so the connection has its WAL and shared memory open in any case.
    forgetCaches();
    if (journal == "wal") {
      (void)db->execAndGet("PRAGMA schema_version");
      watch_.attach(db->getHandle());
    }

    lock_ = std::move(lock);
    db_ = std::move(db);
    mode_ = mode;
  }

  void checkLayout(SQLite::Database& db) const {
    std::map<std::string, std::string> meta;
    try {
      SQLite::Statement q(db, "SELECT name, value FROM meta");
      while (q.executeStep()) meta[q.getColumn(0).getString()] = q.getColumn(1).getString();
    } catch (const SQLite::Exception& e) {
      const int code = e.getErrorCode() & 0xFF;
      if (code == SQLITE_ERROR) {
        throw BackendError(FileError::Other, name_ + " is a database of another program");
      }
      throw;
    }
    const auto file = meta.find("file");
    const auto prefix = meta.find("prefix");
    if (file == meta.end() || prefix == meta.end()) {
      throw BackendError(FileError::Other, name_ + " is a database of another program");
    }
    if (file->second != layout_.fileName || prefix->second != layout_.prefix) {
      throw BackendError(FileError::Other, name_ + " holds the records of " + file->second);
    }
    const auto version = meta.find("version");
    const std::string want = std::to_string(layout_.version);
    if (version == meta.end() || version->second != want) {
      throw BackendError(FileError::Other,
                         name_ + " holds records of layout version " +
                             (version == meta.end() ? std::string("?") : version->second) +
                             "; this program reads version " + want);
    }
    std::map<std::string, bool> present;
    SQLite::Statement info(db, "SELECT name FROM pragma_table_info('records')");
    while (info.executeStep()) present[info.getColumn(0).getString()] = true;
    for (const Column& c : columns_) {
      if (!present.count(c.name)) {
        throw BackendError(FileError::Other, name_ + " lacks the field " + c.name);
      }
    }
  }

  void createChecked() {
    closeQuietly();
    const std::string path = hostPath(layout_.dosPath);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) throw BackendError(FileError::Other, name_ + " already exists");
    const std::string dir = parentDirectory(path);
    struct stat dst {};
    if (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) {
      throw BackendError(FileError::Other, "the folder of " + name_ + " does not exist");
    }

    // Built under a temporary name and then linked into place, so nobody sees a half-made
    // file and an existing file of the same name is never replaced.
    std::string temp = path + ".new-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
      const int err = errno;
      if (err == EACCES || err == EROFS || err == EPERM) {
        throw BackendError(FileError::Other, name_ + " cannot be created: its folder is read-only");
      }
      throw BackendError(FileError::Other, name_ + " cannot be created: " + errnoText(err));
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    ::close(fd);

    auto removeTemp = [&] {
      ::unlink(temp.c_str());
      ::unlink((temp + "-wal").c_str());
      ::unlink((temp + "-shm").c_str());
      ::unlink((temp + "-journal").c_str());
    };
    try {
      {
        SQLite::Database db(temp, SQLite::OPEN_READWRITE, kBusyTimeoutMs);
        db.exec("PRAGMA journal_mode = WAL");
        SQLite::Transaction tx(db);
        db.exec("CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)");
        SQLite::Statement ins(db, "INSERT INTO meta (name, value) VALUES (?1, ?2)");
        const std::pair<std::string, std::string> rows[] = {
            {"prefix", std::string(layout_.prefix)},
            {"file", std::string(layout_.fileName)},
            {"version", std::to_string(layout_.version)},
        };
        for (const auto& [k, v] : rows) {
          ins.reset();
          ins.bind(1, k);
          ins.bind(2, v);
          ins.exec();
        }
        db.exec(createTableSql());
        if (keyColumn_) db.exec(indexSql_);
        tx.commit();
      }
      if (::link(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        if (err == EEXIST) throw BackendError(FileError::Other, name_ + " already exists");
        throw BackendError(FileError::Other, name_ + " cannot be created: " + errnoText(err));
      }
    } catch (...) {
      removeTemp();
      throw;
    }
    removeTemp();
  }

  void closeQuietly() noexcept {
    watch_.detach();
    forgetCaches();
    clearStatements();
    db_.reset();    // SQLite's descriptors and POSIX locks go first
    lock_.reset();  // then the flock
  }

  const RecordLayout& layout_;
  std::string name_;
  std::vector<Column> columns_;
  std::optional<std::size_t> keyColumn_;
  OpenMode mode_ = OpenMode::Shared;

  std::string indexSql_, getByKeySql_, getByNumberSql_, putSql_, addSql_, removeSql_, countSql_;
  std::array<std::string, kStepCount> stepFullSql_, stepLightSql_;
  std::array<std::string, kRunQueryCount> stepRunSql_;

  // GetByKey answers kept (a font lookup repeats a handful of keys thousands of times).
  static constexpr std::size_t kKeyEntries = 8;
  // Rows read ahead by a cursor step: a first run covers a page of a list; a run that continues
  // the one before reads twice as far, up to the longest.
  static constexpr std::size_t kFirstRun = 20;
  static constexpr std::size_t kLongestRun = 64;
  static constexpr int kLimitParameter = 9;  // above every other parameter of the cursor queries

  struct KeyEntry {
    Value key;
    std::optional<std::int32_t> number;  // nullopt: no record has that key
    Row row;
  };
  // Rows in reading order from `from` (or from the end reading starts at, when fromEnd): every
  // record between them and the last, nothing skipped; reachedEnd when nothing follows the last.
  struct Run {
    bool valid = false;
    bool forward = true;
    bool fromEnd = false;
    bool reachedEnd = false;
    KeyPosition from;
    std::size_t limit = 0;
    std::size_t size = 0;          // used entries; the vectors keep their storage
    std::vector<KeyPosition> at;
    std::vector<Row> rows;
    std::vector<bool> taken;       // the row went to the caller
  };
  ChangeWatch watch_;
  ChangeWatch::Header stamp_{};
  bool stampValid_ = false;
  std::vector<KeyEntry> keyCache_;
  std::size_t keyNext_ = 0;
  Run run_;

  // Declaration order matters: the lock outlives the database, the database its statements.
  LockFd lock_;
  std::unique_ptr<SQLite::Database> db_;
  std::unique_ptr<Stmt> getByKey_, getByNumber_, put_, add_, remove_, count_;
  std::array<std::unique_ptr<Stmt>, kStepCount> stepFull_, stepLight_;
  std::array<std::unique_ptr<Stmt>, kRunQueryCount> stepRun_;
};

}  // namespace

std::unique_ptr<RecordBackend> makeSqliteBackend(const RecordLayout& layout) {
  return std::make_unique<SqliteBackend>(layout);
}

}  // namespace talvorin
