#pragma once
// Objects in a store that the program did not make: tables, views, triggers and rules another
// program planted beside the records (a trigger runs whenever the program writes the file),
// for the data tool's check.

#include <string>
#include <vector>

#include "records/record_layout.hpp"

namespace talvorin {

struct ForeignObject {
  std::string kind;   // "table", "view", "trigger", "rule", "index"
  std::string name;   // as the store spells it (UTF-8, may hold anything)
  std::string on;     // the table a trigger, rule or index belongs to; empty otherwise
  // A table one of our own runs (an import, a move) left behind when it was interrupted.
  bool leftover = false;
};

// The objects in the SQLite data file of `layout` (below the drive root) that are not ours.
// Ours are the tables "records" and "meta", the key's index, the word index of searches (its
// table and triggers exactly as the records program makes them, and their shadow tables) and
// SQLite's own bookkeeping.
// Nothing is written to the file. Throws BackendError when it cannot be read.
std::vector<ForeignObject> foreignSqliteObjects(const RecordLayout& layout);

// The objects in the current schema of the libpq service's database that are not ours. Ours
// are the tables of `layouts` with their key indexes, sequences and change triggers, and the
// layout table "talvorin_meta"; a table named after one of ours and "_" is a leftover of an
// interrupted run. Nothing is changed. Throws BackendError when the server cannot be asked.
std::vector<ForeignObject> foreignPostgresObjects(const std::string& service,
                                                  const std::vector<const RecordLayout*>& layouts);

}  // namespace talvorin
