/*
 * Turns record buffers into JSON or CSV text and back, one record at a time. Both readers look up
 * field names in FieldNames, fill a RecordImage that starts each record blank, and pass it to the
 * caller's sink before reading the next. JSON arrives as parser events that JsonRecords assembles;
 * CSV arrives as rows from CsvReader. A FieldError raised while a value is being set is rethrown
 * as a DataError that names source, row and field. RecordWriter goes the other way through a text
 * buffer, so its finish() must come last. The whole-text functions at the end are thin wrappers
 * over these streamed forms.
 */
#include "veldata/record_codec.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/cp437.hpp"
#include "base/decimal2.hpp"
#include "base/text.hpp"
#include "veldata/json_reader.hpp"

namespace talvorin::veldata {

using Json = nlohmann::ordered_json;

// Takes the largest end over the fields, so the layout need not list them in memory order. A field
// at offset 4 with 3 elements of stride 10 ends at 34. A layout without fields gives 0.
std::size_t bufferExtent(const RecordLayout& layout) {
  std::size_t end = 0;
  for (const FieldDesc& f : layout.fields) end = std::max(end, f.member + f.count * f.memberStride);
  return end;
}

// The storage is counted in max_align_t units, rounded up: with units of 16 bytes an extent of 34
// takes (34 + 15) / 16 = 3. extent_ must stay declared before storage_, whose size is computed
// from it. Only the address of the layout is kept, so the layout must outlive the image.
RecordImage::RecordImage(const RecordLayout& layout)
    : layout_(&layout),
      extent_(bufferExtent(layout)),
      storage_((extent_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)) {
  // The vector starts zeroed, which already makes the number fields 0; only text and byte fields
  // need filling. Elements are numbered from 1. Bytes of the stride beyond f.width stay zero,
  // which matters because operator== compares the full stride.
  for (const FieldDesc& f : layout.fields) {
    for (std::size_t k = 1; k <= f.count; ++k) {
      char* at = fieldAddress(data(), f, k);
      if (f.type == FieldType::Text || f.type == FieldType::Bytes) std::memset(at, ' ', f.width);
    }
  }
}

// Copies the whole extent, padding included, so the buffer must have at least size() bytes. The
// record number is not part of the buffer and stays as it was.
void RecordImage::copyFrom(const void* buffer) { std::memcpy(data(), buffer, extent_); }
void RecordImage::copyTo(void* buffer) const { std::memcpy(buffer, data(), extent_); }

bool operator==(const RecordImage& a, const RecordImage& b) {
  // Layouts are compared by address, so images of two separate but identical layout objects are
  // unequal. The record number takes no part in the comparison.
  if (a.layout_ != b.layout_) return false;
  // Compare field bytes only: padding between members carries no value.
  for (const FieldDesc& f : a.layout_->fields) {
    for (std::size_t k = 1; k <= f.count; ++k) {
      if (std::memcmp(fieldAddress(a.data(), f, k), fieldAddress(b.data(), f, k), f.memberStride) != 0) return false;
    }
  }
  return true;
}

namespace {

// The unsigned check must come first: get<std::int64_t>() converts without a range check, so
// 9223372036854775808 would come out negative instead of being refused. A number with a fraction
// part, even 2.0, is stored as a float and is refused as not whole.
std::int64_t jsonInteger(const Json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw FieldError("number " + v.dump() + " out of range");
  }
  if (!v.is_number_integer()) throw FieldError(v.dump() + " is not a whole number");
  return v.get<std::int64_t>();
}

}  // namespace

Json columnToJson(const RecordImage& r, const Column& c) {
  switch (c.type()) {
    case FieldType::Text: return getText(r.data(), c);
    case FieldType::Decimal2: return getDecimal(r.data(), c).format();
    case FieldType::Bytes: {
      Json list = Json::array();
      // The cast keeps codes above 127 positive: where char is signed, byte 200 would otherwise be
      // listed as -56.
      for (char b : getBytes(r.data(), c)) list.push_back(static_cast<unsigned char>(b));
      return list;
    }
    default: return getInteger(r.data(), c);
  }
}

