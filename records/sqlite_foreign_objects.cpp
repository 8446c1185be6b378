// The objects of a SQLite data file that the program did not make.

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

#include "base/paths.hpp"
#include "records/foreign_objects.hpp"
#include "records/record_backend.hpp"

namespace talvorin {

std::vector<ForeignObject> foreignSqliteObjects(const RecordLayout& layout) {
  std::vector<ForeignObject> found;
  try {
    // Opened for writing as the program opens it, so that closing it leaves no journal files
    // behind, but held to reading.
    SQLite::Database db(hostPath(layout.dosPath), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA query_only = 1");
    SQLite::Statement q(db, "SELECT type, name, tbl_name FROM sqlite_master ORDER BY type, name");
    while (q.executeStep()) {
      const std::string type = q.getColumn(0).getString();
      const std::string name = q.getColumn(1).getString();
      const std::string table = q.getColumn(2).getString();
      // SQLite's own objects (sqlite_sequence, the automatic indexes of primary keys).
      if (name.starts_with("sqlite_")) continue;
      if (type == "table" && (name == "records" || name == "meta")) continue;
      if (type == "index") {
        // An index of a planted table goes with that table.
        if (table != "records" && table != "meta") continue;
        if (table == "records" && layout.hasKey() && name == layout.keyName) continue;
      }
      found.push_back({type, name, type == "trigger" || type == "index" ? table : std::string()});
    }
  } catch (const SQLite::Exception& e) {
    throw BackendError(FileError::Other, std::string(layout.fileName) + " cannot be read: " + e.what());
  }
  return found;
}

}  // namespace talvorin
