#include "veldata/transfer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>
#include <string>
#include <string_view>

#include "base/file_error.hpp"
#include "records/field_model.hpp"
#include "records/record_file.hpp"
#include "veldata/data_store.hpp"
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
    throw DataError(dir.string() + " holds no installation (no VELDRANE/DATA folder); `veldata init " +
                    dir.string() + "` creates one");
  }
}

std::ifstream openInput(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataError("cannot read " + path.string() + ": " + std::strerror(errno));
  return in;
}

// Reads the input file record by record into `sink`.
std::size_t readInput(const RecordLayout& layout, const fs::path& input, Format format, const RecordSink& sink,
                      ReadOptions options = {}) {
  std::ifstream in = openInput(input);
  // A larger buffer than the stream's own: the parsers read a character at a time from it.
  std::vector<char> buffer(1 << 16);
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  const std::string source = input.filename().string();
  const std::size_t n = format == Format::Json ? readJson(layout, in, source, sink, options)
                                                : readCsv(layout, in, source, sink, options);
  if (in.bad()) throw DataError("cannot read " + input.string());
  return n;
}

// Copies the fields an input gave from `from` into `to`.
void copyGiven(const RecordLayout& layout, const std::vector<std::size_t>& given, const RecordImage& from, void* to) {
  const std::vector<Column> columns = recordColumns(layout);
  for (std::size_t k : given) {
    const Column& c = columns[k];
    std::memcpy(fieldAddress(to, *c.desc, c.element), fieldAddress(from.data(), *c.desc, c.element), c.desc->memberStride);
  }
}

// A record file of the installation opened shared, closed however the scope is left.
class SharedFile {
 public:
  explicit SharedFile(const RecordLayout& layout) : buffer_(layout), file_(layout, buffer_.data()) {
    file_.OpenShared();
    if (!file_.isOpen() || LastErrorCode() != FileError::None) {
      const std::string why = LastErrorText();
      file_.CloseFile();
      throw DataError("cannot open " + std::string(layout.fileName) + ": " + why);
    }
  }
  ~SharedFile() { file_.CloseFile(); }
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  RecordImage& buffer() { return buffer_; }
  RecordFile& file() { return file_; }
  bool ok() const { return LastErrorCode() == FileError::None; }

  // Reads the record an input record names: by its record number where given, else by its key.
  // False when there is none.
  bool find(const RecordImage& named, bool byKey) {
    if (named.recordNumber > 0) {
      file_.GetByNumber(named.recordNumber);
    } else if (byKey) {
      named.copyTo(buffer_.data());
      file_.GetByKey();
    } else {
      return false;
    }
    if (LastErrorCode() == FileError::RecordNotFound) return false;
    if (LastErrorCode() != FileError::None) throw DataError(LastErrorText());
    return true;
  }

 private:
  RecordImage buffer_;
  RecordFile file_;
};

ImportResult mergeRecords(const RecordLayout& layout, const fs::path& input, Format format) {
  ImportResult result;
  const ReadOptions options{.recordNumbers = true};
  // Every row is checked before the first is written.
  result.records = readInput(layout, input, format, [](RecordImage&, const std::vector<std::size_t>&) {}, options);
  SharedFile target(layout);
  std::size_t row = 0;
  readInput(layout, input, format, [&](RecordImage& r, const std::vector<std::size_t>&) {
    ++row;
    const auto stopped = [&](const std::string& why) {
      return DataError(input.filename().string() + ", row " + std::to_string(row) + ": " + why + " (" +
                       std::to_string(result.added + result.replaced) + " records before it were written)");
    };
    bool found = false;
    try {
      found = target.find(r, layout.hasKey());
    } catch (const DataError& e) {
      throw stopped(e.what());
    }
    if (!found && r.recordNumber > 0) {
      throw stopped(std::string(layout.fileName) + " has no record number " + std::to_string(r.recordNumber) +
                    " (leave RecordNumber out to add the record)");
    }
    r.copyTo(target.buffer().data());
    if (found) {
      target.file().PutRecord();
      ++result.replaced;
    } else {
      target.file().AddRecord();
      ++result.added;
    }
    if (!target.ok()) throw stopped(LastErrorText());
  }, options);
  return result;
}

}  // namespace

ImportResult importRecords(const fs::path& dir, const RecordLayout& layout, const fs::path& input, Format format,
                           const ImportOptions& options) {
  requireInstallation(dir);
  (void)openInput(input);  // an input that cannot be read is named before anything else
  DriveRootScope root(dir);
  if (options.merge) return mergeRecords(layout, input, format);
  ImportResult result;
  const ReplaceResult replaced = replaceAllRecords(
      layout,
      [&](const std::function<void(const RecordImage&)>& emit) {
        readInput(layout, input, format, [&](RecordImage& r, const std::vector<std::size_t>&) { emit(r); });
      },
      ReplaceOptions{.allowEmpty = options.allowEmpty, .backup = true});
  result.records = replaced.records;
  result.backup = replaced.backup;
  return result;
}

