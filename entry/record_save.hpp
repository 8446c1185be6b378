#pragma once
// Saving and deleting one record of a shared file without overwriting what another program
// wrote meanwhile: the record as it was read when the screen opened it is compared with the
// record as the file holds it now, and a save or delete is refused when they differ (unless the
// operator chose to save over). Every write is one record through the record-file runtime.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "records/record_file.hpp"

namespace talvorin::entry {

struct SaveOutcome {
  enum Kind {
    Saved,             // written; recno holds its number
    ChangedElsewhere,  // the file's record differs from the one opened: `changed` names how
    DeletedElsewhere,  // the record is gone from the file
    Failed,            // the file runtime refused: `error` holds its text
  };
  Kind kind = Saved;
  std::vector<std::string> changed;
  std::string error;
};

// Writes `edited` (a buffer of the file's layout, `size` bytes) as record `recno`, or as a new
// record when recno is 0 (recno then gets its number). With `force` false the save is refused
// when the stored record no longer equals `original`; with `force` true it writes over the
// change, and a record deleted meanwhile is added again. The file's buffer is used on the way.
SaveOutcome saveRecord(RecordFile& file, std::int32_t& recno, const void* original,
                       const void* edited, std::size_t size, bool force);

// Deletes record `recno`, refused as a save is when it changed since it was read.
SaveOutcome deleteRecord(RecordFile& file, std::int32_t recno, const void* original,
                         std::size_t size, bool force);

template <class Rec>
SaveOutcome saveRecord(RecordFile& file, std::int32_t& recno, const Rec& original, const Rec& edited,
                       bool force) {
  static_assert(std::is_trivially_copyable_v<Rec>);
  return saveRecord(file, recno, &original, &edited, sizeof(Rec), force);
}

template <class Rec>
SaveOutcome deleteRecord(RecordFile& file, std::int32_t recno, const Rec& original, bool force) {
  static_assert(std::is_trivially_copyable_v<Rec>);
  return deleteRecord(file, recno, &original, sizeof(Rec), force);
}

// The number of another record than `recno` whose key equals the key of `edited` (a buffer of
// the file's layout), 0 when there is none (or the file has no key). The file's buffer and its
// sequential position are used on the way.
std::int32_t otherRecordWithKey(RecordFile& file, const void* edited, std::int32_t recno);

// The refusal of a save of record `recno` as `edited` (read as `original`) that would store a
// second record of the key (a copy not yet renamed, a rename to a key already stored), or "";
// `keyWord` is how the screen calls the key ("name"), empty where records may share it. A record
// that keeps the key it was read with may be saved even where an older file holds that key twice.
std::string keyInUseRefusal(RecordFile& file, const std::string& keyWord, const void* original, const void* edited,
                            std::int32_t recno);

// Where records may share a key (`keyWord` not empty), a save that gives this record a key other
// records have (a copy not yet renamed, a new record of a name already entered) asks first:
// every record of the key prints on its runs, so both would print together. True to save.
bool keySharedAgreed(RecordFile& file, const std::string& keyWord, const void* original, const void* edited,
                     std::int32_t recno);

// The letters a to z of `s` in capitals.
std::string upperAscii(std::string s);

// A field both the operator and another program changed, to different values: what each made
// of it (CP437, as the screen shows it).
struct BothChanged {
  std::string name;    // "Line1", "Body 3"
  std::string mine;
  std::string theirs;
  std::size_t column;  // into recordColumns(layout)
};

// The save of `edited` (opened as `original`) merged with another program's change, which left
// the record as `stored`: into `merged` goes the stored record with every field the operator
// changed taken from `edited`. Fields changed on both sides to different values are listed (and
// take the operator's value in `merged` until takeTheirs says otherwise); none listed: the two
// changes touch different fields and can both be kept.
std::vector<BothChanged> mergeChanges(const RecordLayout& layout, const void* original, const void* edited,
                                      const void* stored, void* merged, std::size_t size);
// Puts the other program's value of one field both changed into `merged`.
void takeTheirs(const RecordLayout& layout, const BothChanged& field, const void* stored, void* merged);

// "Name, Body 3 and Line 5", for the refusal.
std::string joinedNames(const std::vector<std::string>& names);

}  // namespace talvorin::entry
