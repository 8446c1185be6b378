#pragma once
// The PostgreSQL store of the record files, for installations with several workstations: one
// database (named by a libpq service) holds one table per data file with the same columns as
// the SQLite files, one index per key in byte order ("C" collation) then record number, and a
// table "talvorin_meta" naming the layout of each table. Shared and exclusive opens hold
// session advisory locks, so a rebuild needs the data to itself exactly as with SQLite.

#include <memory>
#include <string>

#include "records/postgres_connection.hpp"
#include "records/record_backend.hpp"

namespace talvorin {

// The table of a layout: the file name without its extension ("OBITDATA").
std::string postgresTableName(const RecordLayout& layout);

std::unique_ptr<RecordBackend> makePostgresBackend(const RecordLayout& layout,
                                                   std::string service,
                                                   pg::Timeouts timeouts = {});

// Puts the table of `staged` (a copy of `layout` under another file name, filled by the data
// tool) in the place of the table of `layout`, in one transaction: the old records go, the
// staged ones take the name with their index and change count. Refused, with nothing changed,
// while any other program has the file open. Throws BackendError.
void replacePostgresTable(const RecordLayout& layout, const RecordLayout& staged, const std::string& service);

// Removes the table of a layout and its layout entry (the data tool, undoing a move that
// failed half way). Throws BackendError.
void dropPostgresTable(const RecordLayout& layout, const std::string& service);

}  // namespace talvorin
