#pragma once
// The PostgreSQL store of the record files, for installations with several workstations: one
// database (named by a libpq service) holds one table per data file with the same columns as
// the SQLite files, one index per key in byte order ("C" collation) then record number, and a
// table "talvorin_meta" naming the layout of each table. Shared and exclusive opens hold
// session advisory locks, so a rebuild needs the data to itself exactly as with SQLite.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "records/postgres_connection.hpp"
#include "records/record_backend.hpp"

namespace talvorin {

// The table of a layout: the file name without its extension ("OBITDATA").
std::string postgresTableName(const RecordLayout& layout);

// The files of one service share a connection, which stays when its last file closes (so
// that closing one file and opening another does not connect again) and ends with the process.
std::unique_ptr<RecordBackend> makePostgresBackend(const RecordLayout& layout,
                                                   std::string service,
                                                   pg::Timeouts timeouts = {});

// Ends the connections that no open file uses; the next open connects again.
void endIdlePostgresConnections();

// Puts the table of `staged` (a copy of `layout` under another file name, filled by the data
// tool) in the place of the table of `layout`, in one transaction: the old records go, the
// staged ones take the name with their index and change count. Refused, with nothing changed,
// while any other program has the file open. Throws BackendError.
void replacePostgresTable(const RecordLayout& layout, const RecordLayout& staged, const std::string& service);

// Drops the tables an import of `layout` staged ("OBITDATA_IMPORT_1234") that no program holds
// open: those of imports that were killed before they could drop them. Throws BackendError.
void dropUnusedStagedTables(const RecordLayout& layout, const std::string& service);

// Removes the table of a layout and its layout entry (the data tool, undoing a move that
// failed half way). Throws BackendError.
void dropPostgresTable(const RecordLayout& layout, const std::string& service);

// The table in which a move to the server notes itself (see PostgresTableSet).
inline constexpr const char* kPostgresMovesTable = "talvorin_moves";

// The tables of several data files written in one transaction on a connection of their own,
// for the data tool's move to a server: nobody sees any of them until commit(), and a
// connection that ends before it (the tool killed, the server lost) leaves the database exactly
// as it was. A move names itself with an id, kept in the table "talvorin_moves" from the commit
// until the installation has been switched over, so that a move interrupted in between can be
// told from an installation's own tables. Every call throws BackendError.
class PostgresTableSet {
 public:
  explicit PostgresTableSet(const std::string& service);
  ~PostgresTableSet();  // rolls back unless committed
  PostgresTableSet(const PostgresTableSet&) = delete;
  PostgresTableSet& operator=(const PostgresTableSet&) = delete;

  bool exists(const RecordLayout& layout);
  // Takes the table of a layout for sole use until the transaction ends; false while another
  // program has the file open.
  bool take(const RecordLayout& layout);
  // The empty table of a layout, as a store creates it but for its word index, which finish()
  // makes once the rows are in; an existing table is an error.
  void create(const RecordLayout& layout);
  void finish(const RecordLayout& layout);
  // Removes the table of a layout and its layout entry.
  void drop(const RecordLayout& layout);
  void add(const RecordLayout& layout, std::span<const Row> rows);
  // Adds versions carried from another store to the history of a layout's table, oldest first.
  void addVersions(const RecordLayout& layout, std::span<const HistoryEntry> versions);
  // Every row of the table in key order (record-number order without a key), in batches.
  void scan(const RecordLayout& layout, const std::function<void(const Row&)>& fn);
  // Notes the move `moveId` as under way (recorded with the commit).
  void markMove(std::string_view moveId);
  // True when the move `moveId` was committed and not yet finished.
  bool moveMarked(std::string_view moveId);
  void commit();

 private:
  pg::Connection conn_;
  std::unique_ptr<pg::Transaction> tx_;
  std::string addFor_;  // the table whose insert statement is prepared
};

// Forgets the move `moveId` once the installation has been switched over. Throws BackendError.
void finishPostgresMove(const std::string& service, std::string_view moveId);

}  // namespace talvorin