void columnFromJson(RecordImage& r, const Column& c, const Json& v) {
  switch (c.type()) {
    case FieldType::Text:
      if (!v.is_string()) throw FieldError("expected a text in double quotes, found " + v.dump());
      setText(r.data(), c, v.get_ref<const std::string&>());
      return;
    case FieldType::Decimal2:
      if (v.is_string()) return setDecimal(r.data(), c, parseDecimal(v.get_ref<const std::string&>()));
      // A bare number is turned back into its shortest text and parsed like a quoted one, so -2.50
      // in the input reaches parseDecimal as "-2.5".
      if (v.is_number()) return setDecimal(r.data(), c, parseDecimal(v.dump()));
      throw FieldError("expected a decimal such as \"-2.50\", found " + v.dump());
    case FieldType::Bytes: {
      if (!v.is_array()) throw FieldError("expected a list of byte values such as [27, 40, 56, 85], found " + v.dump());
      std::vector<std::int64_t> values;
      // Only wholeness and the 64-bit range are checked here; the list goes to setBytes with its
      // length and byte values as found.
      for (const Json& b : v) values.push_back(jsonInteger(b));
      return setBytes(r.data(), c, values);
    }
    default: return setInteger(r.data(), c, jsonInteger(v));
  }
}

std::string columnToCsv(const RecordImage& r, const Column& c) { return formatElement(r.data(), c); }

void columnFromCsv(RecordImage& r, const Column& c, std::string_view v) { parseElement(r.data(), c, v); }

