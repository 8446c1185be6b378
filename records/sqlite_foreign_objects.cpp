// The objects of a SQLite data file that the program did not make.

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

#include "base/paths.hpp"
#include "records/foreign_objects.hpp"
#include "records/record_backend.hpp"
#include "records/sqlite_store.hpp"
#include "records/sqlite_word_index.hpp"

namespace talvorin {
namespace {

// The objects of the word index: its table and triggers (each checked to be as made), and the
// shadow tables the full-text table keeps its data in.
bool isWordIndexPart(const std::vector<sqlite::WordIndexObject>& index, const std::string& type, const std::string& name) {
  for (const sqlite::WordIndexObject& o : index) {
    if (o.type == type && o.name == name) return true;
  }
  if (type != "table") return false;
  for (const char* shadow : {"_data", "_idx", "_docsize", "_config"}) {
    if (name == std::string(sqlite::kWordIndexTable) + shadow) return true;
  }
  return false;
}

}  // namespace

namespace sqlite {

std::vector<ForeignObject> foreignObjectsIn(SQLite::Database& db, const RecordLayout& layout) {
  std::vector<ForeignObject> found;
  // The word index the records program makes is the program's own when it is exactly as made
  // (its shadow tables then go with it).
  const std::vector<sqlite::WordIndexObject> wordIndex = sqlite::wordIndexObjects(layout);
  bool ownWordIndex = !wordIndex.empty();
  {
    SQLite::Statement own(db, "SELECT sql FROM sqlite_master WHERE type = ?1 AND name = ?2");
    for (const sqlite::WordIndexObject& o : wordIndex) {
      own.reset();
      own.bind(1, o.type);
      own.bind(2, o.name);
      if (!own.executeStep() || own.getColumn(0).isNull() || own.getColumn(0).getString() != o.sql) ownWordIndex = false;
    }
  }
  SQLite::Statement q(db, "SELECT type, name, tbl_name FROM sqlite_master ORDER BY type, name");
  while (q.executeStep()) {
    const std::string type = q.getColumn(0).getString();
    const std::string name = q.getColumn(1).getString();
    const std::string table = q.getColumn(2).getString();
    if (ownWordIndex && isWordIndexPart(wordIndex, type, name)) continue;
    // SQLite's own objects (sqlite_sequence, the automatic indexes of primary keys).
    if (name.starts_with("sqlite_")) continue;
    if (type == "table" && (name == "records" || name == "meta" || name == "history")) continue;
    if (type == "index") {
      // An index of a planted table goes with that table.
      if (table != "records" && table != "meta") continue;
      if (table == "records" && layout.hasKey() && name == layout.keyName) continue;
    }
    found.push_back({type, name, type == "trigger" || type == "index" ? table : std::string()});
  }
  return found;
}

}  // namespace sqlite

std::vector<ForeignObject> foreignSqliteObjects(const RecordLayout& layout) {
  try {
    // Opened for writing as the program opens it, so that closing it leaves no journal files
    // behind, but held to reading.
    SQLite::Database db(hostPath(layout.dosPath), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA query_only = 1");
    return sqlite::foreignObjectsIn(db, layout);
  } catch (const SQLite::Exception& e) {
    throw BackendError(FileError::Other, std::string(layout.fileName) + " cannot be read: " + e.what());
  }
}

}  // namespace talvorin
