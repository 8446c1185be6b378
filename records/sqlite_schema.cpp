// The SQLite store's statements and checks: the SQL of every query built once from the layout,
// the open checks (a database of our layout, its keys) and the creation of a new file.

#include <sqlite3.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "records/foreign_objects.hpp"
#include "records/sqlite_store.hpp"

namespace talvorin::sqlite {

namespace {

// A file path as the path of a file: URI, with the characters a URI gives a meaning escaped.
std::string uriPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static const char* const kHex = "0123456789ABCDEF";
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void SqliteBackend::buildSql() {
  std::string cols;
  std::string placeholders;
  std::string assignments;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) {
      cols += ", ";
      placeholders += ", ";
      assignments += ", ";
    }
    cols += quoteIdentifier(columns_[i].name);
    placeholders += "?" + std::to_string(i + 1);
    assignments += quoteIdentifier(columns_[i].name) + " = ?" + std::to_string(i + 1);
  }
  const std::string table = quoteIdentifier("records");
  getByNumberSql_ = "SELECT " + cols + " FROM " + table + " WHERE rowid = ?1";
  putSql_ = "UPDATE " + table + " SET " + assignments + " WHERE rowid = ?" +
            std::to_string(columns_.size() + 1);
  addSql_ = "INSERT INTO " + table + " (" + cols + ") VALUES (" + placeholders + ")";
  removeSql_ = "DELETE FROM " + table + " WHERE rowid = ?1";
  countSql_ = "SELECT count(*) FROM " + table;

  if (keyColumn_) {
    const std::string k = quoteIdentifier(columns_[*keyColumn_].name);
    indexSql_ = "CREATE INDEX " + quoteIdentifier(layout_.keyName) + " ON " + table + " (" + k + ")";
    getByKeySql_ = "SELECT rowid, " + k + ", " + cols + " FROM " + table + " WHERE " + k +
                   " = ?1 ORDER BY " + k + ", rowid LIMIT 1";
    const std::string fullHead = "SELECT rowid, " + k + ", " + cols + " FROM " + table;
    const std::string lightHead = "SELECT rowid, " + k + " FROM " + table;
    const std::array<std::string, kStepCount> tails = {
        " WHERE " + k + " = ?1 AND rowid >= ?2 ORDER BY rowid LIMIT 1",
        " WHERE " + k + " > ?1 ORDER BY " + k + ", rowid LIMIT 1",
        " ORDER BY " + k + ", rowid LIMIT 1",
        " WHERE " + k + " = ?1 AND rowid <= ?2 ORDER BY rowid DESC LIMIT 1",
        " WHERE " + k + " < ?1 ORDER BY " + k + " DESC, rowid DESC LIMIT 1",
        " ORDER BY " + k + " DESC, rowid DESC LIMIT 1",
    };
    for (std::size_t i = 0; i < kStepCount; ++i) {
      stepFullSql_[i] = fullHead + tails[i];
      stepLightSql_[i] = lightHead + tails[i];
      stepRunSql_[i] = runSql(stepFullSql_[i]);
    }
    stepRunSql_[kForwardFromValue] = fullHead + " WHERE " + k + " >= ?1 ORDER BY " + k + ", rowid LIMIT ?" +
                                     std::to_string(kLimitParameter);
    stepRunSql_[kBackwardFromValue] = fullHead + " WHERE " + k + " <= ?1 ORDER BY " + k +
                                      " DESC, rowid DESC LIMIT ?" + std::to_string(kLimitParameter);
  } else {
    // Without a key the order is the record number; only the "same" and "start/end" forms
    // are used.
    const std::string fullHead = "SELECT rowid, NULL, " + cols + " FROM " + table;
    const std::string lightHead = "SELECT rowid, NULL FROM " + table;
    const std::array<std::string, kStepCount> tails = {
        " WHERE rowid >= ?1 ORDER BY rowid LIMIT 1",
        " WHERE rowid > ?1 ORDER BY rowid LIMIT 1",
        " ORDER BY rowid LIMIT 1",
        " WHERE rowid <= ?1 ORDER BY rowid DESC LIMIT 1",
        " WHERE rowid < ?1 ORDER BY rowid DESC LIMIT 1",
        " ORDER BY rowid DESC LIMIT 1",
    };
    for (std::size_t i = 0; i < kStepCount; ++i) {
      stepFullSql_[i] = fullHead + tails[i];
      stepLightSql_[i] = lightHead + tails[i];
      stepRunSql_[i] = runSql(stepFullSql_[i]);
    }
  }
}

