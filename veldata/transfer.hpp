#pragma once
// Moving the records of one data file to and from JSON and CSV files, and changing single
// records from scripts.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "records/record_layout.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {

// The format a file name asks for by its extension (.json, .csv, any case); nullopt otherwise.
std::optional<Format> formatOf(const std::filesystem::path& file);

struct ImportOptions {
  bool allowEmpty = false;  // an input without records may empty the file
  bool merge = false;       // add and replace records instead of replacing the file
};

struct ImportResult {
  std::size_t records = 0;       // records read from the input
  std::size_t added = 0;         // --merge: records added
  std::size_t replaced = 0;      // --merge: records replaced
  std::filesystem::path backup;  // the backup of the records replaced; empty when none was needed
  std::size_t backupsRemoved = 0;  // older backups of the file removed to keep the newest
  std::vector<std::string> cutMerges;  // earlier merges found cut short, in words
};

// Replaces the records of the data file of `layout` in the installation `dir` by those of
// `input`, streamed: every row is checked, and the new file written beside the old one, before
// the data file is touched; all or nothing, the replaced records backed up first.
//
// With merge, each input record changes the record of its RecordNumber field or, without one,
// of its key (only the fields it gives), or is added when there is none; a key held by several
// records is refused with their list. The file stays open to other programs and is changed
// record by record through the record-file runtime. Every row is checked before the first is
// written, and the records to be changed are backed up first (with their RecordNumber, so that
// merging the backup puts them back). In a file whose key names one record (keyIsUnique), no
// two records may end up with one key. Throws ToolError.
ImportResult importRecords(const std::filesystem::path& dir, const RecordLayout& layout,
                           const std::filesystem::path& input, Format format, const ImportOptions& options = {});

// Writes every record of the data file to `output` ("-": to `stdoutSink`), streamed, each
// with its RecordNumber field first when recordNumbers. The data file is only read (also in a
// folder nobody may write); the output file is written under a temporary name and renamed.
// Returns the number of records exported. Throws ToolError.
std::size_t exportRecords(const std::filesystem::path& dir, const RecordLayout& layout,
                          const std::filesystem::path& output, Format format, std::ostream& stdoutSink,
                          bool recordNumbers = false);

enum class RecordChange { Add, Update, Delete };

struct ChangeResult {
  std::int32_t recordNumber = 0;
  std::string what;  // "added as record 12", ...
  std::string key;   // the record's key after the change (UTF-8, trailing blanks cut)
  std::string followed;  // what the KeyFollow said
};

// One record of a script, as one JSON object: Add takes the fields given (the others blank);
// Update finds the record by its RecordNumber field or, without one, by its key and sets only
// the fields given; Delete finds it the same way. A key held by several records is refused with
// their list; in a file whose key names one record, a key another record holds is refused. Through the record-file runtime, shared, so
// the print program may have the file open. Throws ToolError.
//
// `follow`, when given, is told of the key before and after an update or deletion (after: ""
// for a deletion) just before the record is written, with the drive root set, and may throw
// ToolError to stop the write; `settled` is told whether the write was made and returns what
// to say of it (ChangeResult::followed). So what is kept under the key (a person's photo) goes
// with it in the same step.
struct KeyFollow {
  std::function<void(const std::string& before, const std::string& after)> follow;
  std::function<std::string(bool written)> settled;
};
ChangeResult changeRecord(const std::filesystem::path& dir, const RecordLayout& layout, RecordChange change,
                          const std::string& json, const KeyFollow* keyFollow = nullptr);

}  // namespace talvorin::veldata
