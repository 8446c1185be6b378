// The store factory: which backend holds a data file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/foreign_objects.hpp"
#include "records/record_backend.hpp"

namespace talvorin {

// The backend for a layout's file (SQLite: one database per data file; PostgreSQL when the
// installation's DATABASE.CFG names a service).
std::unique_ptr<RecordBackend> makeRecordBackend(const RecordLayout& layout);

// Ends the connections to database servers that no open file uses (a program that is done with
// its files); the next open connects again.
void endIdleStoreConnections();

// The objects the program did not make in the store that holds the installation's records, with
// where each one is: in each SQLite data file of `readable` (named by its file), or, when
// DATABASE.CFG names a database service, in its schema beside the tables of all of `layouts`
// (named by the service). Nothing when DATABASE.CFG is there but wrong (the files' opening says
// so). Nothing is changed. Throws BackendError when a store cannot be read.
struct PlacedForeignObject {
  std::string where;  // "OBITDATA.DAT", or: database service "funeral"
  ForeignObject object;
};
std::vector<PlacedForeignObject> foreignObjectsOfStore(const std::vector<const RecordLayout*>& layouts,
                                                      const std::vector<const RecordLayout*>& readable);

// Tests put a wrapper around every store made from then on (to hold an open, or to lose the
// connection in the middle of a read); an empty one removes it.
using StoreWrapper = std::function<std::unique_ptr<RecordBackend>(std::unique_ptr<RecordBackend>, const RecordLayout&)>;
void setStoreWrapper(StoreWrapper wrapper);

}  // namespace talvorin
