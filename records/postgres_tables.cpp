// Operations on whole tables of the PostgreSQL store, made by the data tool on connections of
// their own: an import's swap of a staged table, the clean-up of staged tables, and a move's
// set of tables written in one transaction.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "records/postgres_backend.hpp"
#include "records/postgres_history.hpp"
#include "records/postgres_schema.hpp"
#include "records/postgres_word_index.hpp"
#include "records/postgres_session.hpp"

namespace talvorin {

using pg::kChangeChannel;
using pg::kCreateMetaSql;
using pg::kLockClass;
using pg::localWrites;
using pg::lockKey;
using pg::quoteLiteral;
using pg::tableExists;

namespace {

// The earlier versions of the replaced records stay beside the imported ones (the staged
// table's own history, empty, goes). Their record numbers named the old records, which the
// import numbered anew: they are kept as of no record, so that a restore adds them again
// instead of overwriting whichever imported record took the number.
void keepHistoryThroughImport(pg::Connection& conn, const std::string& table, const std::string& staged) {
  conn.exec("DROP TABLE IF EXISTS " + pg::quoteIdent(pg::historyTableName(staged)));
  if (!tableExists(conn, pg::historyTableName(table))) return;
  conn.exec("UPDATE " + pg::quoteIdent(pg::historyTableName(table)) +
            " SET \"HistoryRecord\" = 0 WHERE \"HistoryRecord\" <> 0");
}

// Drops a table with its history.
void dropWithHistory(pg::Connection& conn, const std::string& table) {
  conn.exec("DROP TABLE IF EXISTS " + pg::quoteIdent(table));
  conn.exec("DROP TABLE IF EXISTS " + pg::quoteIdent(pg::historyTableName(table)));
}

}  // namespace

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
  const pg::Result locked = conn.exec("SELECT pg_try_advisory_xact_lock($1, $2)", lockKeys);
  if (locked.rows() != 1 || locked.bytes(0, 0) != std::string_view("\1", 1)) {
    throw BackendError(FileError::Other, std::string(layout.fileName) + " is in use by another program");
  }
  const std::string q = pg::quoteIdent(table);
  conn.exec("DROP TABLE IF EXISTS " + q);
  keepHistoryThroughImport(conn, table, from);
  conn.exec("ALTER TABLE " + pg::quoteIdent(from) + " RENAME TO " + q);
  conn.exec("ALTER INDEX " + pg::quoteIdent(from + "_pkey") + " RENAME TO " + pg::quoteIdent(table + "_pkey"));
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
  conn.exec(std::string("SELECT pg_notify('") + kChangeChannel + "', " + quoteLiteral(table) + ")");
  pg::Params old;
  old.text(table);
  conn.exec("DELETE FROM talvorin_meta WHERE file = $1", old);
  conn.exec("UPDATE talvorin_meta SET file = $1 WHERE file = $2", names);
  tx.commit();
}

void dropUnusedStagedTables(const RecordLayout& layout, const std::string& service) {
  pg::Connection conn(service);
  conn.connect();
  pg::Params pattern;
  pattern.text(postgresTableName(layout) + "\\_IMPORT\\_%");
  const pg::Result staged = conn.exec(
      "SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema() AND tablename LIKE $1", pattern);
  for (int i = 0; i < staged.rows(); ++i) {
    const std::string table(staged.bytes(i, 0));
    // A staged table's history goes with it, under the staged table's lock.
    if (table.ends_with("_history")) continue;
    pg::Transaction tx(conn);
    // An import writing its staged table holds it open; one whose lock is free has ended.
    pg::Params keys;
    keys.int4(kLockClass);
    keys.int4(lockKey(table));
    const pg::Result free = conn.exec("SELECT pg_try_advisory_xact_lock($1, $2)", keys);
    if (free.rows() != 1 || free.bytes(0, 0) != std::string_view("\1", 1)) continue;
    dropWithHistory(conn, table);
    pg::Params name;
    name.text(table);
    conn.exec(kCreateMetaSql);
    conn.exec("DELETE FROM talvorin_meta WHERE file = $1", name);
    tx.commit();
  }
}

void dropPostgresTable(const RecordLayout& layout, const std::string& service) {
  pg::Connection conn(service);
  conn.connect();
  pg::Transaction tx(conn);
  const std::string table = postgresTableName(layout);
  dropWithHistory(conn, table);
  pg::Params p;
  p.text(table);
  conn.exec(kCreateMetaSql);
  conn.exec("DELETE FROM talvorin_meta WHERE file = $1", p);
  tx.commit();
}

namespace {

constexpr const char* kCreateMovesSql =
    "CREATE TABLE IF NOT EXISTS talvorin_moves (id text PRIMARY KEY, started timestamptz NOT NULL DEFAULT now())";
// Rows read per round trip when a whole table is read through a cursor.
constexpr int kScanBatch = 1000;

}  // namespace

PostgresTableSet::PostgresTableSet(const std::string& service) : conn_(service) {
  conn_.connect();
  tx_ = std::make_unique<pg::Transaction>(conn_);
}

PostgresTableSet::~PostgresTableSet() {
  try {
    tx_.reset();
  } catch (...) {
    // The connection ends below, and with it the transaction.
  }
  conn_.disconnect();
}

bool PostgresTableSet::exists(const RecordLayout& layout) { return tableExists(conn_, postgresTableName(layout)); }

bool PostgresTableSet::take(const RecordLayout& layout) {
  pg::Params p;
  p.int4(kLockClass);
  p.int4(lockKey(postgresTableName(layout)));
  const pg::Result r = conn_.exec("SELECT pg_try_advisory_xact_lock($1, $2)", p);
  return r.rows() == 1 && r.bytes(0, 0) == std::string_view("\1", 1);
}

