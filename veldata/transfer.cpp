#include "veldata/transfer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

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

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataError("cannot read " + path.string() + ": " + std::strerror(errno));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw DataError("cannot read " + path.string());
  return bytes;
}

void requireInstallation(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir / "VELDRANE" / "DATA", ec)) {
    throw DataError(dir.string() + " holds no installation (no VELDRANE/DATA folder); `veldata init " +
                    dir.string() + "` creates one");
  }
}

}  // namespace

std::size_t importRecords(const fs::path& dir, const RecordLayout& layout, const fs::path& input,
                          Format format) {
  requireInstallation(dir);
  const std::string text = readWhole(input);
  const std::string source = input.filename().string();
  const std::vector<RecordImage> records =
      format == Format::Json ? fromJson(layout, text, source) : fromCsv(layout, text, source);
  DriveRootScope root(dir);
  replaceAllRecords(layout, records);
  return records.size();
}

std::size_t exportRecords(const fs::path& dir, const RecordLayout& layout, const fs::path& output,
                          Format format, std::ostream& stdoutSink) {
  requireInstallation(dir);
  std::vector<RecordImage> records;
  {
    DriveRootScope root(dir);
    records = readAllRecords(layout);
  }
  const std::string text = format == Format::Json ? toJson(layout, records) : toCsv(layout, records);
  if (output == "-") {
    stdoutSink << text;
    stdoutSink.flush();
    if (!stdoutSink) throw DataError("cannot write the export to the standard output");
    return records.size();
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
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw DataError("cannot write " + output.string() + ": " + std::strerror(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw DataError("cannot write " + output.string() + " (is the disk full?)");
    }
  }
  std::error_code ec;
  fs::rename(temp, output, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw DataError("cannot write " + output.string() + ": " + ec.message());
  }
  return records.size();
}

}  // namespace talvorin::veldata