namespace {

// Builds for example "in.csv, row 3, field Name: why". An empty column leaves the field part out,
// for faults that concern the whole row.
std::string rowError(std::string_view source, std::size_t row, std::string_view column, std::string_view why) {
  std::string s = std::string(source) + ", row " + std::to_string(row);
  if (!column.empty()) s += ", field " + std::string(column);
  return s + ": " + std::string(why);
}

std::string knownColumnsHint(const RecordLayout& layout) {
  return std::string(layout.fileName) + " has no such field (export the file to see its fields)";
}

constexpr std::string_view kRecordNumberField = "RecordNumber";

// The fields of a layout by name, and which of them the record being read has been given.
class FieldNames {
 public:
  FieldNames(const RecordLayout& layout, bool recordNumbers) : model_(layout), recordNumbers_(recordNumbers) {
    // The index keeps the position of each name in columns(). The transparent comparison
    // std::less<> lets find() search by string_view without building a string.
    for (std::size_t i = 0; i < model_.columns().size(); ++i) index_.emplace(model_.columns()[i].name, i);
  }
  const std::vector<Column>& columns() const { return model_.columns(); }
  const RecordLayout& layout() const { return model_.layout(); }
  // The column of a name: its index, kNumber for the record number, nullopt when unknown.
  // `next` is tried first: records usually name their fields in the order of the layout.
  static constexpr std::size_t kNumber = static_cast<std::size_t>(-1);
  std::optional<std::size_t> find(std::string_view name, std::size_t next = 0) const {
    // When the guess is right this costs one string comparison and no map search. A `next` past
    // the last column is allowed and simply falls through to the map.
    if (next < columns().size() && columns()[next].name == name) return next;
    if (recordNumbers_ && name == kRecordNumberField) return kNumber;
    const auto it = index_.find(name);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

 private:
  FieldModel model_;
  bool recordNumbers_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

// 0 is refused like a negative number, because in a RecordImage it stands for a record without a
// number.
std::int32_t recordNumberFrom(std::int64_t v) {
  if (v < 1 || v > std::numeric_limits<std::int32_t>::max()) {
    throw FieldError("record number " + std::to_string(v) + " out of range (1 to 2147483647)");
  }
  return static_cast<std::int32_t>(v);
}

// The SAX events of a JSON list of records: each record is built as its fields arrive, checked,
// handed on and dropped, so no more than one record is ever held. Field values that are lists
// (FON.Select) are gathered into a small JSON value first.
class JsonRecords final : public nlohmann::json_sax<Json> {
 public:
  JsonRecords(const FieldNames& names, std::string_view source, const RecordSink& sink)
      : names_(names), source_(source), sink_(sink), blank_(names.layout()), record_(names.layout()) {}

  std::size_t rows() const { return row_; }
  // The rows read, once the whole input was; refuses an input that held no list.
  std::size_t finish() const {
    // list_ is set by the opening bracket, so an empty list [] passes and returns 0 rows.
    if (!list_) throw DataError(std::string(source_) + ": expected a JSON list of records ([{...}, {...}])");
    return row_;
  }
  // Records handed to the sink.
  std::size_t handedOn() const { return handedOn_; }

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool v) override { return scalar(Json(v)); }
  bool number_integer(number_integer_t v) override {
    // A whole number for a number field is set straight away; for another kind of field it takes
    // the way through a JSON value, where columnFromJson converts or refuses it.
    if (plainField(false)) return applyInteger(v);
    return scalar(Json(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    // A value above the signed 64-bit range must not be cast. It goes on as a JSON value instead,
    // and jsonInteger then refuses it for a number field with its out-of-range message.
    if (plainField(false) && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return applyInteger(static_cast<std::int64_t>(v));
    }
    return scalar(Json(v));
  }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
  bool string(string_t& v) override {
    // The shortcut must do all that apply() does for a column: set the value, name the row and
    // field on failure, and add the column to given_ only after success.
    if (plainField(true)) {
      try {
        setText(record_.data(), names_.columns()[*current_], v);
      } catch (const FieldError& e) {
        throw DataError(rowError(source_, row_, names_.columns()[*current_].name, e.what()));
      }
      given_.push_back(*current_);
      return true;
    }
    return scalar(Json(std::move(v)));
  }
  // JSON text has no binary values; the override is there because the SAX interface declares it
  // pure virtual.
  bool binary(binary_t&) override { return scalar(Json(nullptr)); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) notAList();
    if (depth_ == 1) {
      // The row is counted when the record opens, so a fault in any of its fields already names
      // the right row, starting from 1. Assigning blank_ also resets the record number to 0 and
      // undoes whatever the sink did to the previous record.
      ++row_;
      record_ = blank_;
      given_.clear();
      seen_.assign(names_.columns().size(), 0);
      numberGiven_ = false;
      depth_ = 2;
      return true;
    }
    return startComposite(Json::object());
  }
  bool key(string_t& k) override {
    if (depth_ == 2) {
      // The guess is the column after the last one given: after columns 0 and 1 it tries 2. The
      // record number is not kept in given_ and so does not disturb the guess.
      current_ = names_.find(k, given_.empty() ? 0 : given_.back() + 1);
      if (!current_) {
        throw DataError(rowError(source_, row_, k, "unknown field; " + knownColumnsHint(names_.layout())));
      }
      // kNumber is no index into seen_, so the record number has a flag of its own, which apply()
      // sets once its value has been accepted.
      const bool twice = *current_ == FieldNames::kNumber ? numberGiven_ : seen_[*current_] != 0;
      if (twice) throw DataError(rowError(source_, row_, k, "named twice"));
      if (*current_ != FieldNames::kNumber) seen_[*current_] = 1;
      return true;
    }
    pendingKey_ = std::move(k);
    return true;
  }
  bool end_object() override {
    if (depth_ == 2) {
      depth_ = 1;
      sink_(record_, given_);
      // Counted only after the sink has returned. readJson uses this count to know how many
      // records a second pass must leave out.
      ++handedOn_;
      return true;
    }
    return endComposite();
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      list_ = true;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) notARecord();
    // A list inside a record leaves depth_ at 2; how deep the lists are nested is held by stack_
    // alone.
    return startComposite(Json::array());
  }
  bool end_array() override {
    if (depth_ == 1) {
      depth_ = 0;
      return true;
    }
    return endComposite();
  }
  // Throws rather than returning false, so a syntax fault leaves the parser as a DataError, like
  // every other fault found here.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    throw DataError(std::string(source_) + ": not valid JSON: " + e.what());
  }

 private:
  [[noreturn]] void notAList() {
    throw DataError(std::string(source_) + ": expected a JSON list of records ([{...}, {...}])");
  }
  [[noreturn]] void notARecord() {
    // The offending element counts as a row: in [{...}, 5] the 5 is reported as row 2.
    ++row_;
    throw DataError(rowError(source_, row_, "", "expected a record in braces ({...})"));
  }