void PostgresTableSet::create(const RecordLayout& layout) { pg::createTable(conn_, layout, false); }

void PostgresTableSet::finish(const RecordLayout& layout) { pg::createWordIndex(conn_, layout); }

void PostgresTableSet::drop(const RecordLayout& layout) {
  const std::string table = postgresTableName(layout);
  dropWithHistory(conn_, table);
  conn_.exec(kCreateMetaSql);
  pg::Params p;
  p.text(table);
  conn_.exec("DELETE FROM talvorin_meta WHERE file = $1", p);
}

void PostgresTableSet::add(const RecordLayout& layout, std::span<const Row> rows) {
  const std::vector<Column> columns = recordColumns(layout);
  const std::string table = postgresTableName(layout);
  std::vector<unsigned> types;
  if (addFor_ != table) {
    std::string cols, placeholders;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      cols += (i ? ", " : "") + pg::quoteIdent(columns[i].name);
      placeholders += (i ? ", $" : "$") + std::to_string(i + 1);
      types.push_back(columns[i].kind == ColumnKind::Integer ? pg::kInt8
                      : columns[i].kind == ColumnKind::Text  ? pg::kText
                                                             : pg::kBytea);
    }
    if (!addFor_.empty()) conn_.exec("DEALLOCATE talvorin_bulk_add");
    conn_.prepare("talvorin_bulk_add",
                  "INSERT INTO " + pg::quoteIdent(table) + " (" + cols + ") VALUES (" + placeholders + ")", types);
    addFor_ = table;
  }
  pg::Params p;
  for (const Row& row : rows) {
    p.clear();
    pg::bindRow(p, columns, row);
    conn_.execPrepared("talvorin_bulk_add", p);
  }
}

void PostgresTableSet::addVersions(const RecordLayout& layout, std::span<const HistoryEntry> versions) {
  const std::vector<Column> columns = recordColumns(layout);
  std::string cols, placeholders;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    cols += ", " + pg::quoteIdent(columns[i].name);
    placeholders += ", $" + std::to_string(i + 7);
  }
  const std::string sql = "INSERT INTO " + pg::quoteIdent(pg::historyTableName(postgresTableName(layout))) +
                          " (\"HistoryRecord\", \"HistoryDeleted\", \"HistoryAt\", \"HistoryProgram\", "
                          "\"HistoryWorkstation\", \"HistoryFields\"" +
                          cols + ") VALUES ($1, $2, $3, $4, $5, $6" + placeholders + ")";
  pg::Params p;
  for (const HistoryEntry& e : versions) {
    p.clear();
    p.int4(e.recordNumber);
    p.int4(e.deleted ? 1 : 0);
    p.int8(e.changedAt);
    p.text(e.program);
    p.text(e.workstation);
    p.text(e.fields);
    pg::bindRow(p, columns, e.row);
    conn_.exec(sql, p);
  }
}

void PostgresTableSet::scan(const RecordLayout& layout, const std::function<void(const Row&)>& fn) {
  const std::vector<Column> columns = recordColumns(layout);
  const std::optional<std::size_t> key = keyColumn(layout);
  std::string cols;
  for (std::size_t i = 0; i < columns.size(); ++i) cols += (i ? ", " : "") + pg::quoteIdent(columns[i].name);
  const std::string rn = pg::quoteIdent("RecordNumber");
  conn_.exec("DECLARE talvorin_scan NO SCROLL CURSOR FOR SELECT " + cols + " FROM " +
             pg::quoteIdent(postgresTableName(layout)) + " ORDER BY " +
             (key ? pg::quoteIdent(columns[*key].name) + ", " : std::string()) + rn);
  Row row(columns.size());
  for (;;) {
    const pg::Result r = conn_.exec("FETCH FORWARD " + std::to_string(kScanBatch) + " FROM talvorin_scan", pg::Params{});
    for (int i = 0; i < r.rows(); ++i) {
      for (std::size_t c = 0; c < columns.size(); ++c) {
        Value& v = row[c];
        if (columns[c].kind == ColumnKind::Integer) {
          v.integer = r.integer(i, static_cast<int>(c));
          v.bytes.clear();
        } else {
          v.integer = 0;
          v.bytes.assign(r.bytes(i, static_cast<int>(c)));
        }
      }
      fn(row);
    }
    if (r.rows() < kScanBatch) break;
  }
  conn_.exec("CLOSE talvorin_scan");
}

void PostgresTableSet::markMove(std::string_view moveId) {
  conn_.exec(kCreateMovesSql);
  pg::Params p;
  p.text(moveId);
  conn_.exec("INSERT INTO talvorin_moves (id) VALUES ($1) ON CONFLICT (id) DO NOTHING", p);
}

bool PostgresTableSet::moveMarked(std::string_view moveId) {
  conn_.exec(kCreateMovesSql);
  pg::Params p;
  p.text(moveId);
  return conn_.exec("SELECT 1 FROM talvorin_moves WHERE id = $1", p).rows() == 1;
}

void PostgresTableSet::commit() {
  tx_->commit();
  tx_.reset();
}

void finishPostgresMove(const std::string& service, std::string_view moveId) {
  pg::Connection conn(service);
  conn.connect();
  conn.exec(kCreateMovesSql);
  pg::Params p;
  p.text(moveId);
  conn.exec("DELETE FROM talvorin_moves WHERE id = $1", p);
}

}  // namespace talvorin
