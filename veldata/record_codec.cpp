#include "veldata/record_codec.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "base/cp437.hpp"
#include "base/decimal2.hpp"
#include "base/text.hpp"

namespace talvorin::veldata {

using Json = nlohmann::ordered_json;

std::size_t bufferExtent(const RecordLayout& layout) {
  std::size_t end = 0;
  for (const FieldDesc& f : layout.fields) end = std::max(end, f.member + f.count * f.memberStride);
  return end;
}

RecordImage::RecordImage(const RecordLayout& layout)
    : layout_(&layout),
      extent_(bufferExtent(layout)),
      storage_((extent_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)) {
  for (const FieldDesc& f : layout.fields) {
    for (std::size_t k = 1; k <= f.count; ++k) {
      char* at = fieldAddress(data(), f, k);
      if (f.type == FieldType::Text || f.type == FieldType::Bytes) std::memset(at, ' ', f.width);
    }
  }
}

void RecordImage::copyFrom(const void* buffer) { std::memcpy(data(), buffer, extent_); }
void RecordImage::copyTo(void* buffer) const { std::memcpy(buffer, data(), extent_); }

bool operator==(const RecordImage& a, const RecordImage& b) {
  if (a.layout_ != b.layout_) return false;
  // Compare field bytes only: padding between members carries no value.
  for (const FieldDesc& f : a.layout_->fields) {
    for (std::size_t k = 1; k <= f.count; ++k) {
      if (std::memcmp(fieldAddress(a.data(), f, k), fieldAddress(b.data(), f, k), f.memberStride) != 0) return false;
    }
  }
  return true;
}

std::vector<Column> columnsOf(const RecordLayout& layout) {
  std::vector<Column> columns;
  for (const FieldDesc& f : layout.fields) {
    if (f.count == 1) {
      columns.push_back({&f, 1, std::string(f.name)});
    } else {
      for (std::size_t k = 1; k <= f.count; ++k) columns.push_back({&f, k, std::string(f.name) + "_" + std::to_string(k)});
    }
  }
  return columns;
}

namespace {

// Range of the integer field types.
std::pair<std::int64_t, std::int64_t> integerRange(FieldType t) {
  switch (t) {
    case FieldType::UInt8: return {0, 255};
    case FieldType::Int16: return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    default: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
  }
}

std::int64_t getInteger(const RecordImage& r, const Column& c) {
  const char* at = fieldAddress(r.data(), *c.field, c.element);
  switch (c.field->type) {
    case FieldType::UInt8: { std::uint8_t v; std::memcpy(&v, at, 1); return v; }
    case FieldType::Int16: { std::int16_t v; std::memcpy(&v, at, 2); return v; }
    default: { std::int32_t v; std::memcpy(&v, at, 4); return v; }
  }
}

void setInteger(RecordImage& r, const Column& c, std::int64_t v) {
  const auto [lo, hi] = integerRange(c.field->type);
  if (v < lo || v > hi) {
    throw FieldError("number " + std::to_string(v) + " out of range (" + std::to_string(lo) + " to " +
                     std::to_string(hi) + ")");
  }
  char* at = fieldAddress(r.data(), *c.field, c.element);
  switch (c.field->type) {
    case FieldType::UInt8: { const auto x = static_cast<std::uint8_t>(v); std::memcpy(at, &x, 1); break; }
    case FieldType::Int16: { const auto x = static_cast<std::int16_t>(v); std::memcpy(at, &x, 2); break; }
    default: { const auto x = static_cast<std::int32_t>(v); std::memcpy(at, &x, 4); break; }
  }
}

Decimal2 getDecimal(const RecordImage& r, const Column& c) {
  Decimal2 d;
  std::memcpy(static_cast<void*>(&d), fieldAddress(r.data(), *c.field, c.element), sizeof d);
  return d;
}

void setDecimal(RecordImage& r, const Column& c, std::string_view text) {
  const std::optional<Decimal2> d = Decimal2::parse(text);
  if (!d) {
    throw FieldError("\"" + std::string(text) + "\" is not a decimal from -999.99 to 999.99 with at most two places");
  }
  std::memcpy(fieldAddress(r.data(), *c.field, c.element), static_cast<const void*>(&*d), sizeof *d);
}

std::string getText(const RecordImage& r, const Column& c) {
  const char* at = fieldAddress(r.data(), *c.field, c.element);
  return cp437::toUtf8(trimRight(std::string_view(at, c.field->width)));
}

// Why a UTF-8 text has no CP437 form: the first offending character.
std::string whyNotCp437(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return "text is not valid UTF-8 (at byte " + std::to_string(i + 1) + ")";
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return "text is not valid UTF-8 (at byte " + std::to_string(i + 1) + ")";
      c = (c << 6) | (b & 0x3Fu);
    }
    if (!cp437::fromUnicode(c)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      return "character \"" + std::string(s.substr(i, len)) + "\" (" + code +
             ") cannot be stored: the data files hold code page 437 only";
    }
    i += len;
  }
  return "text cannot be stored in code page 437";
}