  // A value of a record's own field, not inside a list: a text for a text field (text), or a
  // whole number for a number field; these are set without a JSON value in between.
  bool plainField(bool text) const {
    // A non-empty stack_ means the value is an element of a list still being gathered, which has
    // to go into that list and not into the record.
    if (depth_ != 2 || !stack_.empty() || !current_ || *current_ == FieldNames::kNumber) return false;
    const FieldType type = names_.columns()[*current_].type();
    return text ? type == FieldType::Text
                : type == FieldType::UInt8 || type == FieldType::Int16 || type == FieldType::Int32;
  }
  bool applyInteger(std::int64_t v) {
    try {
      setInteger(record_.data(), names_.columns()[*current_], v);
    } catch (const FieldError& e) {
      throw DataError(rowError(source_, row_, names_.columns()[*current_].name, e.what()));
    }
    given_.push_back(*current_);
    return true;
  }

  bool scalar(Json v) {
    if (depth_ == 0) notAList();
    if (depth_ == 1) notARecord();
    if (!stack_.empty()) {
      Json& top = *stack_.back();
      if (top.is_array()) {
        top.push_back(std::move(v));
      } else {
        top[pendingKey_] = std::move(v);
      }
      return true;
    }
    apply(v);
    return true;
  }
  bool startComposite(Json empty) {
    if (stack_.empty()) {
      value_ = std::move(empty);
      stack_.push_back(&value_);
      return true;
    }
    Json& top = *stack_.back();
    // The pointer to the child stays valid while the child is open, because values are added only
    // to the innermost container; its parent does not grow until the child has been popped.
    Json* child = top.is_array() ? &top.emplace_back(std::move(empty)) : &(top[pendingKey_] = std::move(empty));
    stack_.push_back(child);
    return true;
  }
  bool endComposite() {
    stack_.pop_back();
    // Only when the outermost list closes is the gathered value complete; it is then applied to
    // the field like a single value.
    if (stack_.empty()) apply(value_);
    return true;
  }

  void apply(const Json& v) {
    try {
      // The record number goes to the image's own member and is not added to given_, so the sink's
      // list holds column indices only.
      if (*current_ == FieldNames::kNumber) {
        if (!v.is_number_integer()) throw FieldError(v.dump() + " is not a whole number");
        record_.recordNumber = recordNumberFrom(v.get<std::int64_t>());
        numberGiven_ = true;
        return;
      }
      columnFromJson(record_, names_.columns()[*current_], v);
      given_.push_back(*current_);
    } catch (const FieldError& e) {
      const std::string name =
          *current_ == FieldNames::kNumber ? std::string(kRecordNumberField) : names_.columns()[*current_].name;
      throw DataError(rowError(source_, row_, name, e.what()));
    }
  }

  const FieldNames& names_;
  std::string_view source_;
  // Refers to the caller's std::function, as names_ refers to the caller's FieldNames, so both
  // must outlive this object. Passing a lambda directly would bind a temporary that is gone after
  // construction.
  const RecordSink& sink_;
  const RecordImage blank_;
  RecordImage record_;
  std::vector<std::size_t> given_;
  std::vector<char> seen_;
  bool numberGiven_ = false;
  std::size_t row_ = 0;
  std::size_t handedOn_ = 0;
  int depth_ = 0;  // 0 outside the list, 1 in the list, 2 in a record
  bool list_ = false;
  std::optional<std::size_t> current_;
  std::string pendingKey_;
  Json value_;
  std::vector<Json*> stack_;
};

// One byte of a UTF-8 text in a JSON string, escaped as the JSON library's dump() escapes it.
void appendJsonByte(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
        out += code;
      } else {
        out += static_cast<char>(c);
      }
  }
}

// A UTF-8 text as a JSON string.
void appendJsonString(std::string& out, std::string_view v) {
  out += '"';
  for (char ch : v) appendJsonByte(out, static_cast<unsigned char>(ch));
  out += '"';
}

// A CP437 text as a JSON string: the same bytes as appendJsonString of its UTF-8 form, written
// a run of plain characters at a time, as an export spends much of its time here.
void appendJsonText(std::string& out, std::string_view text) {
  // Built at compile time: true for 0x20 to 0x7F except the quote and the backslash, the bytes
  // that are the same in CP437, in UTF-8 and inside a JSON string.
  static constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
  }();
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && kPlain[static_cast<unsigned char>(text[j])]) ++j;
    // Copies the run before the special byte, possibly an empty one, then handles that byte alone
    // and resumes after it. Bytes from 0x80 up are converted to UTF-8; the others left over need
    // at most an escape.
    out.append(text.data() + i, j - i);
    if (j == text.size()) break;
    const auto c = static_cast<unsigned char>(text[j]);
    if (c >= 0x80) {
      cp437::appendUtf8(out, cp437::toUnicode(c));
    } else {
      appendJsonByte(out, c);
    }
    i = j + 1;
  }
  out += '"';
}

