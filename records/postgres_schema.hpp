// The tables of the PostgreSQL store on the server: how a data file's table, its key index,
// its change announcement and its layout entry are made and named, and the advisory locks that
// mark a table as open. Shared by the store's files, the whole-table operations and the moves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/postgres_connection.hpp"
#include "records/record_backend.hpp"

namespace talvorin::pg {

// The layout of every table: which data file it holds, of which layout and version.
inline constexpr const char* kCreateMetaSql =
    "CREATE TABLE IF NOT EXISTS talvorin_meta (file text PRIMARY KEY, prefix text NOT NULL, "
    "version integer NOT NULL)";
// Every change to a table, whoever makes it (this program, the data-entry program, psql),
// is announced on one channel with the table's name, so that the workstations drop the rows
// they fetched ahead from it.
inline constexpr const char* kChangeChannel = "talvorin_changes";

// First key of our advisory locks ("TALV"); the second is a hash of the table name.
inline constexpr std::int32_t kLockClass = 0x54414C56;
std::int32_t lockKey(const std::string& table);

// A text as an SQL string literal, for the few statements that take no parameters.
std::string quoteLiteral(std::string_view text);

// The key index of a layout's table, and the statement that makes it.
std::string indexName(const RecordLayout& layout);
std::string createIndexSql(const RecordLayout& layout);

// The trigger that announces every change to `table` on kChangeChannel.
void createNotice(Connection& conn, const std::string& table);

// An SQL condition true for exactly the change trigger createNotice makes, for a row `t` of
// pg_trigger on the table `c` of pg_class: its name, its firing (after each statement of every
// kind, unconditionally) and its function as made. A trigger of that name doing anything else
// is another program's.
std::string ownChangeTriggerSql();

// What another program added to `table` or its history table that would run with, or stand in
// the way of, the program's writes: a trigger (other than the change trigger exactly as made),
// a rule, a row security policy or a view reading the table; described for a message ("a
// trigger \"audit\" on \"OBITDATA\""), or "" when there is none.
std::string foreignObjectOn(Connection& conn, const std::string& table);

bool tableExists(Connection& conn, const std::string& table);

// Creates the empty table of a layout with its key index, its change announcement, its history
// table and its layout entry, inside the caller's transaction; an existing table is an error,
// never replaced.
// Without `wordIndex`, the word index is left for the caller to make once a bulk load is in.
void createTable(Connection& conn, const RecordLayout& layout, bool wordIndex = true);

// The table beside a record table that keeps the records as they were before each change or
// deletion ("OBITDATA_history"): the change's id, record number, kind, time and author, then
// the record's own columns.
std::string historyTableName(const std::string& table);
// Makes the history table of `table` where it is missing (tables made before histories were
// kept get theirs when first opened for writing).
void createHistoryTable(Connection& conn, const std::string& table, const std::vector<Column>& columns);

}  // namespace talvorin::pg
