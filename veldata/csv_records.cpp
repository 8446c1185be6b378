#include <algorithm>
#include <istream>
#include <sstream>

#include "base/text.hpp"
#include "veldata/record_codec.hpp"
#include "veldata/record_reading.hpp"

namespace talvorin::veldata {

namespace {

struct CsvRow {
  std::size_t line = 0;  // line of the file where the row starts
  std::vector<std::string> fields;
  bool quoted = false;
};

// RFC 4180 rows read one at a time: fields separated by commas, quoted fields may hold commas,
// quotes ("") and line ends; rows end with LF, CR LF or CR. Blank lines are skipped.
class CsvReader {
 public:
  CsvReader(std::istream& in, std::string_view source) : in_(in), source_(source) {}

  // The next row into `row` (reusing its storage); false at the end of the input.
  bool next(CsvRow& row) {
    if (!started_) {
      started_ = true;
      if (peek() == 0xEF) {
        // A byte-order mark is skipped; anything else that starts so is kept.
        std::string start;
        while (start.size() < 3 && peek() >= 0) start += static_cast<char>(take());
        if (start != "\xEF\xBB\xBF") pushBack_ = start;
      }
    }
    for (;;) {
      if (peek() < 0) return false;
      row.line = line_;
      row.quoted = false;
      std::size_t n = 0;
      bool rowDone = false;
      while (!rowDone) {
        if (n == row.fields.size()) row.fields.emplace_back();
        std::string& field = row.fields[n++];
        field.clear();
        if (peek() == '"') {
          row.quoted = true;
          const std::size_t startLine = line_;
          take();
          for (;;) {
            const int c = take();
            if (c < 0) {
              throw ToolError(std::string(source_) + ", line " + std::to_string(startLine) +
                              ": a quoted value is never closed (missing \")");
            }
            if (c == '"') {
              if (peek() == '"') {
                take();
                field += '"';
                continue;
              }
              break;
            }
            if (c == '\n') ++line_;
            field += static_cast<char>(c);
          }
          const int after = peek();
          if (after >= 0 && after != ',' && after != '\n' && after != '\r') {
            throw ToolError(std::string(source_) + ", line " + std::to_string(line_) +
                            ": unexpected text after a closing quote (write a quote inside a quoted value as \"\")");
          }
        } else {
          for (int c = peek(); c >= 0 && c != ',' && c != '\n' && c != '\r'; c = peek()) {
            if (c == '"') {
              throw ToolError(std::string(source_) + ", line " + std::to_string(line_) +
                              ": a quote inside an unquoted value (quote the whole value and double the quote)");
            }
            field += static_cast<char>(take());
          }
        }
        const int c = take();
        if (c < 0) {
          rowDone = true;
        } else if (c != ',') {
          if (c == '\r' && peek() == '\n') take();
          ++line_;
          rowDone = true;
        }
      }
      row.fields.resize(n);
      // A blank line holds no record; an empty quoted value "" is a record of one blank column.
      if (n == 1 && row.fields[0].empty() && !row.quoted) continue;
      return true;
    }
  }

 private:
  int peek() {
    if (!pushBack_.empty()) return static_cast<unsigned char>(pushBack_.front());
    const auto c = in_.rdbuf()->sgetc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<unsigned char>(c);
  }
  int take() {
    if (!pushBack_.empty()) {
      const int c = static_cast<unsigned char>(pushBack_.front());
      pushBack_.erase(0, 1);
      return c;
    }
    const auto c = in_.rdbuf()->sbumpc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<unsigned char>(c);
  }

  std::istream& in_;
  std::string_view source_;
  std::string pushBack_;
  std::size_t line_ = 1;
  bool started_ = false;
};

}  // namespace

std::size_t readCsv(const RecordLayout& layout, std::istream& in, std::string_view source, const RecordSink& sink,
                    ReadOptions options) {
  const FieldNames names(layout, options.recordNumbers);
  CsvReader reader(in, source);
  CsvRow row;
  if (!reader.next(row)) throw ToolError(std::string(source) + ": empty; the first line must name the fields");
  std::vector<std::size_t> target;
  for (const std::string& name : row.fields) {
    const std::string_view n = trimRight(trimLeft(name));
    const std::optional<std::size_t> at = names.find(n);
    if (!at) {
      throw ToolError(std::string(source) + ", line 1, field " + std::string(n) + ": unknown field; " +
                      knownColumnsHint(layout));
    }
    if (std::find(target.begin(), target.end(), *at) != target.end()) {
      throw ToolError(std::string(source) + ", line 1, field " + std::string(n) + ": named twice");
    }
    target.push_back(*at);
  }
  std::vector<std::size_t> given;
  for (std::size_t k : target) {
    if (k != FieldNames::kNumber) given.push_back(k);
  }
  std::size_t count = 0;
  RecordImage image(layout);
  const RecordImage blank(layout);
  while (reader.next(row)) {
    ++count;
    if (row.fields.size() != target.size()) {
      throw ToolError(rowError(source, count, "",
                               "line " + std::to_string(row.line) + " has " + std::to_string(row.fields.size()) +
                                   " values but the first line names " + std::to_string(target.size()) + " fields"));
    }
    image = blank;
    for (std::size_t k = 0; k < target.size(); ++k) {
      const bool number = target[k] == FieldNames::kNumber;
      const std::string_view name = number ? kRecordNumberField : std::string_view(names.columns()[target[k]].name);
      try {
        if (number) {
          image.recordNumber = trimRight(trimLeft(row.fields[k])).empty() ? 0 : recordNumberFrom(parseWholeNumber(row.fields[k]));
        } else {
          columnFromCsv(image, names.columns()[target[k]], row.fields[k]);
        }
      } catch (const FieldError& e) {
        throw ToolError(rowError(source, count, name, e.what()));
      }
    }
    sink(image, given);
  }
  return count;
}

std::vector<RecordImage> fromCsv(const RecordLayout& layout, std::string_view text, std::string_view source) {
  std::vector<RecordImage> records;
  std::istringstream in{std::string(text)};
  readCsv(layout, in, source, [&](RecordImage& r, const std::vector<std::size_t>&) { records.push_back(r); });
  return records;
}

}  // namespace talvorin::veldata
