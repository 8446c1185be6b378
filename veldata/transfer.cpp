#include "veldata/transfer.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>
#include <string>
#include <string_view>

#include "base/new_file.hpp"
#include "base/file_error.hpp"
#include "records/field_model.hpp"
#include "records/record_backend.hpp"
#include "records/record_file.hpp"
#include "veldata/data_store.hpp"
#include "veldata/leftovers.hpp"
#include "veldata/progress.hpp"
#include "veldata/read_ahead.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {

namespace fs = std::filesystem;

std::optional<Format> formatOf(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".json") return Format::Json;
  if (ext == ".csv") return Format::Csv;
  return std::nullopt;
}

namespace {

void requireInstallation(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir / "VELDRANE" / "DATA", ec)) {
    throw ToolError(dir.string() + " holds no installation (no VELDRANE/DATA folder); `veldata init " +
                    dir.string() + "` creates one");
  }
}

std::ifstream openInput(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot read " + path.string() + ": " + std::strerror(errno));
  return in;
}

// Reads the input file record by record into `sink`. With `position`, how far into the file the
// reading has got is kept there now and then (for a progress line on another thread).
std::size_t readInput(const RecordLayout& layout, const fs::path& input, Format format, const RecordSink& sink,
                      ReadOptions options = {}, std::atomic<std::uint64_t>* position = nullptr) {
  std::ifstream in = openInput(input);
  // A larger buffer than the stream's own: the parsers read a character at a time from it.
  std::vector<char> buffer(1 << 16);
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  const std::string source = input.filename().string();
  std::uint64_t handed = 0;
  const RecordSink noted = [&](RecordImage& r, const std::vector<std::size_t>& given) {
    if (++handed % 1024 == 0) {
      const std::streamoff at = in.tellg();
      if (at > 0) position->store(static_cast<std::uint64_t>(at), std::memory_order_relaxed);
    }
    sink(r, given);
  };
  const RecordSink& to = position ? noted : sink;
  const std::size_t n = format == Format::Json ? readJson(layout, in, source, to, options)
                                                : readCsv(layout, in, source, to, options);
  if (in.bad()) throw ToolError("cannot read " + input.string());
  return n;
}

// Every record of the data file, read on a thread of its own a few batches ahead of the
// writing of the export.
RecordSource readFile(const RecordLayout& layout) {
  return readAhead([&layout](const std::function<void(const RecordImage&)>& emit) { forEachRecord(layout, emit); });
}

// Copies the fields an input gave from `from` into `to`.
void copyGiven(const RecordLayout& layout, const std::vector<std::size_t>& given, const RecordImage& from, void* to) {
  const std::vector<Column> columns = recordColumns(layout);
  for (std::size_t k : given) {
    const Column& c = columns[k];
    std::memcpy(fieldAddress(to, *c.desc, c.element), fieldAddress(from.data(), *c.desc, c.element), c.desc->memberStride);
  }
}

// The key column of a layout, by name and value, for messages.
std::string keyName(const RecordLayout& layout) { return recordColumns(layout)[*keyColumn(layout)].name; }
std::string keyValue(const RecordImage& r) {
  const Column column = recordColumns(r.layout())[*keyColumn(r.layout())];
  const std::string value = formatElement(r.data(), column);
  return column.type() == FieldType::Text ? "\"" + value + "\"" : value;
}

bool sameKey(const RecordLayout& layout, const void* a, const void* b) {
  const FieldDesc& key = layout.key();
  return std::memcmp(fieldAddress(a, key), fieldAddress(b, key), key.memberStride) == 0;
}