// Blanks at either end are quoted as well, although CsvReader would also keep them unquoted.
bool csvNeedsQuotes(std::string_view v) {
  return v.find_first_of(",\"\r\n") != std::string_view::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '));
}

// Quotes inside a quoted value are doubled: say "hi" is written as "say ""hi""". quoteEmpty writes
// an empty value as "", for tables where a bare empty value would leave a blank line.
void appendCsvField(std::string& out, std::string_view v, bool quoteEmpty) {
  if (!csvNeedsQuotes(v) && !(quoteEmpty && v.empty())) {
    out += v;
    return;
  }
  out += '"';
  for (char ch : v) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

// quoted is set when any field of the row was quoted; it tells a row holding only "" from a blank
// line.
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
        // Up to three bytes have been taken by now. If they are no byte-order mark they go to
        // pushBack_, which peek() and take() serve before the stream, so nothing is lost.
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
        // Strings left from earlier rows are reused, and n counts those in use. Each pass reads
        // one field and the separator after it, so "a," at the end of the input gives two fields,
        // the second empty.
        if (n == row.fields.size()) row.fields.emplace_back();
        std::string& field = row.fields[n++];
        field.clear();
        if (peek() == '"') {
          row.quoted = true;
          // An unclosed quote swallows the rest of the input, so the error names the line where
          // the value opened, not the last line.
          const std::size_t startLine = line_;
          take();
          for (;;) {
            const int c = take();
            if (c < 0) {
              throw DataError(std::string(source_) + ", line " + std::to_string(startLine) +
                              ": a quoted value is never closed (missing \")");
            }
            // A quote followed by another stands for one quote, so "a""b" yields a"b; a quote
            // followed by anything else closes the value.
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
            throw DataError(std::string(source_) + ", line " + std::to_string(line_) +
                            ": unexpected text after a closing quote (write a quote inside a quoted value as \"\")");
          }
        } else {
          for (int c = peek(); c >= 0 && c != ',' && c != '\n' && c != '\r'; c = peek()) {
            if (c == '"') {
              throw DataError(std::string(source_) + ", line " + std::to_string(line_) +
                              ": a quote inside an unquoted value (quote the whole value and double the quote)");
            }
            field += static_cast<char>(take());
          }
        }
        // The end of the input ends a row as a line end does, so the last row needs no line end.
        // CR LF is taken as one line end and counted once.
        const int c = take();
        if (c < 0) {
          rowDone = true;
        } else if (c != ',') {
          if (c == '\r' && peek() == '\n') take();
          ++line_;
          rowDone = true;
        }
      }
      // Drops the strings left over from a longer earlier row; readCsv compares the field count
      // with the header.
      row.fields.resize(n);
      // A blank line holds no record; an empty quoted value "" is a record of one blank column.
      if (n == 1 && row.fields[0].empty() && !row.quoted) continue;
      return true;
    }
  }

 private:
  // Reads the stream buffer directly, which skips the per-call checks of the stream and leaves its
  // state flags alone. Going through unsigned char keeps byte 0xFF apart from -1, the mark for the
  // end.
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

std::size_t readJson(const RecordLayout& layout, std::istream& in, std::string_view source, const RecordSink& sink,
                     ReadOptions options) {
  const FieldNames names(layout, options.recordNumbers);
  JsonRecords records(names, source, sink);
  const std::istream::pos_type start = in.tellg();
  // An input that cannot tell its position cannot be read a second time, so the library's parser
  // does the only pass. Its result can be ignored: the handlers return true or throw.
  if (start == std::istream::pos_type(-1)) {
    Json::sax_parse(in, &records);
    return records.finish();
  }
  if (readJsonFast(in, records)) return records.finish();
  // A fault in the JSON: the library's parser reads the input again for its exact message (the
  // place and what was found), passing over the records already handed on.
  std::size_t pass = records.handedOn();
  // If 3 records were handed on before the fault, the second pass reads and checks them again but
  // drops them, and the sink sees the fourth next. Rows are still counted from 1. The type must be
  // RecordSink itself, as JsonRecords keeps a reference to it.
  const RecordSink rest = [&](RecordImage& r, const std::vector<std::size_t>& given) {
    if (pass > 0) {
      --pass;
    } else {
      sink(r, given);
    }
  };
  JsonRecords again(names, source, rest);
  // The first pass may have left the stream at its end or failed, and seekg does nothing on a
  // failed stream, so the state is cleared first.
  in.clear();
  in.seekg(start);
  if (!in) throw DataError(std::string(source) + ": not valid JSON");
  Json::sax_parse(in, &again);
  return again.finish();
}

