#pragma once
// Records of any data file read from and written to their JSON and CSV forms, streamed: the JSON
// reader (json_records.cpp), the CSV reader (csv_records.cpp) and the writer of both
// (record_writer.cpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "preview/tool_error.hpp"
#include "records/field_model.hpp"
#include "records/record_layout.hpp"
#include "veldata/record_image.hpp"

namespace talvorin::veldata {

enum class Format { Json, Csv };

struct ReadOptions {
  // A field "RecordNumber" is taken, into RecordImage::recordNumber (0 where not given).
  bool recordNumbers = false;
};

// Called with each record as soon as it has been read and checked, with the columns the input
// gave it (indices into recordColumns(); the others are blank). The record may be changed.
using RecordSink = std::function<void(RecordImage& record, const std::vector<std::size_t>& given)>;

// Streamed reading: records are read one at a time from `in` and handed to `sink`, so only one
// is ever held. A bad value throws ToolError naming `source`, the row (from 1) and the field;
// a field named twice in a record (JSON) or a header (CSV) is refused. Return the row count.
std::size_t readJson(const RecordLayout& layout, std::istream& in, std::string_view source, const RecordSink& sink,
                     ReadOptions options = {});
std::size_t readCsv(const RecordLayout& layout, std::istream& in, std::string_view source, const RecordSink& sink,
                    ReadOptions options = {});

// Streamed writing: the JSON list or the CSV table, one record at a time, handed to the stream
// in blocks of some 64 KB (a record of a kilobyte or more would otherwise go to the file in a
// write of its own) and the rest by finish(). With recordNumbers each record starts with its
// RecordNumber field, as the readers take it with that option.
class RecordWriter {
 public:
  RecordWriter(const RecordLayout& layout, Format format, std::ostream& out, bool recordNumbers = false);
  void write(const RecordImage& record);
  // Ends the list and flushes; check the stream afterwards.
  void finish();

 private:
  static constexpr std::size_t kBlockBytes = 1 << 16;
  void append(const RecordImage& record);

  std::vector<Column> columns_;
  Format format_;
  std::ostream& out_;
  bool recordNumbers_;
  std::string line_;
  std::size_t count_ = 0;
};

// Whole files, through the streamed forms. The parsers check every row before returning.
std::string toJson(const RecordLayout& layout, const std::vector<RecordImage>& records);
std::string toCsv(const RecordLayout& layout, const std::vector<RecordImage>& records);
std::vector<RecordImage> fromJson(const RecordLayout& layout, std::string_view text, std::string_view source);
std::vector<RecordImage> fromCsv(const RecordLayout& layout, std::string_view text, std::string_view source);

}  // namespace talvorin::veldata