// The records of one key as a message lists them: "record 4 (Line1 \"...\"), record 9 (...)",
// each with the first text field, beside the key, whose values tell them apart.
std::string listRecords(const std::vector<RecordImage>& records, bool more) {
  const std::vector<Column> columns = recordColumns(records.front().layout());
  const std::optional<std::size_t> key = keyColumn(records.front().layout());
  std::optional<std::size_t> telling;
  for (std::size_t i = 0; i < columns.size() && !telling; ++i) {
    if ((key && i == *key) || columns[i].type() != FieldType::Text) continue;
    for (const RecordImage& r : records) {
      if (formatElement(r.data(), columns[i]) != formatElement(records.front().data(), columns[i])) telling = i;
    }
  }
  std::string text;
  for (const RecordImage& r : records) {
    if (!text.empty()) text += ", ";
    text += "record " + std::to_string(r.recordNumber);
    if (telling) text += " (" + columns[*telling].name + " \"" + formatElement(r.data(), columns[*telling]) + "\")";
  }
  return more ? text + ", ..." : text;
}

// A record file of the installation opened shared, closed however the scope is left.
class SharedFile {
 public:
  explicit SharedFile(const RecordLayout& layout) : buffer_(layout), file_(layout, buffer_.data()) {
    file_.OpenShared();
    if (!file_.isOpen() || LastErrorCode() != FileError::None) {
      const std::string why = LastErrorText();
      file_.CloseFile();
      throw ToolError("cannot open " + std::string(layout.fileName) + ": " + why);
    }
  }
  ~SharedFile() { file_.CloseFile(); }
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  RecordImage& buffer() { return buffer_; }
  RecordFile& file() { return file_; }
  bool ok() const { return LastErrorCode() == FileError::None; }

  // Reads record number n; false when there is none.
  bool read(std::int32_t n) {
    file_.GetByNumber(n);
    if (LastErrorCode() == FileError::RecordNotFound) return false;
    if (LastErrorCode() != FileError::None) throw ToolError(LastErrorText());
    buffer_.recordNumber = file_.RecordNumber();
    return true;
  }

  // The records whose key equals that of `named`, in key order, at most `limit`; `more` tells
  // whether there are others beyond.
  std::vector<RecordImage> withKey(const RecordImage& named, std::size_t limit, bool* more = nullptr) {
    std::vector<RecordImage> found;
    named.copyTo(buffer_.data());
    file_.PositionByKey();
    if (more) *more = false;
    for (;;) {
      file_.NextRecord();
      if (LastErrorCode() != FileError::None) {
        if (file_.AtEnd() && LastErrorCode() == FileError::None) break;
        throw ToolError(LastErrorText());
      }
      if (!sameKey(buffer_.layout(), buffer_.data(), named.data())) break;
      if (found.size() == limit) {
        if (more) *more = true;
        break;
      }
      buffer_.recordNumber = file_.RecordNumber();
      found.push_back(buffer_);
    }
    return found;
  }

  // The number of the one record of the key of `named`; 0 when there is none. Several records
  // of the key are refused with their list, as a record must then be named by its number.
  std::int32_t onlyWithKey(const RecordImage& named) {
    bool more = false;
    const std::vector<RecordImage> found = withKey(named, kListed, &more);
    if (found.empty()) return 0;
    if (found.size() > 1) {
      const RecordLayout& layout = named.layout();
      std::string stem(layout.fileName);
      stem.erase(stem.find('.'));
      throw ToolError(std::string(layout.fileName) + " holds " + (more ? "more than " : "") +
                      std::to_string(found.size()) + " records with the " + keyName(layout) + " " + keyValue(named) +
                      ": " + listRecords(found, more) + "; give the RecordNumber of the one meant (`veldata export DIR " +
                      stem + " - --record-numbers` shows every record's number)");
    }
    return found.front().recordNumber;
  }

  // Refuses a key of a file whose key names one record when a record other than `self` (0:
  // any) already holds it.
  void refuseTakenKey(const RecordImage& named, std::int32_t self) {
    const RecordLayout& layout = named.layout();
    if (!keyIsUnique(layout)) return;
    for (const RecordImage& holder : withKey(named, 2)) {
      if (holder.recordNumber == self) continue;
      throw ToolError(std::string(layout.fileName) + " already holds the " + keyName(layout) + " " + keyValue(named) +
                      " in record " + std::to_string(holder.recordNumber) + ", and a record is found by its " +
                      keyName(layout) + ", so a second one could never be used: change record " +
                      std::to_string(holder.recordNumber) + " (`veldata update`) or give another " + keyName(layout));
    }
  }

