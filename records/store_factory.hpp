// The store factory: which backend holds a data file.
#pragma once

#include <functional>
#include <memory>

#include "records/record_backend.hpp"

namespace talvorin {

// The backend for a layout's file (SQLite: one database per data file; PostgreSQL when the
// installation's DATABASE.CFG names a service).
std::unique_ptr<RecordBackend> makeRecordBackend(const RecordLayout& layout);

// Ends the connections to database servers that no open file uses (a program that is done with
// its files); the next open connects again.
void endIdleStoreConnections();

// Tests put a wrapper around every store made from then on (to hold an open, or to lose the
// connection in the middle of a read); an empty one removes it.
using StoreWrapper = std::function<std::unique_ptr<RecordBackend>(std::unique_ptr<RecordBackend>, const RecordLayout&)>;
void setStoreWrapper(StoreWrapper wrapper);

}  // namespace talvorin
