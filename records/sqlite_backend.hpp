#pragma once
// The SQLite store of a record file: one database per data file, table "records" with one
// typed column per field, one index per key, a "meta" table naming the layout.

#include <memory>
#include <string>

#include "records/record_backend.hpp"

namespace talvorin {

std::unique_ptr<RecordBackend> makeSqliteBackend(const RecordLayout& layout);

// Copies the earlier versions kept in the data file `fromHost` into the history of `intoHost`
// (a whole-file import's staged file, which then replaces it), oldest first. Their record
// numbers named the replaced records, which the import numbered anew: they are kept as of no
// record, so that a restore adds them again instead of overwriting another record. Neither
// file may be open elsewhere. Does nothing where either file keeps no history. Throws
// BackendError.
void carrySqliteHistory(const std::string& fromHost, const std::string& intoHost);

}  // namespace talvorin
