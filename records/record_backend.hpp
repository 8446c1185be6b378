#pragma once
// The storage seam under RecordFile. A backend only stores rows: RecordFile converts between
// the record buffer and a Row, keeps the sequential position and sets the file error state.
// A backend reports failures by throwing BackendError. RecordFile catches them and turns them
// into LastErrorCode/LastErrorText, so none reaches the procedures above it; the data tool,
// which also uses the stores directly, catches them itself.
//
// Rows are stored in one typed column per field element, as the field model names them (array
// fields as Name_1..Name_N, a Bytes field as one blob). Key order is the stored key value (texts: binary order of their UTF-8
// bytes; integers: numeric order) and then the record number.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_error.hpp"
#include "records/field_model.hpp"
#include "records/record_layout.hpp"

namespace talvorin {

// Compares two stored key values of the given kind in key order (-1, 0, 1).
int compareKeys(ColumnKind kind, const Value& a, const Value& b);

// A place in key order: the stored key value and the record number.
struct KeyPosition {
  Value key;
  std::int64_t recordNumber = 0;
};

// ReadOnly is Shared for a reader that never writes (the data tool's export and backups): it
// opens files nobody may write, in folders nobody may write.
enum class OpenMode { Shared, Exclusive, ReadOnly };
enum class Direction { Forward, Backward };

// What a backend throws. `code` is the file error to report (NotFound, Other, ...); `what()`
// names the file and the cause ("OBITDATA.DAT is not a database file").
class BackendError : public std::runtime_error {
 public:
  BackendError(FileError code, const std::string& text) : std::runtime_error(text), code_(code) {}
  FileError code() const { return code_; }

 private:
  FileError code_;
};

// One earlier version of a record, kept in the store when a write changed or deleted it.
struct HistoryEntry {
  std::int64_t id = 0;            // the order of the changes: a later change has a higher one
  std::int32_t recordNumber = 0;  // the record it was
  bool deleted = false;           // the record was deleted (otherwise changed)
  std::int64_t changedAt = 0;     // seconds since 1970
  std::string program;            // who made the change: the program and the computer
  std::string workstation;
  std::string fields;             // the fields the change touched ("Line1, Body 3"); "" for a delete
  Row row;                        // the record as it was before
};

// How long the earlier versions are kept: the versions of the last kHistoryDays days, at most
// kHistoryMost of each file, and the newest kHistoryLeast whatever their age.
inline constexpr std::int64_t kHistoryDays = 90;
inline constexpr std::int64_t kHistoryMost = 5000;
inline constexpr std::int64_t kHistoryLeast = 200;

// Whether the records program searches a layout's texts by their words (the card texts), so
// that its store builds a word index when the records are loaded.
inline bool searchedByWords(const RecordLayout& layout) { return layout.prefix == "OBI"; }

// Who this process's changes are kept as: the program's name and the computer's.
const std::string& historyProgram();
const std::string& historyWorkstation();

// The fields a rewrite of `old` with `replacement` changes, as the records program names them
// ("Note, Body 3"); "" when it changes none.
std::string changedFields(const std::vector<Column>& columns, const Row& old, const Row& replacement);

class RecordBackend {
 public:
  static constexpr std::int64_t kAfterAllNumbers = std::numeric_limits<std::int64_t>::max();

  virtual ~RecordBackend() = default;

  // Open the existing store of the layout. A store that fails to open is left unchanged.
  // Missing: BackendError(NotFound). Exclusive fails at once while anybody else has it open;
  // shared fails at once while somebody holds it exclusively.
  virtual void open(OpenMode mode) = 0;
  // Create the store empty, with its keys; an existing store is an error, never replaced.
  // The store is left closed.
  virtual void create() = 0;
  // Create the store empty for a bulk load, which finishLoad() ends once the rows are in: a key
  // index kept up while rows in random key order go in costs several times the rows, one built
  // after them costs a sort. A store that gains nothing by waiting creates its keys at once.
  virtual void createForLoad() { create(); }
  // Builds what createForLoad() left out (the key indexes), the store opened exclusive.
  virtual void finishLoad() {}
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  // True when every key index exists exactly as the layout defines it.
  virtual bool keysValid() = 0;
  // Recreate every key index in one transaction (store opened exclusive).
  virtual void rebuildKeys() = 0;

