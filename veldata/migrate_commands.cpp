// `veldata migrate DIR --to postgresql --service NAME | --to sqlite`: moves the six record files
// of an installation from one store to the other, all or nothing. The source is opened for sole
// use (nobody writes while it is copied) and never changed; the copy is checked by record
// counts and a digest of every record in key order; only then does DATABASE.CFG switch the
// installation over. A move that fails removes what it created; one that is killed leaves its
// journal, by which the next move clears what it left.

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <map>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <iostream>
#include <utility>
#include <vector>

#include "records/database_config.hpp"
#include "base/new_file.hpp"
#include "base/paths.hpp"
#include "records/photo_store.hpp"
#include "records/postgres_backend.hpp"
#include "records/record_backend.hpp"
#include "records/sqlite_backend.hpp"
#include "shell/records.hpp"
#include "veldata/commands.hpp"
#include "veldata/installation.hpp"
#include "veldata/migrate.hpp"
#include "veldata/photo_transfer.hpp"
#include "veldata/picture_transfer.hpp"
#include "jobs/picture_boxes.hpp"
#include "veldata/record_codec.hpp"
#include "veldata/store_move.hpp"

namespace talvorin::veldata {

namespace {

// Rows written per statement batch: large enough that the commits cost nothing beside the
// rows, small enough that a batch of the widest records stays a few megabytes.
constexpr std::size_t kBatchRows = 1000;

// A move numbers the records anew, in key order from 1, as it adds them to a new store: the
// number each record of the source gets.
using Renumbering = std::map<std::int32_t, std::int32_t>;

// The earlier versions the source keeps, oldest first, for the new store: a version of a
// record that moves names the record's new number, one of a record that is gone names none
// (a restore adds it again).
std::vector<HistoryEntry> carriedVersions(RecordBackend& source, const Renumbering& renumbered) {
  std::vector<HistoryEntry> versions = source.history(0, std::numeric_limits<std::size_t>::max());
  std::reverse(versions.begin(), versions.end());
  for (HistoryEntry& v : versions) {
    const auto it = renumbered.find(v.recordNumber);
    v.recordNumber = it == renumbered.end() ? 0 : it->second;
  }
  return versions;
}

std::function<void(std::string_view)>& observer() {
  static std::function<void(std::string_view)> fn;
  return fn;
}

void reached(std::string_view step) {
  if (observer()) observer()(step);
}

std::string storeName(StoreKind kind, const std::string& service) {
  return kind == StoreKind::Postgres ? "database service \"" + service + "\"" : "the local files";
}

void removeLocalStore(std::string_view dosPath) {
  const std::string path = hostPath(dosPath);
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
}

bool writeWhole(const std::string& path, const std::string& contents) { return writeWholeFile(path, contents) == 0; }

void syncDirectory(std::string_view dosPath) {
  const std::filesystem::path dir = std::filesystem::path(hostPath(dosPath)).parent_path();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

std::string newMoveId() {
  return std::to_string(static_cast<long long>(std::time(nullptr))) + "-" + std::to_string(::getpid());
}

const RecordLayout* const* layoutsBegin() { return allLayouts(); }
const RecordLayout* const* layoutsEnd() { return allLayouts() + kDataFileCount; }

std::string mismatch(const RecordLayout& layout, std::int64_t source, std::int64_t copied) {
  return std::string(layout.fileName) + ": the copy does not match the source (" + std::to_string(source) +
         " records, " + std::to_string(copied) + " copied); nothing was changed";
}

// Clears what an interrupted move left, as far as it can tell it is the move's own: for a move
// to local files, the staged files, and the renamed ones while DATABASE.CFG still points at the
// server (none of the six existed when that move began); for a move to a server that was
// switched over, the server's note of the move. Returns the journal of an unfinished move to a
// server, whose tables the next move may replace.
std::optional<MoveJournal> clearInterruptedMove(const DatabaseConfigResult& config) {
  const std::optional<MoveJournal> journal = readMoveJournal();
  if (!journal) return std::nullopt;
  if (journal->to == StoreKind::Sqlite) {
    for (const RecordLayout* const* l = layoutsBegin(); l != layoutsEnd(); ++l) {
      removeLocalStore(stagedMovePath((*l)->dosPath));
      if (config.config) removeLocalStore(std::string((*l)->dosPath));
    }
    removeLocalStore(stagedMovePath(kPhotoFileDosPath));
    removeMoveJournal();
    return std::nullopt;
  }
  if (config.config && config.config->service == journal->service) {
    try {
      finishPostgresMove(journal->service, journal->id);
    } catch (const BackendError&) {
      return std::nullopt;  // the server is away; the next move or check says so again
    }
    removeMoveJournal();
    return std::nullopt;
  }
  return journal;
}

// The tables of the same move interrupted before the switch are dropped; any other table
// belongs to an installation and is never touched. Why the move cannot go on, or nothing.
std::optional<std::string> clearLeftOverTables(PostgresTableSet& tables, const std::string& service,
                                               bool leftOver) {
  for (const RecordLayout* const* l = layoutsBegin(); l != layoutsEnd(); ++l) {
    if (!tables.exists(**l)) continue;
    if (!leftOver) {
      return std::string((*l)->fileName) + " already exists in database service \"" + service +
             "\"; it is never replaced; nothing was changed";
    }
    if (!tables.take(**l)) {
      return std::string((*l)->fileName) + " in database service \"" + service +
             "\" is in use by another program; close it and move again; nothing was changed";
    }
    tables.drop(**l);
  }
  return std::nullopt;
}

// Copies one local file into its new table in batches and reads the table back: the records
// moved, or why the copy does not match.
std::optional<std::string> copyToServer(PostgresTableSet& tables, const RecordLayout& layout, std::int64_t& moved) {
  auto source = makeSqliteBackend(layout);
  source->open(OpenMode::Exclusive);
  tables.create(layout);
  Digest sourceDigest;
  moved = 0;
  std::vector<Row> batch;
  Renumbering renumbered;
  eachInKeyOrder(*source, [&](std::int32_t number, const Row& row) {
    sourceDigest.add(row);
    ++moved;
    renumbered[number] = static_cast<std::int32_t>(moved);
    batch.push_back(row);
    if (batch.size() == kBatchRows) {
      tables.add(layout, batch);
      batch.clear();
    }
  });
  tables.add(layout, batch);
  tables.finish(layout);
  tables.addVersions(layout, carriedVersions(*source, renumbered));
  const std::int64_t sourceCount = source->count();
  Digest copyDigest;
  std::int64_t copied = 0;
  tables.scan(layout, [&](const Row& row) {
    copyDigest.add(row);
    ++copied;
  });
  source->close();
  if (sourceCount != moved || copied != moved || copyDigest.value() != sourceDigest.value()) {
    return mismatch(layout, sourceCount, copied);
  }
  return std::nullopt;
}

// Nothing uses the new tables yet: they go again, with the note of the move. Where the server
// cannot be reached the journal stays, and the next move replaces the tables it left.
void dropMovedTables(const std::string& service, const MoveJournal& journal) {
  try {
    PostgresTableSet undo(service);
    for (const RecordLayout* const* l = layoutsBegin(); l != layoutsEnd(); ++l) undo.drop(**l);
    undo.commit();
    finishPostgresMove(service, journal.id);
    removeMoveJournal();
  } catch (const BackendError&) {
  }
}

// The photos and the forms' picture boxes (PICBOXES.TXT and the artwork pictures it names) to the
// server, each in a transaction of its own after the tables, so every workstation prints a form
// with them; why not, for the caller to drop the moved tables again. An artwork file that cannot
// be read goes without its picture (the check names it), as it printed before.
std::optional<std::string> copyPicturesToServer(const std::string& service,
                                                const std::function<void(const std::string&)>& progress) {
  try {
    const std::unique_ptr<PhotoStore> local = makeSqlitePhotoStore(hostPath(kPhotoFileDosPath));
    const std::unique_ptr<PhotoStore> server = makePostgresPhotoStore(service);
    const std::size_t photos = copyPhotos(*local, *server);
    if (progress) progress("PHOTOS: " + std::to_string(photos) + " photos");
  } catch (const BackendError& e) {
    return std::string("the photos could not be copied: ") + e.what() + "; nothing was changed";
  }
  try {
    const std::unique_ptr<PictureBoxStore> local = makeLocalPictureBoxStore();
    const std::unique_ptr<PictureBoxStore> server = makePostgresPictureBoxStore(service);
    std::size_t unreadable = 0;
    const std::vector<PictureBoxRow> rows = rowsWithPictures(*local, &unreadable);
    if (!rows.empty()) {
      server->replaceAll(rows);
      if (progress) {
        progress("PICTURES: " + std::to_string(rows.size()) + " picture boxes" +
                 (unreadable == 0 ? std::string()
                                  : " (" + std::to_string(unreadable) + " artwork files could not be read)"));
      }
    }
  } catch (const BackendError& e) {
    return std::string("the picture boxes could not be copied: ") + e.what() + "; nothing was changed";
  }
  return std::nullopt;
}

MigrateResult toServer(const std::string& service, const std::optional<MoveJournal>& earlier,
                       const std::function<void(const std::string&)>& progress) {
  MigrateResult result;
  const MoveJournal journal{earlier && earlier->service == service ? earlier->id : newMoveId(),
                            StoreKind::Postgres, service};
  if (!writeMoveJournal(journal)) {
    result.message = std::string(kMoveJournalPath) + " could not be written; nothing was changed";
    return result;
  }
  reached("journal written");
  auto failed = [&](std::string text) {
    removeMoveJournal();
    result.message = std::move(text);
    return result;
  };
  try {
    PostgresTableSet tables(service);
    const bool leftOver = earlier && earlier->id == journal.id && tables.moveMarked(journal.id);
    if (auto refused = clearLeftOverTables(tables, service, leftOver)) return failed(std::move(*refused));
    for (const RecordLayout* const* l = layoutsBegin(); l != layoutsEnd(); ++l) {
      std::int64_t moved = 0;
      if (auto wrong = copyToServer(tables, **l, moved)) return failed(std::move(*wrong));
      if (progress) progress(std::string((*l)->fileName) + ": " + std::to_string(moved) + " records");
      result.records += moved;
      reached("file copied");
    }
    tables.markMove(journal.id);
    tables.commit();
  } catch (const BackendError& e) {
    return failed(std::string(e.what()) + "; nothing was changed");
  }
  reached("tables committed");
  if (auto wrong = copyPicturesToServer(service, progress)) {
    dropMovedTables(service, journal);
    result.records = 0;
    result.message = std::move(*wrong);
    return result;
  }

  if (!writeWhole(hostPath(kDatabaseConfigPath), formatDatabaseConfig(service))) {
    dropMovedTables(service, journal);
    result.records = 0;
    result.message = std::string(kDatabaseConfigPath) + " could not be written; nothing was changed";
    return result;
  }
  syncDirectory(kDatabaseConfigPath);
  reached("switched");
  try {
    finishPostgresMove(service, journal.id);
    removeMoveJournal();
  } catch (const BackendError&) {
    // The move is complete; the next migrate or check clears the note of it.
  }
  result.ok = true;
  return result;
}

// Copies one table of the server into a new local file under its staged name and reads the
// file back: the records moved, or why the copy does not match.
std::optional<std::string> copyToLocal(const RecordLayout& layout, const RecordLayout& staged,
                                       const std::string& service, std::int64_t& moved) {
  removeLocalStore(std::string(staged.dosPath));
  auto source = makePostgresBackend(layout, service);
  source->open(OpenMode::Exclusive);
  auto copy = makeSqliteBackend(staged);
  copy->create();
  copy->open(OpenMode::Exclusive);
  Digest sourceDigest;
  moved = 0;
  std::vector<Row> batch;
  Renumbering renumbered;
  eachInKeyOrder(*source, [&](std::int32_t number, const Row& row) {
    sourceDigest.add(row);
    ++moved;
    renumbered[number] = static_cast<std::int32_t>(moved);
    batch.push_back(row);
    if (batch.size() == kBatchRows) {
      copy->addAll(batch);
      batch.clear();
    }
  });
  copy->addAll(batch);
  copy->addVersions(carriedVersions(*source, renumbered));
  const std::int64_t sourceCount = source->count();
  const Fingerprint copied = fingerprintOf(*copy);
  copy->close();
  source->close();
  if (sourceCount != moved || copied.count != moved || copied.digest != sourceDigest.value()) {
    return mismatch(layout, sourceCount, copied.count);
  }
  return std::nullopt;
}

// All six checked out: into place, each only where its name is still free. The names made
// are noted in `placed`; why one could not be made, or nothing.
std::optional<std::string> linkIntoPlace(const std::vector<std::string>& stagedPaths,
                                         std::vector<std::string>& placed) {
  for (std::size_t i = 0; i < stagedPaths.size(); ++i) {
    const std::string target = hostPath(allLayouts()[i]->dosPath);
    std::error_code ec;
    std::filesystem::create_hard_link(hostPath(stagedPaths[i]), target, ec);
    if (ec) {
      return std::string(allLayouts()[i]->dosPath) + " could not be made: " + ec.message() + "; nothing was changed";
    }
    placed.emplace_back(allLayouts()[i]->dosPath);
    removeLocalStore(stagedPaths[i]);
    reached("file renamed");
  }
  return std::nullopt;
}

// The photos copied from the server into place (none when the server had none), a local store
// of them from before set aside into the backup folder first (it is stale, as the six files
// were, and must not come back); why not, or nothing.
std::optional<std::string> placeMovedPhotos(std::vector<std::pair<std::string, std::string>>& setAside) {
  const std::string staged = hostPath(stagedMovePath(kPhotoFileDosPath));
  const std::string target = hostPath(kPhotoFileDosPath);
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) {
    const std::filesystem::path backup = std::filesystem::path(hostPath("\\VELDRANE\\BACKUP"));
    std::filesystem::create_directories(backup, ec);
    const std::string to = (backup / ("PHOTOS.DB." + std::to_string(std::time(nullptr)) + "-" +
                                      std::to_string(::getpid()) + ".unused"))
                               .string();
    std::filesystem::rename(target, to, ec);
    if (ec) return std::string(kPhotoFileDosPath) + " is in the way and could not be moved to VELDRANE/BACKUP/";
    setAside.emplace_back(target, to);
  }
  if (!std::filesystem::exists(staged, ec)) return std::nullopt;
  std::filesystem::rename(staged, target, ec);
  if (ec) return std::string(kPhotoFileDosPath) + " could not be made: " + ec.message() + "; nothing was changed";
  return std::nullopt;
}

// The server's picture boxes into PICBOXES.TXT (and their artwork pictures into their files),
// a PICBOXES.TXT from before set aside into the backup folder first (stale, as the six files
// were); why not, or nothing.
std::optional<std::string> placeMovedPictureBoxes(const std::vector<PictureBoxRow>& boxes,
                                                  std::vector<std::pair<std::string, std::string>>& setAside) {
  const std::string target = hostPath(kPictureBoxesPath);
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) {
    const std::filesystem::path backup = std::filesystem::path(hostPath("\\VELDRANE\\BACKUP"));
    std::filesystem::create_directories(backup, ec);
    const std::string to = (backup / ("PICBOXES.TXT." + std::to_string(std::time(nullptr)) + "-" +
                                      std::to_string(::getpid()) + ".unused"))
                               .string();
    std::filesystem::rename(target, to, ec);
    if (ec) return std::string(kPictureBoxesPath) + " is in the way and could not be moved to VELDRANE/BACKUP/";
    setAside.emplace_back(target, to);
  }
  if (boxes.empty()) return std::nullopt;
  try {
    makeLocalPictureBoxStore()->replaceAll(boxes);
  } catch (const BackendError& e) {
    std::filesystem::remove(target, ec);
    return std::string("the picture boxes could not be written: ") + e.what() + "; nothing was changed";
  }
  return std::nullopt;
}

// Moves each local data file (with its journal files) that is in the way of a move back into
// the backup folder under a name of its own; why one could not be moved, or nothing.
std::optional<std::string> setAsideStaleFiles(std::vector<std::pair<std::string, std::string>>& setAside) {
  const std::time_t now = std::time(nullptr);
  char stamp[32] = "";
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  const std::filesystem::path backup = std::filesystem::path(hostPath("\\VELDRANE\\BACKUP"));
  for (const RecordLayout* const* l = layoutsBegin(); l != layoutsEnd(); ++l) {
    const std::string path = hostPath((*l)->dosPath);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    std::filesystem::create_directories(backup, ec);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const std::string from = path + suffix;
      if (!std::filesystem::exists(from, ec)) continue;
      const std::string to = (backup / (std::string((*l)->fileName) + suffix + "." + stamp + "-" +
                                        std::to_string(::getpid()) + ".unused"))
                                 .string();
      std::filesystem::rename(from, to, ec);
      if (ec) {
        return std::string((*l)->dosPath) + " is in the way and could not be moved to VELDRANE/BACKUP/ (" +
               ec.message() + "); nothing was changed";
      }
      setAside.emplace_back(from, to);
    }
  }
  return std::nullopt;
}