 private:
  static constexpr std::size_t kListed = 10;  // records of one key listed in a message
  RecordImage buffer_;
  RecordFile file_;
};

bool gives(const std::vector<std::size_t>& given, std::optional<std::size_t> column) {
  return column && std::find(given.begin(), given.end(), *column) != given.end();
}

// Each input record changes the record of its RecordNumber, or of its key when it gives none
// (only the fields given; the others keep their values), or is added. The whole input is
// checked first, against the file as it is: every value, each record found, no key of a file
// whose key names one record taken twice, no record changed by two rows; meanwhile the records
// to be changed are written to the backup, which is kept before the first record is written.
// A failure that came without words still says what failed.
std::string withReason(const std::string& why) {
  if (!why.empty()) return why;
  if (!LastErrorText().empty()) return LastErrorText();
  return "the data file could not be read or written, and the store gave no reason (a lost connection to the "
         "database server, or a full disk)";
}

class Merge {
 public:
  Merge(const RecordLayout& layout, const fs::path& input, Format format)
      : layout_(layout), input_(input), format_(format), source_(input.filename().string()),
        key_(keyColumn(layout)), target_(layout) {}

  ImportResult run() {
    result_.records = readInput(layout_, input_, format_, [&](RecordImage& r, const std::vector<std::size_t>& given) {
      plan(r, given);
    }, kOptions);
    refuseRecordsChangedTwice();
    keepBackup();
    // Until the last record is written a note beside the backups says what this merge is doing,
    // so a merge that is killed halfway leaves a trace the next run and `veldata check` report.
    const MergeNote note(layout_, source_, result_.backup);
    row_ = 0;
    readInput(layout_, input_, format_, [&](RecordImage& r, const std::vector<std::size_t>& given) {
      write(r, given);
    }, kOptions);
    return result_;
  }

 private:
  static constexpr ReadOptions kOptions{.recordNumbers = true};

  ToolError refused(const std::string& why) const {
    return ToolError(source_ + ", row " + std::to_string(row_) + ": " + withReason(why) + " (nothing was changed)");
  }

  // The first pass: the record a row changes (0 to add), checked against the file as it is.
  void plan(RecordImage& r, const std::vector<std::size_t>& given) {
    ++row_;
    std::int32_t at = 0;
    try {
      if (r.recordNumber > 0) {
        if (!target_.read(r.recordNumber)) {
          throw ToolError(std::string(layout_.fileName) + " has no record number " + std::to_string(r.recordNumber) +
                          " (leave RecordNumber out to add the record)");
        }
        at = r.recordNumber;
      } else if (layout_.hasKey()) {
        at = target_.onlyWithKey(r);
      }
      if (gives(given, key_) && keyIsUnique(layout_)) refuseKeyGivenTwice(r, at);
      if (at > 0) backUp(at);
    } catch (const ToolError& e) {
      throw refused(e.what());
    }
    targets_.push_back(at);
  }

  // A key that names one record is given by one row only, and is not another record's.
  void refuseKeyGivenTwice(const RecordImage& r, std::int32_t at) {
    std::string value(fieldAddress(r.data(), layout_.key()), layout_.key().memberStride);
    if (auto [it, fresh] = keyRows_.emplace(std::move(value), row_); !fresh) {
      throw ToolError("row " + std::to_string(it->second) + " gives the " + keyName(layout_) + " " + keyValue(r) +
                      " too, and " + std::string(layout_.fileName) + " finds a record by its " + keyName(layout_) +
                      ": keep one of the two rows");
    }
    target_.refuseTakenKey(r, at);
  }

  // The record as it is goes to the backup, made for the first record to be changed.
  void backUp(std::int32_t at) {
    if (!target_.read(at)) throw ToolError(std::string(layout_.fileName) + ": record " + std::to_string(at) + " is gone");
    if (!backup_) backup_.emplace(layout_, true);
    backup_->write(target_.buffer());
    changed_.emplace_back(at, row_);
  }

