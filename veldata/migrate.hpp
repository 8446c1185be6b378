#pragma once
// Moving an installation's record files between the local SQLite files and a PostgreSQL
// database (the data tool's `migrate`).

#include <cstdint>
#include <functional>
#include <string>

namespace talvorin::veldata {

enum class StoreKind { Sqlite, Postgres };

struct MigrateResult {
  bool ok = false;
  std::int64_t records = 0;  // records moved over all six files
  std::string message;       // what was done, or why nothing was
};

// Moves all six files of the installation in `directory` to `target` (for PostgreSQL, the
// libpq service `service`), all or nothing, and switches \VELDRANE\DATABASE.CFG over. The
// source is never changed. `progress` is told each file moved.
MigrateResult migrateInstallation(const std::string& directory, StoreKind target,
                                  const std::string& service,
                                  const std::function<void(const std::string&)>& progress = {});

}  // namespace talvorin::veldata