MigrateResult toLocal(const std::string& service, const std::function<void(const std::string&)>& progress) {
  MigrateResult result;
  // The local files a move to the server (or a join) left behind are stale: they go into the
  // backup folder, never deleted, and come back should the move fail.
  std::vector<std::pair<std::string, std::string>> setAside;  // host path -> where it went
  auto putBack = [&] {
    std::error_code ec;
    for (const auto& [from, to] : setAside) std::filesystem::rename(to, from, ec);
    setAside.clear();
  };
  if (auto wrong = setAsideStaleFiles(setAside)) {
    putBack();
    result.message = std::move(*wrong);
    return result;
  }
  const MoveJournal journal{newMoveId(), StoreKind::Sqlite, ""};
  if (!writeMoveJournal(journal)) {
    putBack();
    result.message = std::string(kMoveJournalPath) + " could not be written; nothing was changed";
    return result;
  }
  reached("journal written");
  std::vector<std::string> renamed;
  auto failed = [&](std::string text) {
    for (const RecordLayout* const* l = layoutsBegin(); l != layoutsEnd(); ++l) {
      removeLocalStore(stagedMovePath((*l)->dosPath));
    }
    for (const std::string& dos : renamed) removeLocalStore(dos);
    removeLocalStore(stagedMovePath(kPhotoFileDosPath));
    putBack();
    removeMoveJournal();
    result.records = 0;
    result.message = std::move(text);
    return result;
  };
  std::vector<std::string> stagedPaths;
  stagedPaths.reserve(kDataFileCount);
  std::vector<PictureBoxRow> boxes;
  try {
    for (const RecordLayout* const* l = layoutsBegin(); l != layoutsEnd(); ++l) {
      stagedPaths.push_back(stagedMovePath((*l)->dosPath));
      RecordLayout staged = **l;
      staged.dosPath = stagedPaths.back();
      std::int64_t moved = 0;
      if (auto wrong = copyToLocal(**l, staged, service, moved)) return failed(std::move(*wrong));
      if (progress) progress(std::string((*l)->fileName) + ": " + std::to_string(moved) + " records");
      result.records += moved;
      reached("file copied");
    }
    // The photos, where the server has any, into a store under its staged name.
    removeLocalStore(stagedMovePath(kPhotoFileDosPath));
    const std::unique_ptr<PhotoStore> server = makePostgresPhotoStore(service);
    if (server->exists() && !server->names().empty()) {
      const std::unique_ptr<PhotoStore> local = makeSqlitePhotoStore(hostPath(stagedMovePath(kPhotoFileDosPath)));
      const std::size_t photos = copyPhotos(*server, *local);
      if (progress) progress("PHOTOS: " + std::to_string(photos) + " photos");
    }
    // The forms' picture boxes, with their artwork pictures, read now: written once all is in place.
    const std::unique_ptr<PictureBoxStore> serverBoxes = makePostgresPictureBoxStore(service);
    boxes = rowsWithPictures(*serverBoxes);
    if (progress && !boxes.empty()) progress("PICTURES: " + std::to_string(boxes.size()) + " picture boxes");
  } catch (const BackendError& e) {
    return failed(std::string(e.what()) + "; nothing was changed");
  }
  if (auto wrong = linkIntoPlace(stagedPaths, renamed)) return failed(std::move(*wrong));
  if (auto wrong = placeMovedPhotos(setAside)) return failed(std::move(*wrong));
  if (auto wrong = placeMovedPictureBoxes(boxes, setAside)) return failed(std::move(*wrong));
  syncDirectory(allLayouts()[0]->dosPath);
  std::error_code ec;
  if (!std::filesystem::remove(hostPath(kDatabaseConfigPath), ec) || ec) {
    return failed(std::string(kDatabaseConfigPath) + " could not be removed; nothing was changed");
  }
  syncDirectory(kDatabaseConfigPath);
  reached("switched");
  removeMoveJournal();
  result.ok = true;
  if (!setAside.empty()) {
    result.note = "the local files that were there before (" + std::to_string(setAside.size()) +
                  ", no longer used) were moved to VELDRANE/BACKUP/";
  }
  return result;
}

}  // namespace

