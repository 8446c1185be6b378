// The store factory: which backend holds a data file.
#pragma once

#include <memory>

#include "records/record_backend.hpp"

namespace talvorin {

// The backend for a layout's file (SQLite: one database per data file; PostgreSQL when the
// installation's DATABASE.CFG names a service).
std::unique_ptr<RecordBackend> makeRecordBackend(const RecordLayout& layout);

}  // namespace talvorin
