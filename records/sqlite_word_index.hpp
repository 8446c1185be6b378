#pragma once
// The word index of a SQLite data file: a full-text table over the record's text columns kept
// current by three triggers on the records table, so that every program's write updates it.
// The records program makes it on its first search; the check of foreign objects knows it by
// the very statements that make it.

#include <string>
#include <vector>

#include "records/record_layout.hpp"

namespace talvorin::sqlite {

inline constexpr const char* kWordIndexTable = "search_words";

struct WordIndexObject {
  std::string type;  // "table" or "trigger"
  std::string name;
  std::string sql;   // as sqlite_master keeps it
};

// The index table and its triggers for a layout, in the order they are made; empty when the
// layout has no text column.
std::vector<WordIndexObject> wordIndexObjects(const RecordLayout& layout);

}  // namespace talvorin::sqlite