void setMoveObserver(std::function<void(std::string_view step)> fn) { observer() = std::move(fn); }

MigrateResult migrateInstallation(const std::string& directory, StoreKind target,
                                  const std::string& service,
                                  const std::function<void(const std::string&)>& progress) {
  MigrateResult result;
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(directory) / "VELDRANE" / "DATA", ec)) {
    result.message = directory + " is not an installation (it has no VELDRANE/DATA directory)";
    return result;
  }
  setDriveRoot(directory);
  const DatabaseConfigResult config = readDatabaseConfig();
  if (config.present && !config.config) {
    result.message = config.error;
    return result;
  }
  const StoreKind from = config.config ? StoreKind::Postgres : StoreKind::Sqlite;
  const std::string fromService = config.config ? config.config->service : std::string();
  if (target == StoreKind::Postgres && !validServiceName(service)) {
    result.message = "--service needs the name of a libpq service (letters, digits, _ - . only)";
    return result;
  }
  const std::optional<MoveJournal> earlier = clearInterruptedMove(config);
  if (from == target) {
    result.message = "the installation already keeps its records in " + storeName(from, fromService) +
                     "; nothing to move";
    return result;
  }
  result = target == StoreKind::Postgres ? toServer(service, earlier, progress) : toLocal(fromService, progress);
  if (result.ok) {
    result.message = "moved " + std::to_string(result.records) + " records from " + storeName(from, fromService) +
                     " to " + storeName(target, service) +
                     (target == StoreKind::Postgres ? "; the local files were left as they were"
                                                    : "; the database was left as it was");
    if (!result.note.empty()) result.message += "; " + result.note;
  }
  return result;
}

