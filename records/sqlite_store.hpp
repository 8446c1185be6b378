// The SQLite store of a record file as a class, shared by the files that implement it:
// sqlite_backend.cpp (reads, steps, writes), sqlite_read_ahead.cpp (what is kept between calls)
// and sqlite_schema.cpp (statements, open and create checks).
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/record_backend.hpp"
#include "records/sqlite_change_watch.hpp"
#include "records/sqlite_lock.hpp"
#include "records/sqlite_statement.hpp"

namespace talvorin {
struct ForeignObject;
}

namespace talvorin::sqlite {

// The objects of an open data file that the program did not make (sqlite_foreign_objects.cpp).
std::vector<ForeignObject> foreignObjectsIn(SQLite::Database& db, const RecordLayout& layout);

class SqliteBackend final : public RecordBackend {
 public:
  explicit SqliteBackend(const RecordLayout& layout)
      : layout_(layout), name_(layout.fileName), columns_(recordColumns(layout)),
        keyColumn_(keyColumn(layout)) {
    buildSql();
    buildHistorySql();
  }
  ~SqliteBackend() override { closeQuietly(); }

  void open(OpenMode mode) override;

  void create() override;
  void createForLoad() override;
  // The key indexes, and the word index of a file searched by words.
  void finishLoad() override;

  void close() override { closeQuietly(); }
  bool isOpen() const override { return db_ != nullptr; }

  bool keysValid() override;

  void rebuildKeys() override;

  std::optional<std::int32_t> getByKey(const Value& key, Row& out) override;

  bool getByNumber(std::int32_t n, Row& out) override;

  std::optional<KeyPosition> step(Direction dir, const std::optional<KeyPosition>& from,
                                  Row* out) override;

  bool put(std::int32_t n, const Row& row) override;

  std::int32_t add(const Row& row) override;

  void addAll(std::span<const Row> rows) override;

  bool remove(std::int32_t n) override;
  PutIf putIf(std::int32_t n, const Row& row, const std::function<bool(const Row& now)>& stillAsRead) override;
  PutIf removeIf(std::int32_t n, const std::function<bool(const Row& now)>& stillAsRead) override;
  std::optional<std::vector<std::int32_t>> searchWords(const std::vector<std::string>& words, std::int32_t before,
                                                       std::size_t limit) override;

  std::int32_t count() override;
  std::optional<std::uint64_t> changeCount() override;
  void scan(const std::function<void(std::int32_t number, const Row& row)>& fn) override;

  std::vector<HistoryEntry> history(std::int64_t beforeId, std::size_t limit) override;
  std::optional<HistoryEntry> historyEntry(std::int64_t id) override;
  void addVersions(std::span<const HistoryEntry> versions) override;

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

  std::string describe(const SQLite::Exception& e) const;
  // "the disk holding X.DAT is full (200 KB free): make at least 3 MB free ...": how much room
  // there is and how much a write of the file needs; empty with onlyWhenLow when there is room.
  std::string diskFull(bool onlyWhenLow = false) const;

  void requireOpen() const;

  // The position a cursor query starts from: same-key queries bind (key, record number), the
  // others only the key; a file without a key binds the record number.
  void bindFrom(Stmt& q, std::size_t index, const KeyPosition* from);

  // One cursor query.
  std::optional<KeyPosition> runStep(std::size_t index, const KeyPosition* from, Row* out);

  // --- caches ---------------------------------------------------------------------------
  //
  // Recent GetByKey answers and a run of rows read ahead in key order are kept while the file
  // is unchanged: before each read the wal-index header is compared with the one noted when the
  // cached rows were read (noted before their query ran, so a commit racing with the query
  // only costs a fresh read). Any difference, any header that cannot be read, and every write
  // of our own drops them. Nothing holds a read transaction between calls.

  // True when the caches may be used and filled by this call: they then hold only rows read
  // after the header just read.
  bool cacheUsable();

  void forgetCaches() noexcept;

  void remember(const Value& key, const std::optional<std::int32_t>& number, const Row& row);