  void refuseRecordsChangedTwice() {
    std::sort(changed_.begin(), changed_.end());
    for (std::size_t i = 1; i < changed_.size(); ++i) {
      if (changed_[i].first == changed_[i - 1].first) {
        row_ = changed_[i].second;
        throw refused("row " + std::to_string(changed_[i - 1].second) + " changes record " +
                      std::to_string(changed_[i].first) + " too; give each record's changes in one row");
      }
    }
  }

  void keepBackup() {
    if (!backup_) return;
    try {
      result_.backup = backup_->keep();
    } catch (const ToolError& e) {
      throw ToolError(std::string("cannot back up the records to be changed: ") + e.what() + " (nothing was changed)");
    }
    result_.backupsRemoved = pruneBackups(layout_, result_.backup);
  }

  ToolError stopped(const std::string& why) const {
    return ToolError(source_ + ", row " + std::to_string(row_) + ": " + withReason(why) + " (" +
                     std::to_string(result_.added + result_.replaced) + " records before it were written" +
                     (result_.backup.empty() ? std::string() : "; the records changed are in " + result_.backup.string()) +
                     ")");
  }

  // The second pass: each row changes its record or is added.
  void write(RecordImage& r, const std::vector<std::size_t>& given) {
    const std::int32_t at = targets_[row_++];
    if (at > 0) {
      try {
        if (!target_.read(at)) throw ToolError(std::string(layout_.fileName) + ": record " + std::to_string(at) +
                                               " was deleted by another program meanwhile");
      } catch (const ToolError& e) {
        throw stopped(e.what());
      }
      copyGiven(layout_, given, r, target_.buffer().data());
      target_.file().PutRecord();
      ++result_.replaced;
    } else {
      r.copyTo(target_.buffer().data());
      target_.file().AddRecord();
      ++result_.added;
    }
    if (!target_.ok()) throw stopped(LastErrorText());
  }

  const RecordLayout& layout_;
  const fs::path& input_;
  Format format_;
  std::string source_;
  std::optional<std::size_t> key_;
  SharedFile target_;
  ImportResult result_;
  std::optional<BackupWriter> backup_;
  std::vector<std::int32_t> targets_;                          // per row: the record it changes, 0 to add
  std::vector<std::pair<std::int32_t, std::size_t>> changed_;  // (record, row) of the rows that change one
  std::map<std::string, std::size_t> keyRows_;                 // the keys given, where they must name one record
  std::size_t row_ = 0;
};

ImportResult mergeRecords(const RecordLayout& layout, const fs::path& input, Format format) {
  return Merge(layout, input, format).run();
}

}  // namespace

ImportResult importRecords(const fs::path& dir, const RecordLayout& layout, const fs::path& input, Format format,
                           const ImportOptions& options) {
  requireInstallation(dir);
  (void)openInput(input);  // an input that cannot be read is named before anything else
  DriveRootScope root(dir);
  // What killed imports left half written goes; a merge cut short is told of.
  std::vector<std::string> cutMerges = clearLeftovers(dir);
  if (options.merge) {
    ImportResult merged = mergeRecords(layout, input, format);
    merged.cutMerges = std::move(cutMerges);
    return merged;
  }
  ImportResult result;
  result.cutMerges = std::move(cutMerges);
  // How far the reading has got, for the progress line: the records written and the share of
  // the input's bytes parsed.
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(input, ec);
  std::atomic<std::uint64_t> position{0};
  ProgressLine progress = ProgressLine::onTerminal(std::string(layout.fileName), "records read");
  // The input is parsed on a thread of its own while the records before are written.
  const RecordSource parsed = readAhead([&](const std::function<void(const RecordImage&)>& emit) {
    readInput(layout, input, format, [&](RecordImage& r, const std::vector<std::size_t>&) { emit(r); }, {},
              &position);
  });
  std::uint64_t written = 0;
  const RecordSource counted = [&](const std::function<void(const RecordImage&)>& emit) {
    parsed([&](const RecordImage& r) {
      emit(r);
      if (++written % 1024 == 0 && progress.shown()) {
        const double fraction =
            ec || size == 0 ? -1.0 : static_cast<double>(position.load(std::memory_order_relaxed)) / static_cast<double>(size);
        progress.update(written, fraction);
      }
    });
    progress.note(withThousands(written) + " records read; building the keys" +
                  (searchedByWords(layout) ? " and the word index" : ""));
  };
  const ReplaceResult replaced = replaceAllRecords(
      layout, counted, ReplaceOptions{.allowEmpty = options.allowEmpty, .backup = true, .uniqueKeys = true});
  progress.clear();
  result.records = replaced.records;
  result.backup = replaced.backup;
  result.backupsRemoved = replaced.backupsRemoved;
  return result;
}