MigrateResult joinServer(const std::string& directory, const std::string& service, std::ostream& log) {
  MigrateResult result;
  if (!validServiceName(service)) {
    result.message = "--service needs the name of a libpq service (letters, digits, _ - . only)";
    return result;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(directory) / "VELDRANE" / "DATA", ec)) {
    initInstallation(directory, log);
  }
  setDriveRoot(directory);
  const DatabaseConfigResult config = readDatabaseConfig();
  if (config.present && !config.config) {
    result.message = config.error;
    return result;
  }
  if (config.config) {
    result.message = config.config->service == service
                         ? "the installation already uses database service \"" + service + "\"; nothing to do"
                         : "the installation uses database service \"" + config.config->service +
                               "\"; it joins no other (nothing was changed)";
    return result;
  }
  if (readMoveJournal()) {
    result.message = "a move of the record files was interrupted (VELDRANE/MIGRATE.TXT); run that "
                     "`veldata migrate` again first; nothing was changed";
    return result;
  }
  std::int64_t serverRecords = 0, localRecords = 0;
  for (const RecordLayout* const* l = layoutsBegin(); l != layoutsEnd(); ++l) {
    try {
      auto table = makePostgresBackend(**l, service);
      table->open(OpenMode::ReadOnly);
      serverRecords += table->count();
      table->close();
    } catch (const BackendError& e) {
      result.message = e.code() == FileError::NotFound
                           ? "database service \"" + service + "\" has no " + std::string((*l)->fileName) +
                                 " table; fill it first with `veldata migrate DIR --to postgresql --service " +
                                 service + "` on the workstation that holds the records; nothing was changed"
                           : std::string(e.what()) + "; nothing was changed";
      return result;
    }
    if (std::filesystem::exists(hostPath((*l)->dosPath), ec)) {
      try {
        auto local = makeSqliteBackend(**l);
        local->open(OpenMode::ReadOnly);
        localRecords += local->count();
        local->close();
      } catch (const BackendError&) {
        // A local file that cannot be read is left as it is; it is not used any more.
      }
    }
  }
  if (!writeWhole(hostPath(kDatabaseConfigPath), formatDatabaseConfig(service))) {
    result.message = std::string(kDatabaseConfigPath) + " could not be written; nothing was changed";
    return result;
  }
  syncDirectory(kDatabaseConfigPath);
  result.ok = true;
  result.records = serverRecords;
  result.message = directory + " now uses database service \"" + service + "\" (" +
                   std::to_string(serverRecords) + " records in its six tables); the local files in "
                   "VELDRANE/DATA/ (" + std::to_string(localRecords) +
                   " records) were left as they were and are no longer read";
  return result;
}

