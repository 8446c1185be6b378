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

namespace {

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
      if (v.is_number()) return setDecimal(r.data(), c, parseDecimal(v.dump()));
      throw FieldError("expected a decimal such as \"-2.50\", found " + v.dump());
    case FieldType::Bytes: {
      if (!v.is_array()) throw FieldError("expected a list of byte values such as [27, 40, 56, 85], found " + v.dump());
      std::vector<std::int64_t> values;
      for (const Json& b : v) values.push_back(jsonInteger(b));
      return setBytes(r.data(), c, values);
    }
    default: return setInteger(r.data(), c, jsonInteger(v));
  }
}

std::string columnToCsv(const RecordImage& r, const Column& c) { return formatElement(r.data(), c); }

void columnFromCsv(RecordImage& r, const Column& c, std::string_view v) { parseElement(r.data(), c, v); }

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
  const std::vector<Column> columns = recordColumns(layout);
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
  const std::vector<Column> columns = recordColumns(layout);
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
  const std::vector<Column> columns = recordColumns(layout);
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
  const std::vector<Column> columns = recordColumns(layout);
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
