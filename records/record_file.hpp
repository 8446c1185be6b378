#pragma once
// Keyed record files shared between programs. Each file works on one record buffer (a struct
// described by a RecordLayout); every operation reports through LastErrorCode/LastErrorText.
// No exception leaves this interface.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_error.hpp"
#include "records/record_layout.hpp"

namespace talvorin {

enum class ClearMode {
  Blank,    // texts blank, numbers zero
  Lowest,   // the lowest values: a key positioned at them starts before the first record
  Highest,  // the highest values: a key positioned at them starts after the last record
};

// One earlier version of a record, as the store keeps it when a program changes or deletes the
// record (RecordFile::History).
struct RecordVersion {
  std::int64_t id = 0;            // the version's number: a later change has a higher one
  std::int32_t recordNumber = 0;  // the record it was
  bool deleted = false;           // the record was deleted (otherwise changed)
  std::int64_t changedAt = 0;     // seconds since 1970
  std::string program;            // the program that made the change, and its computer
  std::string workstation;
  std::string fields;             // the fields the change touched ("Line1, Body 3"); empty for a delete
  std::string key;                // the key of the version (CP437, or the number as digits)
};

class RecordBackend;
enum class OpenMode;
class KeepFileState;

class RecordFile {
 public:
  // The file at layout.dosPath, working on `buffer` (a struct of that layout).
  RecordFile(const RecordLayout& layout, void* buffer);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const RecordLayout& layout() const { return layout_; }
  void* buffer() const { return buffer_; }

  // Open for shared use: other programs may read and write at the same time.
  void OpenShared();
  // Open for sole use: fails while another program has the file open.
  void OpenExclusive();
  // Open for reading only, as shared use does (the data tool's export): also a file, or a
  // folder, that nobody may write. Writes fail.
  void OpenReadOnly();
  // Create the file empty, with empty keys (an existing file is an error, never replaced).
  void CreateFile();
  void CloseFile();
  bool isOpen() const;
  // Full DOS path of the file, e.g. "\VELDRANE\DATA\FONTS.DAT".
  std::string FileName() const;
  // Rebuild every key of a file opened for sole use.
  void RebuildKeys();

  // Read the first record, in key order, whose key equals the key field of the buffer.
  void GetByKey();
  // Read record number n.
  void GetByNumber(std::int32_t n);
  // Rewrite the record last read with the buffer's contents.
  void PutRecord();
  // Rewrite record n with the buffer's contents only while the file still holds `asRead` (a
  // buffer of this layout: the record as it was read), checked and written in one transaction
  // where the store allows. Returns the names of the fields another program changed meanwhile
  // ("Name", "Body 3"; nothing is written then); empty when written. A record gone meanwhile is
  // RecordNotFound.
  std::vector<std::string> PutRecordIfUnchanged(std::int32_t n, const void* asRead);
  // Delete record n only while the file still holds `asRead`, as PutRecordIfUnchanged.
  std::vector<std::string> DeleteRecordIfUnchanged(std::int32_t n, const void* asRead);
  // Add the buffer as a new record (data tool and tests; the program itself never adds).
  void AddRecord();
  // Delete the record last read (data tool and tests).
  void DeleteRecord();
  // Number of the record last read; 0 when none.
  std::int32_t RecordNumber() const;
  std::int32_t RecordCount();
  // True when the file holds at least one record; unlike RecordCount, in the same time for any
  // size of file. On a failure false, with the file error set.
  bool HasRecords();
  // The numbers of the records whose texts hold each of `words` (CP437, in any case; each a whole
  // word, or the start of one where it ends in '*'), newest first and below `before` (0: from the newest), at most `limit`, from the
  // store's word index. nullopt when the store keeps none (or it failed: LastErrorText says why);
  // the caller then reads the records itself. The buffer is not touched.
  std::optional<std::vector<std::int32_t>> SearchWords(const std::vector<std::string>& words, std::int32_t before,
                                                       std::size_t limit);
  // The earlier versions of the file's records, newest first: those older than version
  // `beforeId` (0: from the newest), at most `limit`. A store that keeps none lists none. The
  // buffer is not touched.
  std::vector<RecordVersion> History(std::int64_t beforeId, std::size_t limit);
  // The record as version `id` holds it, into the buffer (to show it); false with the file error
  // set when no such version is kept. Forgets the record number.
  bool ReadVersion(std::int64_t id);
  // Puts version `id` back: a record that still exists is rewritten with it (its present state
  // kept in turn, so a restore can be undone the same way), a deleted one is added again under
  // a new number. With `keyMustBeFree`, refused while another record holds its key. The number
  // of the record restored, with it in the buffer; 0 with the file error set.
  std::int32_t RestoreVersion(std::int64_t id, bool keyMustBeFree);
  // A count that moves whenever a write to the file may have been committed since it was last
  // asked (by this program or another), found without reading a record; nullopt when the store
  // cannot tell now (read again to be sure). Touches neither the buffer, the position nor the
  // file error.
  std::optional<std::uint64_t> ChangeCount();
  // Set the buffer to blanks and zeros, or the lowest or highest values; forgets the record number.
  void ClearRecord(ClearMode mode = ClearMode::Blank);

  // Start sequential reading at the key value held in the buffer: the next NextRecord reads
  // the first record with a key at or after it, the next PreviousRecord the last record with a
  // key at or before it. Lowest values position at the start, highest values at the end.
  void PositionByKey();
  // Start sequential reading at the record (key value of the buffer, record number): both the
  // next NextRecord and the next PreviousRecord read that record if it still exists.
  void PositionByKey(std::int32_t recordNumber);
  // Read the record after (before) the position in key order into the buffer.
  void NextRecord();
  void PreviousRecord();
  // No record after (before) the position.
  bool AtEnd();
  bool AtStart();
  // Move the position over n records (negative: backward) without reading into the buffer.
  void SkipRecords(std::int32_t n);

 private:
  friend class KeepFileState;
  // The sequential position: before the first record, after the last, set at a key value
  // (reading starts at (value, lo) forward or (value, hi) backward), or at the record last
  // read (reading continues strictly after or before it).
  struct State;  // position, column list and row scratch, kept out of this header
  State& state();
  void open(OpenMode mode);
  bool step(bool forward, bool intoBuffer);
  void rowToBuffer(State& s);
  bool wouldFind(bool forward);
  std::vector<std::string> writeIfUnchanged(std::int32_t n, const void* asRead, bool rewrite);

  const RecordLayout& layout_;
  void* buffer_;
  std::unique_ptr<RecordBackend> backend_;
  std::unique_ptr<State> state_;
  std::int32_t recordNumber_ = 0;
};

// Puts a record file back as it was when the guard was made: its current record (the number
// RecordNumber gives, which a rewrite and the generators' saved pointer use), its sequential
// position, its record buffer and the file error state. For readers that look at a file while
// other procedures rely on what it holds: a check beside a screen, a search inside a list.
class KeepFileState {
 public:
  explicit KeepFileState(RecordFile& file);
  ~KeepFileState();
  KeepFileState(const KeepFileState&) = delete;
  KeepFileState& operator=(const KeepFileState&) = delete;

 private:
  struct Saved;
  RecordFile& file_;
  std::unique_ptr<Saved> saved_;
};

}  // namespace talvorin