std::size_t readCsv(const RecordLayout& layout, std::istream& in, std::string_view source, const RecordSink& sink,
                    ReadOptions options) {
  const FieldNames names(layout, options.recordNumbers);
  CsvReader reader(in, source);
  CsvRow row;
  if (!reader.next(row)) throw DataError(std::string(source) + ": empty; the first line must name the fields");
  std::vector<std::size_t> target;
  for (const std::string& name : row.fields) {
    // Names in the header are trimmed, so "A, B" finds B; the values in the rows below are handed
    // on with their blanks.
    const std::string_view n = trimRight(trimLeft(name));
    const std::optional<std::size_t> at = names.find(n);
    if (!at) {
      throw DataError(std::string(source) + ", line 1, field " + std::string(n) + ": unknown field; " +
                      knownColumnsHint(layout));
    }
    // target also holds kNumber, so a repeated record number column is caught here too.
    if (std::find(target.begin(), target.end(), *at) != target.end()) {
      throw DataError(std::string(source) + ", line 1, field " + std::string(n) + ": named twice");
    }
    target.push_back(*at);
  }
  std::vector<std::size_t> given;
  // The header fixes the columns for the whole table, so one list serves every record. The record
  // number is left out, as in the JSON reader.
  for (std::size_t k : target) {
    if (k != FieldNames::kNumber) given.push_back(k);
  }
  std::size_t count = 0;
  RecordImage image(layout);
  const RecordImage blank(layout);
  while (reader.next(row)) {
    ++count;
    // A row must match the header exactly, short rows included. The message gives both the record
    // count and the line of the file, which differ because of the header, blank lines and line
    // ends inside quoted values.
    if (row.fields.size() != target.size()) {
      throw DataError(rowError(source, count, "",
                               "line " + std::to_string(row.line) + " has " + std::to_string(row.fields.size()) +
                                   " values but the first line names " + std::to_string(target.size()) + " fields"));
    }
    // Clears the values of the previous row, its record number and any change the sink made, so
    // columns the header does not name are blank.
    image = blank;
    for (std::size_t k = 0; k < target.size(); ++k) {
      const bool number = target[k] == FieldNames::kNumber;
      const std::string_view name = number ? kRecordNumberField : std::string_view(names.columns()[target[k]].name);
      try {
        if (number) {
          // An empty cell means no number and gives 0, whereas a written 0 is refused by
          // recordNumberFrom.
          image.recordNumber = trimRight(trimLeft(row.fields[k])).empty() ? 0 : recordNumberFrom(parseWholeNumber(row.fields[k]));
        } else {
          columnFromCsv(image, names.columns()[target[k]], row.fields[k]);
        }
      } catch (const FieldError& e) {
        throw DataError(rowError(source, count, name, e.what()));
      }
    }
    sink(image, given);
  }
  return count;
}

RecordWriter::RecordWriter(const RecordLayout& layout, Format format, std::ostream& out, bool recordNumbers)
    : columns_(recordColumns(layout)), format_(format), out_(out), recordNumbers_(recordNumbers) {
  // The header or the opening bracket goes out at once, so a table without records still has its
  // header line. Column names are written without quoting or escaping and must hold no character
  // that needs it.
  if (format_ == Format::Csv) {
    line_.clear();
    if (recordNumbers_) line_ += std::string(kRecordNumberField) + ',';
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) line_ += ',';
      line_ += columns_[i].name;
    }
    line_ += "\r\n";
    out_ << line_;
    line_.clear();
  } else {
    out_ << '[';
  }
}