std::size_t exportRecords(const fs::path& dir, const RecordLayout& layout, const fs::path& output,
                          Format format, std::ostream& stdoutSink, bool recordNumbers) {
  requireInstallation(dir);
  std::size_t n = 0;
  if (output == "-") {
    DriveRootScope root(dir);
    RecordWriter writer(layout, format, stdoutSink, recordNumbers);
    readFile(layout)([&](const RecordImage& r) {
      writer.write(r);
      ++n;
    });
    writer.finish();
    if (!stdoutSink) throw ToolError("cannot write the export to the standard output");
    return n;
  }

  // An export replaces an earlier export, never a data file (of this or any installation).
  {
    std::ifstream existing(output, std::ios::binary);
    char magic[16] = {};
    if (existing && existing.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) ==
                                                              std::string_view("SQLite format 3\0", 16)) {
      throw ToolError(output.string() + " is a database file, perhaps a data file; an export never replaces one "
                      "(nothing was written). Name a .json or .csv file.");
    }
  }

  // Written under a name of this process's own, created new (never through a link), renamed
  // over the output when whole.
  NewFile file(output.string());
  if (!file.isOpen()) throw ToolError("cannot write " + output.string() + ": " + std::strerror(file.error()));
  {
    DriveRootScope root(dir);
    RecordWriter writer(layout, format, file.stream(), recordNumbers);
    readFile(layout)([&](const RecordImage& r) {
      writer.write(r);
      ++n;
    });
    writer.finish();
  }
  if (const int e = file.commit(); e != 0) throw ToolError("cannot write " + output.string() + ": " + std::strerror(e));
  return n;
}

namespace {

// One record as a command gives it, with the columns it gives.
struct GivenRecord {
  RecordImage record;
  std::vector<std::size_t> given;
};

GivenRecord readGivenRecord(const RecordLayout& layout, RecordChange change, const std::string& json) {
  const std::size_t first = json.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || json[first] != '{') {
    throw ToolError("give the record as one JSON object, such as {\"Name\": \"Rosa Delgado\"}");
  }
  std::istringstream in("[" + json + "]");
  std::optional<RecordImage> record;
  std::vector<std::size_t> given;
  try {
    readJson(layout, in, "the record", [&](RecordImage& r, const std::vector<std::size_t>& g) {
      if (record) throw ToolError("give one record, not several");
      record = r;
      given = g;
    }, ReadOptions{.recordNumbers = change != RecordChange::Add});
  } catch (const ToolError& e) {
    // One record has no rows to count: "field Line1Font: number 300 out of range (0 to 255)".
    std::string why = e.what();
    for (const std::string_view prefix : {"the record, row 1, ", "the record, row 1: "}) {
      if (why.starts_with(prefix)) why.erase(0, prefix.size());
    }
    throw ToolError(std::string(layout.fileName) + ": " + why + " (nothing was changed)");
  }
  if (!record) throw ToolError("give the record as one JSON object, such as {\"Name\": \"Rosa Delgado\"}");
  if (change == RecordChange::Add && record->recordNumber != 0) {
    throw ToolError("a record to add has no RecordNumber yet; leave it out");
  }
  return {std::move(*record), std::move(given)};
}