void setText(RecordImage& r, const Column& c, std::string_view utf8) {
  const std::optional<std::string> bytes = cp437::fromUtf8(utf8);
  if (!bytes) throw FieldError(whyNotCp437(utf8));
  const std::string_view value = trimRight(*bytes);
  if (value.size() > c.field->width) {
    throw FieldError("text too long: " + std::to_string(value.size()) + " characters, at most " +
                     std::to_string(c.field->width));
  }
  TextRef{fieldAddress(r.data(), *c.field, c.element), c.field->width}.assign(value);
}

std::vector<std::uint8_t> getBytes(const RecordImage& r, const Column& c) {
  const char* at = fieldAddress(r.data(), *c.field, c.element);
  return {reinterpret_cast<const std::uint8_t*>(at), reinterpret_cast<const std::uint8_t*>(at) + c.field->width};
}

// Shorter lists are filled with blanks (code 32): a select command is stored followed by blanks.
void setBytes(RecordImage& r, const Column& c, const std::vector<std::int64_t>& values) {
  if (values.size() > c.field->width) {
    throw FieldError(std::to_string(values.size()) + " bytes, at most " + std::to_string(c.field->width));
  }
  char* at = fieldAddress(r.data(), *c.field, c.element);
  std::memset(at, ' ', c.field->width);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] < 0 || values[i] > 255) {
      throw FieldError("byte " + std::to_string(i + 1) + " is " + std::to_string(values[i]) + ", not 0 to 255");
    }
    at[i] = static_cast<char>(static_cast<unsigned char>(values[i]));
  }
}

std::int64_t parseInteger(std::string_view text) {
  const std::string_view t = trimRight(trimLeft(text));
  std::int64_t v = 0;
  const char* first = t.data();
  if (!t.empty() && t.front() == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) {
    throw FieldError("\"" + std::string(text) + "\" is not a whole number");
  }
  return v;
}

std::int64_t jsonInteger(const Json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw FieldError("number " + v.dump() + " out of range");
  }
  if (!v.is_number_integer()) throw FieldError(v.dump() + " is not a whole number");
  return v.get<std::int64_t>();
}

}  // namespace

Json columnToJson(const RecordImage& r, const Column& c) {
  switch (c.field->type) {
    case FieldType::Text: return getText(r, c);
    case FieldType::Decimal2: return getDecimal(r, c).format();
    case FieldType::Bytes: {
      Json list = Json::array();
      for (std::uint8_t b : getBytes(r, c)) list.push_back(b);
      return list;
    }
    default: return getInteger(r, c);
  }
}

void columnFromJson(RecordImage& r, const Column& c, const Json& v) {
  switch (c.field->type) {
    case FieldType::Text:
      if (!v.is_string()) throw FieldError("expected a text in double quotes, found " + v.dump());
      setText(r, c, v.get_ref<const std::string&>());
      return;
    case FieldType::Decimal2:
      if (v.is_string()) return setDecimal(r, c, v.get_ref<const std::string&>());
      if (v.is_number()) return setDecimal(r, c, v.dump());
      throw FieldError("expected a decimal such as \"-2.50\", found " + v.dump());
    case FieldType::Bytes: {
      if (!v.is_array()) throw FieldError("expected a list of byte values such as [27, 40, 56, 85], found " + v.dump());
      std::vector<std::int64_t> values;
      for (const Json& b : v) values.push_back(jsonInteger(b));
      return setBytes(r, c, values);
    }
    default: return setInteger(r, c, jsonInteger(v));
  }
}

