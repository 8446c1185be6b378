#pragma once
// The SQLite store of a record file: one database per data file, table "records" with one
// typed column per field, one index per key, a "meta" table naming the layout.

#include <memory>

#include "records/record_backend.hpp"

namespace talvorin {

std::unique_ptr<RecordBackend> makeSqliteBackend(const RecordLayout& layout);

}  // namespace talvorin
