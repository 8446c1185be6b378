#include "veldata/data_store.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <fstream>
#include <span>
#include <stop_token>
#include <thread>
#include <string_view>

#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "records/record_file.hpp"
#include "records/store_factory.hpp"
#include "records/store_staging.hpp"
#include "veldata/read_ahead.hpp"

namespace talvorin::veldata {

namespace fs = std::filesystem;

DriveRootScope::DriveRootScope(const fs::path& root) : previous_(driveRoot()) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(root, ec);
  setDriveRoot((ec ? root : absolute).string());
}

DriveRootScope::~DriveRootScope() { setDriveRoot(previous_); }

namespace {

// Records written per transaction: the commits then cost nothing beside the rows, and a batch
// of the widest records stays a few megabytes.
constexpr std::size_t kBatchRows = 1000;

// The file runtime's error, as the data tool reports it.
[[noreturn]] void fail(const RecordLayout& layout, std::string_view doing) {
  std::string text = LastErrorText();
  if (text.empty()) text = std::string(layout.fileName) + ": error " + std::to_string(static_cast<int>(LastErrorCode()));
  if (LastErrorCode() == FileError::NotFound) {
    text += " (is the directory an installation? `veldata init DIR` creates one)";
  }
  throw ToolError("cannot " + std::string(doing) + " " + std::string(layout.fileName) + ": " + text);
}

// Closes a record file however the scope is left.
struct OpenFile {
  RecordFile& file;
  ~OpenFile() { file.CloseFile(); }
};

std::string errnoText(int err) { return std::strerror(err); }

// Records into a store, a batch per transaction.
class BatchWriter {
 public:
  BatchWriter(RecordBackend& store, const RecordLayout& layout) : store_(store), columns_(recordColumns(layout)) {}

  void add(const RecordImage& r) {
    if (used_ == batch_.size()) batch_.emplace_back(columns_.size());
    Row& row = batch_[used_++];
    for (std::size_t i = 0; i < columns_.size(); ++i) toStored(r.data(), columns_[i], row[i]);
    ++count_;
    if (used_ == kBatchRows) flush();
  }
  void flush() {
    if (used_ > 0) store_.addAll(std::span<const Row>(batch_.data(), used_));
    used_ = 0;
  }
  std::size_t count() const { return count_; }