std::string columnToCsv(const RecordImage& r, const Column& c) {
  switch (c.field->type) {
    case FieldType::Text: return getText(r, c);
    case FieldType::Decimal2: return getDecimal(r, c).format();
    case FieldType::Bytes: {
      std::string out;
      for (std::uint8_t b : getBytes(r, c)) {
        if (!out.empty()) out += ' ';
        out += std::to_string(b);
      }
      return out;
    }
    default: return std::to_string(getInteger(r, c));
  }
}

void columnFromCsv(RecordImage& r, const Column& c, std::string_view v) {
  // An empty cell of a number is zero, as a column left out is: spreadsheets leave cells empty.
  if (c.field->type != FieldType::Text && trimRight(trimLeft(v)).empty()) {
    if (c.field->type == FieldType::Bytes) return setBytes(r, c, {});
    std::memset(fieldAddress(r.data(), *c.field, c.element), 0, c.field->memberStride);
    return;
  }
  switch (c.field->type) {
    case FieldType::Text: return setText(r, c, v);
    case FieldType::Decimal2: return setDecimal(r, c, v);
    case FieldType::Bytes: {
      std::vector<std::int64_t> values;
      std::size_t i = 0;
      while (i < v.size()) {
        if (v[i] == ' ') { ++i; continue; }
        std::size_t end = v.find(' ', i);
        if (end == std::string_view::npos) end = v.size();
        values.push_back(parseInteger(v.substr(i, end - i)));
        i = end;
      }
      return setBytes(r, c, values);
    }
    default: return setInteger(r, c, parseInteger(v));
  }
}

namespace {

std::string rowError(std::string_view source, std::size_t row, std::string_view column, std::string_view why) {
  std::string s = std::string(source) + ", row " + std::to_string(row);
  if (!column.empty()) s += ", field " + std::string(column);
  return s + ": " + std::string(why);
}

std::map<std::string, std::size_t, std::less<>> columnIndex(const std::vector<Column>& columns) {
  std::map<std::string, std::size_t, std::less<>> index;
  for (std::size_t i = 0; i < columns.size(); ++i) index.emplace(columns[i].name, i);
  return index;
}

std::string knownColumnsHint(const RecordLayout& layout) {
  return std::string(layout.fileName) + " has no such field (export the file to see its fields)";
}

}  // namespace

std::string toJson(const RecordLayout& layout, const std::vector<RecordImage>& records) {
  const std::vector<Column> columns = columnsOf(layout);
  std::string out = "[";
  bool first = true;
  for (const RecordImage& r : records) {
    // One record per line, "field": value separated by ", " so that a file reads like a table.
    out += first ? "\n  {" : ",\n  {";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += ", ";
      out += Json(columns[i].name).dump();
      out += ": ";
      out += columnToJson(r, columns[i]).dump();
    }
    out += '}';
    first = false;
  }
  out += records.empty() ? "]\n" : "\n]\n";
  return out;
}

std::vector<RecordImage> fromJson(const RecordLayout& layout, std::string_view text, std::string_view source) {
  const std::vector<Column> columns = columnsOf(layout);
  const auto index = columnIndex(columns);
  std::vector<RecordImage> records;
  std::size_t row = 0;
  bool list = false;

  auto convert = [&](const Json& object) {
    RecordImage r(layout);
    for (const auto& [key, value] : object.items()) {
      const auto it = index.find(key);
      if (it == index.end()) throw DataError(rowError(source, row, key, "unknown field; " + knownColumnsHint(layout)));
      try {
        columnFromJson(r, columns[it->second], value);
      } catch (const FieldError& e) {
        throw DataError(rowError(source, row, key, e.what()));
      }
    }
    records.push_back(std::move(r));
  };
  // Each record is converted as soon as it has been parsed and then dropped, so a large file
  // never stands in memory as a whole document.
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    if (depth == 0) {
      if (event == Json::parse_event_t::array_start) list = true;
      return true;
    }
    if (depth != 1 || !list) return true;
    if (event == Json::parse_event_t::object_end) {
      ++row;
      convert(parsed);
      return false;
    }
    if (event == Json::parse_event_t::value || event == Json::parse_event_t::array_end) {
      ++row;
      throw DataError(rowError(source, row, "", "expected a record in braces ({...})"));
    }
    return true;
  };
  try {
    [[maybe_unused]] const Json rest = Json::parse(text, callback);
  } catch (const Json::parse_error& e) {
    throw DataError(std::string(source) + ": not valid JSON: " + e.what());
  }
  if (!list) throw DataError(std::string(source) + ": expected a JSON list of records ([{...}, {...}])");
  return records;
}