std::string storedKey(const RecordLayout& layout, const void* buffer) {
  const std::optional<std::size_t> k = keyColumn(layout);
  if (!k) return {};
  Value v;
  toStored(buffer, recordColumns(layout)[*k], v);
  return v.bytes;
}

ToolError refusedChange(const std::string& why) { return ToolError(why + " (nothing was changed)"); }

ChangeResult addGivenRecord(const RecordLayout& layout, SharedFile& target, const RecordImage& record) {
  const std::string file(layout.fileName);
  try {
    if (keyColumn(layout)) target.refuseTakenKey(record, 0);
  } catch (const ToolError& e) {
    throw refusedChange(e.what());
  }
  record.copyTo(target.buffer().data());
  target.file().AddRecord();
  if (!target.ok()) throw ToolError("cannot add to " + file + ": " + LastErrorText());
  ChangeResult result;
  result.recordNumber = target.file().RecordNumber();
  result.what = file + ": record " + std::to_string(result.recordNumber) + " added";
  result.key = storedKey(layout, target.buffer().data());
  return result;
}

// The record an update or a delete names, by its RecordNumber or its key; read into the buffer.
std::int32_t namedRecord(const RecordLayout& layout, SharedFile& target, RecordChange change,
                         const GivenRecord& named) {
  const std::string file(layout.fileName);
  const std::optional<std::size_t> key = keyColumn(layout);
  const RecordImage& record = named.record;
  const bool byKey = record.recordNumber == 0 && gives(named.given, key);
  if (record.recordNumber == 0 && !byKey) {
    throw ToolError("name the record: give its RecordNumber" +
                    (key ? " or its " + recordColumns(layout)[*key].name : std::string()));
  }
  std::int32_t at = record.recordNumber;
  try {
    if (byKey) at = target.onlyWithKey(record);
    if (at == 0 || !target.read(at)) {
      throw ToolError(file + " has no such record (" +
                      (byKey ? "no " + keyName(layout) + " " + keyValue(record)
                             : "no record number " + std::to_string(record.recordNumber)) +
                      ")");
    }
    if (change == RecordChange::Update && gives(named.given, key)) {
      target.refuseTakenKey(record, at);
      if (!target.read(at)) throw ToolError(file + ": record " + std::to_string(at) + " is gone");
    }
  } catch (const ToolError& e) {
    throw refusedChange(e.what());
  }
  return at;
}

}  // namespace

ChangeResult changeRecord(const fs::path& dir, const RecordLayout& layout, RecordChange change,
                          const std::string& json, const KeyFollow* keyFollow) {
  requireInstallation(dir);
  const GivenRecord named = readGivenRecord(layout, change, json);
  DriveRootScope root(dir);
  SharedFile target(layout);
  if (change == RecordChange::Add) return addGivenRecord(layout, target, named.record);
  ChangeResult result;
  const std::string file(layout.fileName);
  result.recordNumber = namedRecord(layout, target, change, named);
  const std::string before = storedKey(layout, target.buffer().data());
  // Settles what follows the key once the write is made or refused.
  const auto settle = [&](bool written) {
    if (keyFollow && keyFollow->settled) result.followed = keyFollow->settled(written);
  };
  if (change == RecordChange::Delete) {
    if (keyFollow && keyFollow->follow) keyFollow->follow(before, "");
    target.file().DeleteRecord();
    settle(target.ok());
    if (!target.ok()) throw ToolError("cannot delete from " + file + ": " + LastErrorText());
    result.what = file + ": record " + std::to_string(result.recordNumber) + " deleted";
    result.key = before;
    return result;
  }
  copyGiven(layout, named.given, named.record, target.buffer().data());
  if (keyFollow && keyFollow->follow) keyFollow->follow(before, storedKey(layout, target.buffer().data()));
  target.file().PutRecord();
  settle(target.ok());
  if (!target.ok()) throw ToolError("cannot update " + file + ": " + LastErrorText());
  result.what = file + ": record " + std::to_string(result.recordNumber) + " updated";
  result.key = storedKey(layout, target.buffer().data());
  return result;
}

}  // namespace talvorin::veldata