void addMigrateCommands(CLI::App& app) {
  struct Options {
    std::string directory;
    std::string to;
    std::string service;
  };
  auto options = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand(
      "migrate", "Move the record files of an installation between the local files and a database server");
  cmd->add_option("DIR", options->directory, "Installation directory (holding VELDRANE/)")->required();
  cmd->add_option("--to", options->to, "Target store")
      ->required()
      ->check(CLI::IsMember({"postgresql", "sqlite"}));
  cmd->add_option("--service", options->service,
                  "libpq service of the database server (with --to postgresql)");
  auto joinOptions = std::make_shared<Options>();
  CLI::App* join = app.add_subcommand(
      "join", "Make a workstation's installation use a database server that already holds the records");
  join->add_option("DIR", joinOptions->directory, "Installation directory (made when missing)")->required();
  join->add_option("--service", joinOptions->service, "libpq service of the database server")->required();
  join->callback([joinOptions] {
    const MigrateResult r = joinServer(joinOptions->directory, joinOptions->service, std::cout);
    if (!r.ok) throw ToolError(r.message);
    std::printf("%s\n", r.message.c_str());
  });

  cmd->callback([options] {
    if (options->to == "postgresql" && options->service.empty()) {
      throw CLI::ValidationError("--service", "--to postgresql needs --service NAME");
    }
    const MigrateResult r = migrateInstallation(
        options->directory, options->to == "postgresql" ? StoreKind::Postgres : StoreKind::Sqlite,
        options->service, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
    if (!r.ok) throw ToolError(r.message);
    std::printf("%s\n", r.message.c_str());
  });
}

}  // namespace talvorin::veldata
