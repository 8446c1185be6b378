#pragma once
// Moving an installation's record files between the local SQLite files and a PostgreSQL
// database (the data tool's `migrate`).

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "veldata/store_move.hpp"

namespace talvorin::veldata {

struct MigrateResult {
  bool ok = false;
  std::int64_t records = 0;  // records moved over all six files
  std::string message;       // what was done, or why nothing was
  std::string note;          // what else was done on the way (files set aside)
};

// Moves all six files of the installation in `directory` to `target` (for PostgreSQL, the
// libpq service `service`), all or nothing, and switches \VELDRANE\DATABASE.CFG over. The
// source is never changed. `progress` is told each file moved. To a server the six tables are
// made and filled in one transaction; to local files they are written under staged names and
// renamed into place only when all six check out. Until DATABASE.CFG has been switched the
// source stays the installation, whenever the move stops; a move interrupted before (the tool
// killed, the machine stopped) is cleared by the next one, which then moves the files anew.
MigrateResult migrateInstallation(const std::string& directory, StoreKind target,
                                  const std::string& service,
                                  const std::function<void(const std::string&)>& progress = {});

// Makes the installation in `directory` (made first, as `init` makes one, when there is none)
// use the database server of libpq service `service`, which must hold all six tables already
// (filled by `migrate --to postgresql` on the workstation that had the records): each table is
// opened and counted, and only then is \VELDRANE\DATABASE.CFG written. The local files are left
// as they were; the message says how many records they hold and that they are no longer read.
MigrateResult joinServer(const std::string& directory, const std::string& service, std::ostream& log);

// Called at each step of a move with its name ("journal written", "file copied", "tables
// committed", "file renamed", "switched"), so tests can stop the process at every one of them.
void setMoveObserver(std::function<void(std::string_view step)> observer);

}  // namespace talvorin::veldata
