// The local store of the people's photos: a SQLite database of its own in the data folder, made
// on the first photo, so the six record files stay exactly as they are.

#include <sqlite3.h>
#include <sys/stat.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>
#include <string>

#include "records/photo_store.hpp"
#include "records/sqlite_statement.hpp"

namespace talvorin {

namespace {

constexpr const char* kCreateSql =
    "CREATE TABLE IF NOT EXISTS photos (name TEXT PRIMARY KEY, image BLOB NOT NULL, source TEXT NOT NULL, "
    "added_at INTEGER NOT NULL)";

class SqlitePhotoStore final : public PhotoStore {
 public:
  explicit SqlitePhotoStore(std::string path) : path_(std::move(path)) {}

  std::string describe() const override { return "PHOTOS.DB"; }

  bool exists() override {
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0;
  }

  std::optional<PhotoEntry> get(std::string_view name) override {
    return guarded([&]() -> std::optional<PhotoEntry> {
      if (!openForReading()) return std::nullopt;
      SQLite::Statement q(*db_, "SELECT name, image, source, added_at FROM photos WHERE name = ?1");
      q.bind(1, std::string(name));
      if (!q.executeStep()) return std::nullopt;
      return entryOf(q);
    });
  }

  void put(const PhotoEntry& entry) override {
    guarded([&] {
      openForWriting();
      SQLite::Transaction tx(*db_);
      insert(entry);
      tx.commit();
    });
  }

  bool remove(std::string_view name) override {
    return guarded([&] {
      if (!openForReading()) return false;
      openForWriting();
      SQLite::Statement q(*db_, "DELETE FROM photos WHERE name = ?1");
      q.bind(1, std::string(name));
      return q.exec() > 0;
    });
  }

  std::vector<std::string> names() override {
    std::vector<std::string> out;
    guarded([&] {
      if (!openForReading()) return;
      SQLite::Statement q(*db_, "SELECT name FROM photos ORDER BY CAST(name AS BLOB)");
      while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    });
    return out;
  }

  void scan(const std::function<void(const PhotoEntry&)>& fn) override {
    guarded([&] {
      if (!openForReading()) return;
      SQLite::Statement q(*db_, "SELECT name, image, source, added_at FROM photos ORDER BY CAST(name AS BLOB)");
      while (q.executeStep()) fn(entryOf(q));
    });
  }

  void replaceAll(const PhotoFill& fill) override {
    guarded([&] {
      openForWriting();
      SQLite::Transaction tx(*db_);
      db_->exec("DELETE FROM photos");
      fill([&](const PhotoEntry& e) { insert(e); });
      tx.commit();
    });
  }

 private:
  template <class Fn>
  auto guarded(Fn&& fn) -> decltype(fn()) {
    try {
      return fn();
    } catch (const SQLite::Exception& e) {
      db_.reset();
      const int code = e.getErrorCode();
      if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
        throw BackendError(FileError::Other, describe() + " is not a database file of photos");
      }
      if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        throw BackendError(FileError::Other, describe() + " is being written by another program; try again");
      }
      throw BackendError(FileError::Other, describe() + ": " + e.what());
    }
  }

  // Opens the file, for reading only (an export reads a folder nobody may write), when there
  // is one; false when there is none (no photos yet).
  bool openForReading() {
    if (db_) return true;
    if (!exists()) return false;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      throw BackendError(FileError::Other, describe() + " is not a plain file");
    }
    open(SQLite::OPEN_READONLY);
    // A file another program made without the table is not ours to fill.
    SQLite::Statement q(*db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'photos'");
    if (!q.executeStep()) throw BackendError(FileError::Other, describe() + " holds no table of photos");
    return true;
  }

  void openForWriting() {
    if (db_ && writable_) return;
    db_.reset();
    if (exists()) {
      openForReading();
      db_.reset();
      open(SQLite::OPEN_READWRITE);
      writable_ = true;
      return;
    }
    open(SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    writable_ = true;
    db_->exec(kCreateSql);
  }

  void open(int flags) {
    writable_ = false;
    db_ = std::make_unique<SQLite::Database>(path_, flags | SQLite::OPEN_NOMUTEX, sqlite::kBusyTimeoutMs);
  }

  void insert(const PhotoEntry& e) {
    SQLite::Statement q(*db_,
                        "INSERT OR REPLACE INTO photos (name, image, source, added_at) VALUES (?1, ?2, ?3, ?4)");
    q.bind(1, e.name);
    q.bind(2, e.image.data(), static_cast<int>(e.image.size()));
    q.bind(3, e.source);
    q.bind(4, static_cast<std::int64_t>(e.addedAt));
    q.exec();
  }

  static PhotoEntry entryOf(SQLite::Statement& q) {
    PhotoEntry e;
    e.name = q.getColumn(0).getString();
    const SQLite::Column image = q.getColumn(1);
    e.image.assign(static_cast<const char*>(image.getBlob()), static_cast<std::size_t>(image.getBytes()));
    e.source = q.getColumn(2).getString();
    e.addedAt = q.getColumn(3).getInt64();
    return e;
  }

  std::string path_;
  std::unique_ptr<SQLite::Database> db_;
  bool writable_ = false;
};

}  // namespace

std::unique_ptr<PhotoStore> makeSqlitePhotoStore(const std::string& hostPath) {
  return std::make_unique<SqlitePhotoStore>(hostPath);
}

}  // namespace talvorin