 private:
  RecordBackend& store_;
  std::vector<Column> columns_;
  std::vector<Row> batch_;
  std::size_t used_ = 0;
  std::size_t count_ = 0;
};

// The file must be one of ours, readable, and not in use; this also refuses a foreign or damaged
// file before anything is written. Its record count, or nullopt when the file is missing.
std::optional<std::int32_t> checkReplaceable(const RecordLayout& layout) {
  RecordImage buffer(layout);
  RecordFile file(layout, buffer.data());
  file.OpenExclusive();
  if (!file.isOpen()) {
    if (LastErrorCode() == FileError::NotFound) return std::nullopt;
    fail(layout, "open");
  }
  OpenFile guard{file};
  const std::int32_t n = file.RecordCount();
  if (LastErrorCode() != FileError::None) fail(layout, "read");
  return n;
}

void refuseEmptying(const RecordLayout& layout, std::int32_t had) {
  throw ToolError("the input holds no records: importing it would leave " + std::string(layout.fileName) +
                  " empty (it holds " + std::to_string(had) + (had == 1 ? " record" : " records") +
                  "); give --allow-empty if that is meant (nothing was changed)");
}

std::string backupStem(const RecordLayout& layout) {
  std::string stem(layout.fileName);
  stem.erase(stem.find('.'));
  return stem;
}

// VELDRANE/BACKUP/FILE-YYYYMMDD-HHMMSS.json, never one that exists (nor one being written).
fs::path backupName(const RecordLayout& layout) {
  const std::string stem = backupStem(layout);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const fs::path dir = hostPath("\\VELDRANE\\BACKUP");
  fs::path name = dir / (stem + "-" + stamp + ".json");
  for (int n = 2; fs::exists(name) || fs::exists(name.string() + ".part"); ++n) {
    name = dir / (stem + "-" + stamp + "-" + std::to_string(n) + ".json");
  }
  return name;
}

// The order of a backup's name among the file's backups (time stamp, then the number added to
// a name already taken); nullopt for a name that is not a backup of the file.
std::optional<std::pair<std::string, int>> backupOrder(std::string_view name, std::string_view stem) {
  const auto digits = [&](std::size_t at, std::size_t n) {
    if (at + n > name.size()) return false;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
  };
  std::size_t at = stem.size();
  if (!name.starts_with(stem) || name.size() < at + 21 || name[at] != '-' || !digits(at + 1, 8) ||
      name[at + 9] != '-' || !digits(at + 10, 6)) {
    return std::nullopt;
  }
  const std::string stamp(name.substr(at + 1, 15));
  at += 16;
  int n = 1;
  if (name[at] == '-') {
    std::size_t end = at + 1;
    while (end < name.size() && end < at + 8 && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
    if (end == at + 1) return std::nullopt;
    n = std::stoi(std::string(name.substr(at + 1, end - at - 1)));
    at = end;
  }
  if (name.substr(at) != ".json") return std::nullopt;
  return std::pair{stamp, n};
}

std::string backupFailed(const RecordLayout& layout, const std::string& why) {
  return std::string("cannot back up ") + std::string(layout.fileName) + " before the import: " + why +
         " (nothing was changed)";
}

// Writes every record of the file as a JSON export under VELDRANE/BACKUP/; its path.
fs::path writeBackup(const RecordLayout& layout) {
  try {
    BackupWriter backup(layout, false);
    forEachRecord(layout, [&](const RecordImage& r) { backup.write(r); });
    return backup.keep();
  } catch (const ToolError& e) {
    throw ToolError(backupFailed(layout, e.what()));
  }
}

// The backup of a file's records written on a thread of its own while the records that replace
// them are staged, and given its name only by keep(), once the new file is complete; a backup
// never kept is stopped and removed when this ends. The thread is the only one of the process
// that uses the record-file runtime until wait() returns.
class BackgroundBackup {
 public:
  explicit BackgroundBackup(const RecordLayout& layout)
      : layout_(layout), worker_([this](std::stop_token stop) { run(stop); }) {}
  BackgroundBackup(const BackgroundBackup&) = delete;
  BackgroundBackup& operator=(const BackgroundBackup&) = delete;

  // Waits for the backup to be written; after it the record-file runtime is free again.
  // Throws ToolError.
  void wait() {
    if (worker_.joinable()) worker_.join();
    if (failure_) rethrow();
  }
  // Waits for the backup and gives it its name; its path. Throws ToolError.
  fs::path keep() {
    wait();
    try {
      return writer_->keep();
    } catch (const ToolError& e) {
      throw ToolError(backupFailed(layout_, e.what()));
    }
  }

 private:
  [[noreturn]] void rethrow() const {
    try {
      std::rethrow_exception(failure_);
    } catch (const ToolError& e) {
      throw ToolError(backupFailed(layout_, e.what()));
    }
  }

  struct Stopped {};
  void run(const std::stop_token& stop) {
    try {
      writer_.emplace(layout_, false);
      // Read on a further thread while the records before are written out.
      readAhead([&](const std::function<void(const RecordImage&)>& emit) { forEachRecord(layout_, emit); })(
          [&](const RecordImage& r) {
            if (stop.stop_requested()) throw Stopped{};
            writer_->write(r);
          });
    } catch (const Stopped&) {
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  const RecordLayout& layout_;
  std::optional<BackupWriter> writer_;
  std::exception_ptr failure_;
  std::jthread worker_;  // last: stopped and joined before the writer goes
};

// Refuses records that repeat a key of a file whose key names one record. The staged file is
// read in key order, where equal keys stand together; its record numbers are the input's rows.
void refuseRepeatedKeys(const RecordLayout& staged, const RecordLayout& layout) {
  const std::optional<std::size_t> key = keyColumn(layout);
  if (!key) return;
  const Column column = recordColumns(layout)[*key];
  std::string previous;
  std::int32_t previousRow = 0;
  forEachRecord(staged, [&](const RecordImage& r) {
    const std::string value(fieldAddress(r.data(), *column.desc, column.element), column.desc->memberStride);
    if (previousRow > 0 && value == previous) {
      const std::string shown = column.type() == FieldType::Text ? "\"" + formatElement(r.data(), column) + "\""
                                                                 : formatElement(r.data(), column);
      throw ToolError("rows " + std::to_string(previousRow) + " and " + std::to_string(r.recordNumber) +
                      " of the input both give the " + column.name + " " + shown + ", but " +
                      std::string(layout.fileName) + " finds a record by its " + column.name +
                      ", so only the first could ever be used: keep one of them or change its " + column.name +
                      " (nothing was changed)");
    }
    previous = value;
    previousRow = r.recordNumber;
  });
}

}  // namespace

bool keyIsUnique(const RecordLayout& layout) {
  const std::string_view prefix = layout.prefix;
  return prefix == "FOR" || prefix == "FON" || prefix == "TIT";
}

BackupWriter::BackupWriter(const RecordLayout& layout, bool recordNumbers) : layout_(layout) {
  std::error_code ec;
  fs::create_directories(hostPath("\\VELDRANE\\BACKUP"), ec);
  if (ec) {
    throw ToolError("cannot make VELDRANE/BACKUP for the backup of " + std::string(layout.fileName) + ": " +
                    ec.message());
  }
  name_ = backupName(layout);
  // Written under a name of this process's own, created new (never through a link).
  file_ = std::make_unique<NewFile>(name_.string());
  if (!file_->isOpen()) throw ToolError("cannot write " + name_.string() + ": " + errnoText(file_->error()));
  writer_ = std::make_unique<RecordWriter>(layout, Format::Json, file_->stream(), recordNumbers);
}

BackupWriter::~BackupWriter() = default;

void BackupWriter::write(const RecordImage& record) {
  writer_->write(record);
  ++count_;
}

fs::path BackupWriter::keep() {
  writer_->finish();
  // The name is claimed only where no file has it: two imports of one second take two names.
  for (int attempt = 0;; ++attempt) {
    const int e = file_->commitNewAs(name_.string());
    if (e == 0) break;
    if (e != EEXIST || attempt >= 100) throw ToolError("cannot write " + name_.string() + ": " + errnoText(e));
    name_ = backupName(layout_);
  }
  kept_ = true;
  return name_;
}

std::size_t pruneBackups(const RecordLayout& layout, const fs::path& justWritten) {
  const std::string stem = backupStem(layout);
  std::vector<std::pair<std::pair<std::string, int>, fs::path>> backups;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(hostPath("\\VELDRANE\\BACKUP"), ec)) {
    const std::string name = entry.path().filename().string();
    if (const auto order = backupOrder(name, stem)) backups.emplace_back(*order, entry.path());
  }
  if (backups.size() <= kBackupsKept) return 0;
  std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::size_t removed = 0;
  for (std::size_t i = kBackupsKept; i < backups.size(); ++i) {
    if (fs::equivalent(backups[i].second, justWritten, ec)) continue;
    std::error_code failed;
    if (fs::remove(backups[i].second, failed)) ++removed;
  }
  return removed;
}

void forEachRecord(const RecordLayout& layout, const std::function<void(const RecordImage&)>& fn) {
  RecordImage buffer(layout);
  RecordFile file(layout, buffer.data());
  file.OpenReadOnly();
  if (!file.isOpen()) fail(layout, "open");
  OpenFile guard{file};
  // A file whose key index is damaged still reads; its order is that of the stored keys.
  clearFileError();

  file.ClearRecord(ClearMode::Lowest);
  file.PositionByKey();
  for (;;) {
    file.NextRecord();
    if (LastErrorCode() != FileError::None) {
      if (file.AtEnd() && LastErrorCode() == FileError::None) break;
      fail(layout, "read");
    }
    buffer.recordNumber = file.RecordNumber();
    fn(buffer);
  }
}

void forEachRecordByNumber(const RecordLayout& layout, const std::function<void(const RecordImage&)>& fn) {
  const std::vector<Column> columns = recordColumns(layout);
  RecordImage buffer(layout);
  std::unique_ptr<RecordBackend> store;
  try {
    store = makeRecordBackend(layout);
    store->open(OpenMode::ReadOnly);
  } catch (const BackendError& e) {
    throw ToolError("cannot open " + std::string(layout.fileName) + ": " + e.what());
  }
  try {
    store->scan([&](std::int32_t number, const Row& row) {
      for (std::size_t i = 0; i < columns.size(); ++i) fromStored(buffer.data(), columns[i], row[i]);
      buffer.recordNumber = number;
      fn(buffer);
    });
  } catch (const BackendError& e) {
    throw ToolError("cannot read " + std::string(layout.fileName) + ": " + e.what());
  }
  store->close();
}

std::vector<RecordImage> readAllRecords(const RecordLayout& layout) {
  std::vector<RecordImage> records;
  forEachRecord(layout, [&](const RecordImage& r) { records.push_back(r); });
  return records;
}

std::size_t writeNewFile(const RecordLayout& layout, const RecordSource& records) {
  std::unique_ptr<RecordBackend> store;
  try {
    store = makeRecordBackend(layout);
    store->createForLoad();
  } catch (const BackendError& e) {
    throw ToolError("cannot create " + std::string(layout.fileName) + ": " + e.what());
  }
  try {
    store->open(OpenMode::Exclusive);
    BatchWriter writer(*store, layout);
    records([&](const RecordImage& r) { writer.add(r); });
    writer.flush();
    store->finishLoad();  // the keys are built once the rows are in, whatever their order
    store->close();
    return writer.count();
  } catch (const BackendError& e) {
    throw ToolError("cannot write " + std::string(layout.fileName) + ": " + e.what());
  }
}

std::size_t writeNewFile(const RecordLayout& layout, const std::vector<RecordImage>& records) {
  return writeNewFile(layout, [&](const std::function<void(const RecordImage&)>& emit) {
    for (const RecordImage& r : records) emit(r);
  });
}

ReplaceResult replaceAllRecords(const RecordLayout& layout, const std::vector<RecordImage>& records,
                                const ReplaceOptions& options) {
  return replaceAllRecords(
      layout,
      [&](const std::function<void(const RecordImage&)>& emit) {
        for (const RecordImage& r : records) emit(r);
      },
      options);
}

ReplaceResult replaceAllRecords(const RecordLayout& layout, const RecordSource& records,
                                const ReplaceOptions& options) {
  const std::optional<std::int32_t> had = checkReplaceable(layout);
  std::unique_ptr<RecordStaging> staging;
  try {
    staging = makeRecordStaging(layout);
  } catch (const BackendError& e) {
    throw ToolError(e.what());
  }
  const RecordLayout& staged = staging->staged();
  ReplaceResult result;
  const bool keep = options.backup && had && *had > 0;
  // The records replaced are backed up while the new ones are staged where the store allows
  // it; without the backup nothing is replaced.
  std::optional<BackgroundBackup> backup;
  if (keep && staging->readsBeside()) backup.emplace(layout);
  try {
    result.records = writeNewFile(staged, records);
    if (backup) backup->wait();
    if (result.records == 0 && !options.allowEmpty && had && *had > 0) refuseEmptying(layout, *had);
    if (options.uniqueKeys && keyIsUnique(layout)) refuseRepeatedKeys(staged, layout);
    if (backup) {
      result.backup = backup->keep();
    } else if (keep) {
      result.backup = writeBackup(layout);
    }
    staging->replace();
  } catch (const BackendError& e) {
    backup.reset();
    staging->discard();
    std::error_code ec;
    if (!result.backup.empty()) fs::remove(result.backup, ec);
    throw ToolError(e.what());
  } catch (...) {
    backup.reset();
    staging->discard();
    std::error_code ec;
    if (!result.backup.empty()) fs::remove(result.backup, ec);
    throw;
  }
  if (!result.backup.empty()) result.backupsRemoved = pruneBackups(layout, result.backup);
  return result;
}

}  // namespace talvorin::veldata
