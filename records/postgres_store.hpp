// The PostgreSQL store of a record file as a class, shared by the files that implement it:
// postgres_backend.cpp (reads and writes, each write with its history), postgres_read_ahead.cpp
// (the rows fetched ahead in key order and when they still answer), postgres_statements.cpp (the
// statements of a table, prepared once per connection) and
// postgres_open.cpp (open, create and close: the table's checks, the advisory lock, the
// reconnect before each operation).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/postgres_backend.hpp"
#include "records/postgres_history.hpp"
#include "records/postgres_session.hpp"
#include "records/record_backend.hpp"

namespace talvorin::pg {

class PostgresBackend final : public RecordBackend {
 public:
  PostgresBackend(const RecordLayout& layout, std::string service, Timeouts timeouts);
  ~PostgresBackend() override { close(); }

  std::optional<std::uint64_t> changeCount() override;

  void open(OpenMode mode) override;
  void create() override { createWith(true); }
  // A bulk load keeps no word index up row by row: finishLoad makes it once the rows are in.
  void createForLoad() override { createWith(false); }
  void finishLoad() override;
  void close() override;
  bool isOpen() const override { return open_; }

  bool keysValid() override;
  void rebuildKeys() override;

  std::optional<std::vector<std::int32_t>> searchWords(const std::vector<std::string>& words, std::int32_t before,
                                                       std::size_t limit) override;
  std::optional<std::int32_t> getByKey(const Value& key, Row& out) override;
  bool getByNumber(std::int32_t n, Row& out) override;
  std::optional<KeyPosition> step(Direction dir, const std::optional<KeyPosition>& from, Row* out) override;

  bool put(std::int32_t n, const Row& row) override;
  PutIf putIf(std::int32_t n, const Row& row, const std::function<bool(const Row& now)>& stillAsRead) override;
  PutIf removeIf(std::int32_t n, const std::function<bool(const Row& now)>& stillAsRead) override;
  std::int32_t add(const Row& row) override;
  void addAll(std::span<const Row> rows) override;
  bool remove(std::int32_t n) override;
  std::int32_t count() override;

  std::vector<HistoryEntry> history(std::int64_t beforeId, std::size_t limit) override;
  std::optional<HistoryEntry> historyEntry(std::int64_t id) override;

 private:
  using Clock = std::chrono::steady_clock;

  // Rows fetched ahead answer the steps that follow for at most this long, even if an
  // announcement were lost on the way.
  static constexpr auto kFetchLife = std::chrono::milliseconds(1000);
  // Rows fetched by one step in key order: a picker page and its look-ahead in one round trip.
  static constexpr int kFetchAhead = 32;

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

  // --- open and close (postgres_open.cpp) -----------------------------------------------
  void createWith(bool wordIndex);
  template <class Work>
  void onConnection(Work&& work);
  void checkTable();
  void lockOnServer(bool exclusive);
  void acquire();
  void release();
  void prepareHistory();
  void ready();

  // --- writes (postgres_backend.cpp) ----------------------------------------------------
  void refuseForeignWrites() const;
  History::Run runner();
  bool readLocked(std::int32_t n, Row& now);
  PutIf readChecked(std::int32_t n, const std::function<bool(const Row& now)>& stillAsRead, Row& now);
  bool putRow(std::int32_t n, const Row& row, const Row* locked = nullptr);
  bool removeRow(std::int32_t n, const Row* locked = nullptr);
  void noteWrite();

  // --- read-ahead (postgres_read_ahead.cpp) ---------------------------------------------
  void takeAnnouncements();
  bool reaches(Direction dir, const KeyPosition& at, const std::optional<KeyPosition>& from) const;
  const Fetched* usableFetch(Direction dir, const std::optional<KeyPosition>& from) const;
  void fetch(Direction dir, const std::optional<KeyPosition>& from);
  std::optional<KeyPosition> deliver(const FetchedRow& row, Row* out) const;

  // --- statements (postgres_statements.cpp) ---------------------------------------------
  Result run(const char* name, const std::string& sql, const Params& params);
  void forgetStatements();
  void bindRow(Params& p, const Row& row) const { pg::bindRow(p, columns_, row); }
  void readRow(const Result& r, int row, int firstCol, Row& out) const { pg::readRow(r, row, firstCol, columns_, out); }

  const RecordLayout& layout_;
  std::string table_;
  std::vector<Column> columns_;
  std::optional<std::size_t> key_;
  std::shared_ptr<Session> session_;
  Connection& conn_;
  std::string statementPrefix_;
  std::uint64_t seenChanges_ = 0;
  OpenMode mode_ = OpenMode::Shared;
  bool open_ = false;
  std::unique_ptr<Fetched> fetched_;
  std::uint64_t prepared_ = 0;
  std::vector<std::string> preparedNames_;
  History history_;
  bool hasHistory_ = false;  // the table has its history table
  std::string foreignObject_;  // what another program added to the table, found at open

  std::string indexName_, indexDef_, triggerName_;
  std::string forwardSql_, backwardSql_, firstSql_, lastSql_, byKeySql_, byNumberSql_, countSql_;
  std::string putSql_, addSql_, removeSql_;
};

}  // namespace talvorin::pg