std::string SqliteBackend::runSql(const std::string& oneRow) {
  const std::string one = " LIMIT 1";
  return oneRow.substr(0, oneRow.size() - one.size()) + " LIMIT ?" + std::to_string(kLimitParameter);
}

std::string SqliteBackend::columnDefinitionsSql() const {
  std::string sql;
  for (const Column& c : columns_) {
    sql += ", " + quoteIdentifier(c.name);
    switch (c.kind) {
      case ColumnKind::Integer: sql += " INTEGER NOT NULL DEFAULT 0"; break;
      case ColumnKind::Text: sql += " TEXT NOT NULL DEFAULT ''"; break;
      case ColumnKind::Blob: sql += " BLOB NOT NULL DEFAULT x''"; break;
    }
  }
  return sql;
}

std::string SqliteBackend::createTableSql() const {
  std::string sql = "CREATE TABLE " + quoteIdentifier("records") + " (" + quoteIdentifier("RecordNumber") +
                    " INTEGER PRIMARY KEY AUTOINCREMENT";
  return sql + columnDefinitionsSql() + ")";
}

namespace {

// A reader where it could also write opens as shared use does, so that closing it tidies the
// journal files away exactly as any other program's close does.
OpenMode modeFor(OpenMode mode, const std::string& path) {
  struct stat st {};
  if (mode == OpenMode::ReadOnly && ::stat(path.c_str(), &st) == 0 &&
      (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0 &&
      ::access(parentDirectory(path).c_str(), W_OK) == 0) {
    return OpenMode::Shared;
  }
  return mode;
}

// The descriptor of the data file, or why it cannot be opened.
int openDataFile(const std::string& path, bool readOnly, const std::string& name) {
  const int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) throw BackendError(FileError::NotFound, name + " not found");
  if (err == EACCES || err == EROFS || err == EPERM) {
    if (::access(path.c_str(), R_OK) == 0) throw BackendError(FileError::Other, name + " is read-only");
    throw BackendError(FileError::Other, name + " cannot be read: " + errnoText(err));
  }
  if (err == EISDIR) throw BackendError(FileError::Other, name + " is a folder, not a data file");
  throw BackendError(FileError::Other, name + " cannot be opened: " + errnoText(err));
}

// The open file is a SQLite database, and one this open may write when it means to.
void checkDatabaseFile(int fd, const struct stat& st, bool readOnly, const std::string& name) {
  // A file nobody may write is read-only even for a user the system lets write anyway.
  if (!readOnly && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw BackendError(FileError::Other, name + " is read-only");
  }
  char header[sizeof kSqliteMagic] = {};
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header, kSqliteMagic, sizeof header) != 0) {
    throw BackendError(FileError::Other, name + " is not a database file");
  }
}

// Whether the file is read as it lies, without journal files. The journal and shared-memory
// files live beside the database: a writer needs a folder it may write. A reader of a file
// nobody may write reads it as it lies when no journal of unsaved changes lies beside it
// (nobody can be writing one), so it leaves no journal files behind; with such a journal it
// needs the shared-memory file beside it, so a folder it may write.
bool readAsItLies(const std::string& path, bool readOnly, const std::string& name) {
  const bool folderWritable = ::access(parentDirectory(path).c_str(), W_OK) == 0;
  if (!folderWritable && !readOnly) {
    throw BackendError(FileError::Other, name + " is read-only (its folder cannot be written)");
  }
  std::error_code walError;
  const bool walPending = std::filesystem::file_size(path + "-wal", walError) > 0 && !walError;
  if (readOnly && walPending && !folderWritable) {
    throw BackendError(FileError::Other, name + " has unsaved changes of another program and its folder cannot "
                                                "be written, so it cannot be read");
  }
  return readOnly && !walPending;
}