  // The first record, in key order, whose key equals `key`: its number, with its row in `out`.
  virtual std::optional<std::int32_t> getByKey(const Value& key, Row& out) = 0;
  // Record n into `out`; false when there is no record n.
  virtual bool getByNumber(std::int32_t n, Row& out) = 0;

  // The cursor step. Forward: the first record at or after `from` in key order; Backward: the
  // last record at or before it. `from` == nullopt means before the first record (Forward) or
  // after the last (Backward). For a file without a key only from->recordNumber counts
  // (record-number order). When `out` is null the row is not read (a cheaper query).
  virtual std::optional<KeyPosition> step(Direction dir, const std::optional<KeyPosition>& from,
                                          Row* out) = 0;

  // Rewrite record n; false when there is no record n. One transaction.
  virtual bool put(std::int32_t n, const Row& row) = 0;
  // Insert a record; its number. One transaction.
  virtual std::int32_t add(const Row& row) = 0;
  // Insert the rows in order, in one transaction: all of them or none (the data tool's bulk
  // writes, which would otherwise pay one commit per record).
  virtual void addAll(std::span<const Row> rows);
  // Delete record n; false when there is no record n. One transaction.
  virtual bool remove(std::int32_t n) = 0;
  virtual std::int32_t count() = 0;
  // Hands every row to `fn` with its record number, in record-number order where the store
  // keeps its rows so (reading them where they lie, for a whole-file pass that needs no key
  // order), else in key order.
  virtual void scan(const std::function<void(std::int32_t number, const Row& row)>& fn);

  // Rewrites record n with `row` only while `stillAsRead` holds for the record as stored now:
  // the read, the check and the write are one transaction, so no other program's write comes
  // between them. Gone: there is no record n. The default reads and writes in two steps, for
  // stores without such a transaction.
  enum class PutIf { Written, Changed, Gone };
  virtual PutIf putIf(std::int32_t n, const Row& row, const std::function<bool(const Row& now)>& stillAsRead) {
    Row now;
    if (!getByNumber(n, now)) return PutIf::Gone;
    if (!stillAsRead(now)) return PutIf::Changed;
    return put(n, row) ? PutIf::Written : PutIf::Gone;
  }

  // Deletes record n only while `stillAsRead` holds for it, in one transaction like putIf.
  virtual PutIf removeIf(std::int32_t n, const std::function<bool(const Row& now)>& stillAsRead) {
    Row now;
    if (!getByNumber(n, now)) return PutIf::Gone;
    if (!stillAsRead(now)) return PutIf::Changed;
    return remove(n) ? PutIf::Written : PutIf::Gone;
  }

  // The earlier versions of the records, newest first: those older than `beforeId` (0: from the
  // newest), at most `limit`. A store that keeps them writes one, in the same transaction,
  // whenever put or remove changes or deletes a record (a rewrite with the same values keeps
  // none) and drops those past the time and count kept; one that keeps none lists none.
  virtual std::vector<HistoryEntry> history(std::int64_t /*beforeId*/, std::size_t /*limit*/) { return {}; }
  virtual std::optional<HistoryEntry> historyEntry(std::int64_t /*id*/) { return std::nullopt; }
  // Adds versions carried from another store (the data tool's move), oldest first, with their
  // records, times and authors as given, in one transaction; their ids are this store's own.
  // A store that keeps none drops them.
  virtual void addVersions(std::span<const HistoryEntry> /*versions*/) {}

  // The store's word index, for searches: the numbers of the records whose texts hold each of
  // `words` (UTF-8, in any case; each a whole word, or the start of one where it ends in '*'),
  // newest first and below `before` (0: from the newest), at most `limit`. A store that keeps
  // one makes it when its records are loaded (or on first use, for a file made before) and keeps
  // it current on every write, whoever writes. nullopt: this store keeps no word index, and the
  // caller reads the records itself.
  // A count that moves whenever a write to the store may have been committed since it was last
  // asked, by this program or another, found without reading any record (so a list on screen
  // can follow other workstations several times a second); nullopt when the store cannot tell
  // now, and the caller reads again.
  virtual std::optional<std::uint64_t> changeCount() { return std::nullopt; }

  virtual std::optional<std::vector<std::int32_t>> searchWords(const std::vector<std::string>& /*words*/,
                                                               std::int32_t /*before*/, std::size_t /*limit*/) {
    return std::nullopt;
  }
};

}  // namespace talvorin