namespace {

bool csvNeedsQuotes(std::string_view v) {
  return v.find_first_of(",\"\r\n") != std::string_view::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '));
}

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

struct CsvRow {
  std::size_t line;  // line of the file where the row starts
  std::vector<std::string> fields;
};

// RFC 4180 rows: fields separated by commas, quoted fields may hold commas, quotes ("") and
// line ends; rows end with LF, CR LF or CR. Blank lines are skipped.
std::vector<CsvRow> splitCsv(std::string_view text, std::string_view source) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<CsvRow> rows;
  std::size_t i = 0;
  std::size_t line = 1;
  while (i < text.size()) {
    CsvRow row{line, {}};
    std::string field;
    bool rowDone = false;
    bool quoted = false;
    while (!rowDone) {
      field.clear();
      if (i < text.size() && text[i] == '"') {
        quoted = true;
        const std::size_t startLine = line;
        ++i;
        for (;;) {
          if (i >= text.size()) {
            throw DataError(std::string(source) + ", line " + std::to_string(startLine) +
                            ": a quoted value is never closed (missing \")");
          }
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field += text[i++];
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          throw DataError(std::string(source) + ", line " + std::to_string(line) +
                          ": unexpected text after a closing quote (write a quote inside a quoted value as \"\")");
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          if (text[i] == '"') {
            throw DataError(std::string(source) + ", line " + std::to_string(line) +
                            ": a quote inside an unquoted value (quote the whole value and double the quote)");
          }
          field += text[i++];
        }
      }
      row.fields.push_back(field);
      if (i >= text.size()) {
        rowDone = true;
      } else if (text[i] == ',') {
        ++i;
      } else {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++i;
        ++line;
        rowDone = true;
      }
    }
    // A blank line holds no record; an empty quoted value "" is a record of one blank column.
    if (row.fields.size() == 1 && row.fields[0].empty() && !quoted) continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::string toCsv(const RecordLayout& layout, const std::vector<RecordImage>& records) {
  const std::vector<Column> columns = columnsOf(layout);
  const bool oneColumn = columns.size() == 1;
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    out += columns[i].name;
  }
  out += "\r\n";
  for (const RecordImage& r : records) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += ',';
      appendCsvField(out, columnToCsv(r, columns[i]), oneColumn);
    }
    out += "\r\n";
  }
  return out;
}

std::vector<RecordImage> fromCsv(const RecordLayout& layout, std::string_view text, std::string_view source) {
  std::vector<CsvRow> rows = splitCsv(text, source);
  if (rows.empty()) throw DataError(std::string(source) + ": empty; the first line must name the fields");
  const std::vector<Column> columns = columnsOf(layout);
  const auto index = columnIndex(columns);
  std::vector<std::size_t> target;
  for (const std::string& name : rows[0].fields) {
    const std::string_view n = trimRight(trimLeft(name));
    const auto it = index.find(n);
    if (it == index.end()) {
      throw DataError(std::string(source) + ", line 1, field " + std::string(n) + ": unknown field; " + knownColumnsHint(layout));
    }
    if (std::find(target.begin(), target.end(), it->second) != target.end()) {
      throw DataError(std::string(source) + ", line 1, field " + std::string(n) + ": named twice");
    }
    target.push_back(it->second);
  }
  std::vector<RecordImage> records;
  for (std::size_t row = 1; row < rows.size(); ++row) {
    const CsvRow& r = rows[row];
    if (r.fields.size() != target.size()) {
      throw DataError(rowError(source, row, "", "line " + std::to_string(r.line) + " has " + std::to_string(r.fields.size()) +
                                                    " values but the first line names " + std::to_string(target.size()) + " fields"));
    }
    RecordImage image(layout);
    for (std::size_t k = 0; k < target.size(); ++k) {
      const Column& c = columns[target[k]];
      try {
        columnFromCsv(image, c, r.fields[k]);
      } catch (const FieldError& e) {
        throw DataError(rowError(source, row, c.name, e.what()));
      }
    }
    records.push_back(std::move(image));
  }
  return records;
}

}  // namespace talvorin::veldata