// The lock every program that honours it sees: shared, or sole for an exclusive open.
void lockDataFile(int fd, OpenMode mode, const std::string& name) {
  const int how = (mode == OpenMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (::flock(fd, how) == 0) return;
  const int err = errno;
  if (err == EWOULDBLOCK) throw BackendError(FileError::Other, name + " is in use by another program");
  throw BackendError(FileError::Other, name + " cannot be locked: " + errnoText(err));
}

// Whether the name still holds the file opened as `st`.
bool stillNamed(const std::string& path, const struct stat& st) {
  struct stat named {};
  return ::stat(path.c_str(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev;
}

// The page cache of one connection, in KiB. The files are read through the system's cache
// anyway; SQLite's default of 2 MB a connection, with six files open, lets a program's memory
// follow the length of what it last read (a print run of 1,000 cards fills the card file's).
constexpr int kPageCacheKiB = 256;

// The program has one thread: a connection needs no mutex of its own.
std::unique_ptr<SQLite::Database> connect(const std::string& path, bool readOnly, bool immutable) {
  // Without an initial bulk allocation each connection's page cache grows only as pages are
  // read: six files open would otherwise hold 20 pages each from the first read on. Refused
  // (and harmless) once SQLite has started.
  static const int noBulkCache = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  (void)noBulkCache;
  if (immutable) {
    return std::make_unique<SQLite::Database>("file:" + uriPath(path) + "?immutable=1",
                                              SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
                                              kBusyTimeoutMs);
  }
  return std::make_unique<SQLite::Database>(
      path, (readOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE) | SQLite::OPEN_NOMUTEX, kBusyTimeoutMs);
}

}  // namespace

// Everything up to the journal-mode pragma only reads: a file that fails to open is left
// exactly as it was.
void SqliteBackend::openChecked(OpenMode mode, int attempt) {
  closeQuietly();
  const std::string path = hostPath(layout_.dosPath);
  mode = modeFor(mode, path);
  const bool readOnly = mode == OpenMode::ReadOnly;
  const int fd = openDataFile(path, readOnly, name_);
  LockFd lock;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    lock.adoptUnregistered(fd);
    throw BackendError(FileError::Other, name_ + " is not a database file");
  }
  lock.adopt(fd, st);
  checkDatabaseFile(fd, st, readOnly, name_);
  const bool immutable = readAsItLies(path, readOnly, name_);
  lockDataFile(fd, mode, name_);
  // A file replaced whole (an import renames the new file over the old one while it holds
  // the old one's lock) between our open and our lock: the lock would guard the old file
  // while the connection below opened the new one. Start again on the file the name holds now.
  if (!stillNamed(path, st)) {
    if (attempt < 3) {
      lock = LockFd{};
      openChecked(mode, attempt + 1);
      return;
    }
    throw BackendError(FileError::Other, name_ + " is being replaced by another program; try again");
  }

  auto db = connect(path, readOnly, immutable);
  checkLayout(*db);
  db->exec("PRAGMA cache_size = -" + std::to_string(kPageCacheKiB));
  startJournal(*db, readOnly, immutable);
  prepareHistory(*db, !readOnly);
  noteForeignObjects(*db, readOnly);
  lock_ = std::move(lock);
  db_ = std::move(db);
  mode_ = mode;
}

// From here on the file is known to be ours. A reader leaves the journal mode as it is.
void SqliteBackend::startJournal(SQLite::Database& db, bool readOnly, bool immutable) {
  const std::string journal =
      readOnly ? db.execAndGet("PRAGMA journal_mode").getString() : db.execAndGet("PRAGMA journal_mode = WAL").getString();
  if (!readOnly) db.exec("PRAGMA synchronous = NORMAL");
  // Without WAL there is no shared header to watch: every read then goes to the file. One
  // read first, so the connection has its WAL and shared memory open in any case.
  forgetCaches();
  if (journal == "wal" && !immutable) {
    (void)db.execAndGet("PRAGMA schema_version");
    watch_.attach(db.getHandle());
  }
}

// A trigger or view another program planted runs (or stands in) with every write of ours: the
// file is then read but never written until it is removed.
void SqliteBackend::noteForeignObjects(SQLite::Database& db, bool readOnly) {
  foreignObject_.clear();
  if (readOnly) return;
  for (const ForeignObject& o : foreignObjectsIn(db, layout_)) {
    if (o.kind != "trigger" && o.kind != "view") continue;
    foreignObject_ = "a " + o.kind + " \"" + o.name + "\"" + (o.on.empty() ? std::string() : " on \"" + o.on + "\"");
    return;
  }
}

void SqliteBackend::checkLayout(SQLite::Database& db) const {
  std::map<std::string, std::string> meta;
  try {
    SQLite::Statement q(db, "SELECT name, value FROM meta");
    while (q.executeStep()) meta[q.getColumn(0).getString()] = q.getColumn(1).getString();
  } catch (const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xFF;
    if (code == SQLITE_ERROR) {
      throw BackendError(FileError::Other, name_ + " is a database of another program");
    }
    throw;
  }
  const auto file = meta.find("file");
  const auto prefix = meta.find("prefix");
  if (file == meta.end() || prefix == meta.end()) {
    throw BackendError(FileError::Other, name_ + " is a database of another program");
  }
  if (file->second != layout_.fileName || prefix->second != layout_.prefix) {
    throw BackendError(FileError::Other, name_ + " holds the records of " + file->second);
  }
  const auto version = meta.find("version");
  const std::string want = std::to_string(layout_.version);
  if (version == meta.end() || version->second != want) {
    throw BackendError(FileError::Other,
                       name_ + " holds records of layout version " +
                           (version == meta.end() ? std::string("?") : version->second) +
                           "; this program reads version " + want);
  }
  std::map<std::string, bool> present;
  SQLite::Statement info(db, "SELECT name FROM pragma_table_info('records')");
  while (info.executeStep()) present[info.getColumn(0).getString()] = true;
  for (const Column& c : columns_) {
    if (!present.count(c.name)) {
      throw BackendError(FileError::Other, name_ + " lacks the field " + c.name);
    }
  }
}

void SqliteBackend::createChecked(bool withKeys) {
  closeQuietly();
  const std::string path = hostPath(layout_.dosPath);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) throw BackendError(FileError::Other, name_ + " already exists");
  const std::string dir = parentDirectory(path);
  struct stat dst {};
  if (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) {
    throw BackendError(FileError::Other, "the folder of " + name_ + " does not exist");
  }

  // Built under a temporary name and then linked into place, so nobody sees a half-made
  // file and an existing file of the same name is never replaced.
  std::string temp = path + ".new-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EROFS || err == EPERM) {
      throw BackendError(FileError::Other, name_ + " cannot be created: its folder is read-only");
    }
    throw BackendError(FileError::Other, name_ + " cannot be created: " + errnoText(err));
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, 0666 & ~mask);
  ::close(fd);

  auto removeTemp = [&] {
    ::unlink(temp.c_str());
    ::unlink((temp + "-wal").c_str());
    ::unlink((temp + "-shm").c_str());
    ::unlink((temp + "-journal").c_str());
  };
  try {
    {
      SQLite::Database db(temp, SQLite::OPEN_READWRITE, kBusyTimeoutMs);
      db.exec("PRAGMA journal_mode = WAL");
      SQLite::Transaction tx(db);
      db.exec("CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)");
      SQLite::Statement ins(db, "INSERT INTO meta (name, value) VALUES (?1, ?2)");
      const std::pair<std::string, std::string> rows[] = {
          {"prefix", std::string(layout_.prefix)},
          {"file", std::string(layout_.fileName)},
          {"version", std::to_string(layout_.version)},
      };
      for (const auto& [k, v] : rows) {
        ins.reset();
        ins.bind(1, k);
        ins.bind(2, v);
        ins.exec();
      }
      db.exec(createTableSql());
      db.exec(createHistorySql());
      if (keyColumn_ && withKeys) db.exec(indexSql_);
      tx.commit();
    }
    if (::link(temp.c_str(), path.c_str()) != 0) {
      const int err = errno;
      if (err == EEXIST) throw BackendError(FileError::Other, name_ + " already exists");
      throw BackendError(FileError::Other, name_ + " cannot be created: " + errnoText(err));
    }
  } catch (...) {
    removeTemp();
    throw;
  }
  removeTemp();
}

void SqliteBackend::closeQuietly() noexcept {
  watch_.detach();
  forgetCaches();
  clearStatements();
  db_.reset();    // SQLite's descriptors and POSIX locks go first
  lock_.reset();  // then the flock
}

}  // namespace talvorin::sqlite