void RecordWriter::write(const RecordImage& r) {
  // line_ may still hold complete earlier records, so a failure cuts back to this point and not to
  // empty. count_ is not raised either, so the next JSON record still gets the right separator.
  const std::size_t start = line_.size();
  try {
    append(r);
  } catch (...) {
    line_.resize(start);  // no part of a record that could not be written
    throw;
  }
  ++count_;
  // Records are never split between blocks: with 65,000 bytes waiting, a record of 1,000 brings
  // the buffer to 66,000, over the limit of 65,536, and all of it is written.
  if (line_.size() >= kBlockBytes) {
    out_ << line_;
    line_.clear();
  }
}

void RecordWriter::append(const RecordImage& r) {
  if (format_ == Format::Csv) {
    // With a single column a blank text would give an empty line, which CsvReader skips, and the
    // record would be lost on reading. With record numbers the line always holds at least a number
    // and a comma.
    const bool oneColumn = columns_.size() == 1 && !recordNumbers_;
    if (recordNumbers_) line_ += std::to_string(r.recordNumber) + ',';
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) line_ += ',';
      appendCsvField(line_, columnToCsv(r, columns_[i]), oneColumn);
    }
    line_ += "\r\n";
  } else {
    // One record per line, "field": value separated by ", " so that a file reads like a table.
    // Written directly, byte for byte as the JSON library writes the same values, as an export
    // of a large file spends most of its time here.
    line_ += count_ == 0 ? "\n  {" : ",\n  {";
    if (recordNumbers_) line_ += "\"" + std::string(kRecordNumberField) + "\": " + std::to_string(r.recordNumber) + ", ";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const Column& c = columns_[i];
      if (i > 0) line_ += ", ";
      line_ += '"';
      line_ += c.name;
      line_ += "\": ";
      switch (c.type()) {
        // Takes the raw CP437 bytes, which appendJsonText converts while copying, so no UTF-8
        // string is built for each value.
        case FieldType::Text: appendJsonText(line_, getTextBytes(r.data(), c)); break;
        case FieldType::Decimal2: appendJsonString(line_, getDecimal(r.data(), c).format()); break;
        case FieldType::Bytes: {
          line_ += '[';
          bool first = true;
          for (char b : getBytes(r.data(), c)) {
            // No blank follows the comma inside a byte list, giving [27,40], as the library's
            // compact dump() writes it.
            if (!first) line_ += ',';
            first = false;
            line_ += std::to_string(static_cast<unsigned char>(b));
          }
          line_ += ']';
          break;
        }
        default: line_ += std::to_string(getInteger(r.data(), c)); break;
      }
    }
    line_ += '}';
  }
}

// Must be called once after the last record: there is no destructor that would write what is still
// in line_. With no records the output is [] on one line; otherwise the closing bracket gets a
// line of its own.
void RecordWriter::finish() {
  out_ << line_;
  line_.clear();
  if (format_ == Format::Json) out_ << (count_ == 0 ? "]\n" : "\n]\n");
  out_.flush();
}

std::string toJson(const RecordLayout& layout, const std::vector<RecordImage>& records) {
  std::ostringstream out;
  RecordWriter writer(layout, Format::Json, out);
  for (const RecordImage& r : records) writer.write(r);
  writer.finish();
  return out.str();
}

std::string toCsv(const RecordLayout& layout, const std::vector<RecordImage>& records) {
  std::ostringstream out;
  RecordWriter writer(layout, Format::Csv, out);
  for (const RecordImage& r : records) writer.write(r);
  writer.finish();
  return out.str();
}

namespace {

std::vector<RecordImage> readAll(const RecordLayout& layout, std::string_view text, std::string_view source,
                                 Format format) {
  std::vector<RecordImage> records;
  std::istringstream in{std::string(text)};
  // The reader reuses its record for the next row, so each one is copied. If a later row is bad
  // the exception discards the records gathered so far, and the caller gets either all of them or
  // none.
  const RecordSink keep = [&](RecordImage& r, const std::vector<std::size_t>&) { records.push_back(r); };
  if (format == Format::Json) {
    readJson(layout, in, source, keep);
  } else {
    readCsv(layout, in, source, keep);
  }
  return records;
}

}  // namespace

std::vector<RecordImage> fromJson(const RecordLayout& layout, std::string_view text, std::string_view source) {
  return readAll(layout, text, source, Format::Json);
}

std::vector<RecordImage> fromCsv(const RecordLayout& layout, std::string_view text, std::string_view source) {
  return readAll(layout, text, source, Format::Csv);
}

}  // namespace talvorin::veldata