std::size_t exportRecords(const fs::path& dir, const RecordLayout& layout, const fs::path& output,
                          Format format, std::ostream& stdoutSink) {
  requireInstallation(dir);
  std::size_t n = 0;
  if (output == "-") {
    DriveRootScope root(dir);
    RecordWriter writer(layout, format, stdoutSink);
    forEachRecord(layout, [&](const RecordImage& r) {
      writer.write(r);
      ++n;
    });
    writer.finish();
    if (!stdoutSink) throw DataError("cannot write the export to the standard output");
    return n;
  }

  // An export replaces an earlier export, never a data file (of this or any installation).
  {
    std::ifstream existing(output, std::ios::binary);
    char magic[16] = {};
    if (existing && existing.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) ==
                                                              std::string_view("SQLite format 3\0", 16)) {
      throw DataError(output.string() + " is a database file, perhaps a data file; an export never replaces one "
                      "(nothing was written). Name a .json or .csv file.");
    }
  }

  const fs::path temp = output.string() + ".part-" + std::to_string(::getpid());
  auto removeTemp = [&] {
    std::error_code ec;
    fs::remove(temp, ec);
  };
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw DataError("cannot write " + output.string() + ": " + std::strerror(errno));
    try {
      DriveRootScope root(dir);
      RecordWriter writer(layout, format, out);
      forEachRecord(layout, [&](const RecordImage& r) {
        writer.write(r);
        ++n;
      });
      writer.finish();
    } catch (...) {
      out.close();
      removeTemp();
      throw;
    }
    if (!out) {
      removeTemp();
      throw DataError("cannot write " + output.string() + " (is the disk full?)");
    }
  }
  std::error_code ec;
  fs::rename(temp, output, ec);
  if (ec) {
    removeTemp();
    throw DataError("cannot write " + output.string() + ": " + ec.message());
  }
  return n;
}

ChangeResult changeRecord(const fs::path& dir, const RecordLayout& layout, RecordChange change,
                          const std::string& json) {
  requireInstallation(dir);
  const std::size_t first = json.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || json[first] != '{') {
    throw DataError("give the record as one JSON object, such as {\"Name\": \"Rosa Delgado\"}");
  }
  std::istringstream in("[" + json + "]");
  std::optional<RecordImage> record;
  std::vector<std::size_t> given;
  try {
    readJson(layout, in, "the record", [&](RecordImage& r, const std::vector<std::size_t>& g) {
      if (record) throw DataError("give one record, not several");
      record = r;
      given = g;
    }, ReadOptions{.recordNumbers = change != RecordChange::Add});
  } catch (const DataError& e) {
    // One record has no rows to count: "field Line1Font: number 300 out of range (0 to 255)".
    std::string why = e.what();
    for (const std::string_view prefix : {"the record, row 1, ", "the record, row 1: "}) {
      if (why.starts_with(prefix)) why.erase(0, prefix.size());
    }
    throw DataError(std::string(layout.fileName) + ": " + why + " (nothing was changed)");
  }
  if (!record) throw DataError("give the record as one JSON object, such as {\"Name\": \"Rosa Delgado\"}");
  if (change == RecordChange::Add && record->recordNumber != 0) {
    throw DataError("a record to add has no RecordNumber yet; leave it out");
  }

  DriveRootScope root(dir);
  SharedFile target(layout);
  ChangeResult result;
  const std::string file(layout.fileName);
  if (change == RecordChange::Add) {
    record->copyTo(target.buffer().data());
    target.file().AddRecord();
    if (!target.ok()) throw DataError("cannot add to " + file + ": " + LastErrorText());
    result.recordNumber = target.file().RecordNumber();
    result.what = file + ": record " + std::to_string(result.recordNumber) + " added";
    return result;
  }
  const std::optional<std::size_t> key = keyColumn(layout);
  const bool byKey = record->recordNumber == 0 && key &&
                     std::find(given.begin(), given.end(), *key) != given.end();
  if (record->recordNumber == 0 && !byKey) {
    throw DataError("name the record: give its RecordNumber" +
                    (key ? " or its " + recordColumns(layout)[*key].name : std::string()));
  }
  if (!target.find(*record, byKey)) {
    throw DataError(file + " has no such record (" +
                    (byKey ? "no " + recordColumns(layout)[*key].name + " \"" +
                                 formatElement(record->data(), recordColumns(layout)[*key]) + "\""
                           : "no record number " + std::to_string(record->recordNumber)) +
                    "); nothing was changed");
  }
  result.recordNumber = target.file().RecordNumber();
  if (change == RecordChange::Delete) {
    target.file().DeleteRecord();
    if (!target.ok()) throw DataError("cannot delete from " + file + ": " + LastErrorText());
    result.what = file + ": record " + std::to_string(result.recordNumber) + " deleted";
    return result;
  }
  copyGiven(layout, given, *record, target.buffer().data());
  target.file().PutRecord();
  if (!target.ok()) throw DataError("cannot update " + file + ": " + LastErrorText());
  result.what = file + ": record " + std::to_string(result.recordNumber) + " updated";
  return result;
}

}  // namespace talvorin::veldata