  // Key order of two positions (-1, 0, 1); a file without a key orders by record number only.
  int comparePositions(const KeyPosition& a, const KeyPosition& b) const;

  // The answer of a step from `from` out of the run: the index of the row it reads, run_.size
  // when the run shows there is none, nullopt when the run cannot tell.
  std::optional<std::size_t> runLookup(bool forward, const std::optional<KeyPosition>& from) const;

  // A full step that fills the run: the rows from `from` onward in reading order, the first
  // into out. A run that continues the previous one reads further ahead.
  std::optional<KeyPosition> fetchRun(bool forward, const std::optional<KeyPosition>& from, Row* out);

  // Appends up to `limit` rows of one cursor query to the run; true when it delivered all
  // `limit` (more may follow).
  bool runQuery(std::size_t index, const KeyPosition* from, std::size_t limit);

  // --- SQL ------------------------------------------------------------------------------

  void buildSql();

  // The run form of a one-row cursor query: the same rows, as many as the limit parameter says.
  static std::string runSql(const std::string& oneRow);

  std::string createTableSql() const;
  // ", NAME TYPE NOT NULL DEFAULT ..." for each stored column: the records table and the history
  // table declare the layout's columns alike, so an old version always fits back.
  std::string columnDefinitionsSql() const;

  Stmt& statement(std::unique_ptr<Stmt>& slot, const std::string& sql);

  void clearStatements();

  void bindKey(Stmt& q, int index, const Value& key);

  void bindRow(Stmt& q, const Row& row, int first = 1);

  // --- history of changed and deleted records (sqlite_history.cpp) -----------------------

  std::string createHistorySql() const;
  void buildHistorySql();
  bool historyTablePresent();
  // Makes the history table of a file opened for writing where it is missing (a file made
  // before histories were kept); a reader only reads one that exists.
  void prepareHistory(SQLite::Database& db, bool writable);
  // Notes a trigger or view the program did not make in a file opened for writing.
  void noteForeignObjects(SQLite::Database& db, bool readOnly);
  // Keeps record n as it was (`old`) before a write that replaces it with `replacement`, or
  // deletes it (nullptr); inside the caller's transaction. Nothing is kept for a rewrite with
  // the same values.
  void keepVersion(std::int32_t n, const Row& old, const Row* replacement);
  void readHistory(const Stmt& q, HistoryEntry& e) const;
  // Throws the refusal of a write while the file holds a trigger or view the program did not
  // make: such a trigger would run with every write (deleting or changing other records).
  void refuseForeignWrites() const;
  // The writes without their transaction, for the callers that hold one.
  bool putRow(std::int32_t n, const Row& row);
  bool removeRow(std::int32_t n);

  static void readValue(const Stmt& q, int i, ColumnKind kind, Value& v);

  void readRow(const Stmt& q, int first, Row& out) const;

  // --- open / create --------------------------------------------------------------------

  void openChecked(OpenMode mode, int attempt = 0);

  void checkLayout(SQLite::Database& db) const;
  // The journal mode of an opened file, and the watch of its changes where it has WAL.
  void startJournal(SQLite::Database& db, bool readOnly, bool immutable);

  void createChecked(bool withKeys);

  void closeQuietly() noexcept;

  // Makes the word index when it is missing or not as this layout makes it; false when the
  // layout has no texts to index.
  bool ensureWordIndex();
  PutIf readChecked(std::int32_t n, const std::function<bool(const Row& now)>& stillAsRead);

  const RecordLayout& layout_;
  std::string name_;
  std::vector<Column> columns_;
  std::optional<std::size_t> keyColumn_;
  OpenMode mode_ = OpenMode::Shared;

  std::string keepSql_, historySql_, historyEntrySql_, pruneSql_;
  bool historyReady_ = false;  // the history table exists and this connection may write it
  bool pruned_ = false;        // the old versions were dropped since the file was opened
  std::string foreignObject_;  // a trigger or view the program did not make, in words; the file is then read only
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
  std::unique_ptr<Stmt> keep_, history_, historyEntry_, prune_;
};

}  // namespace talvorin::sqlite
