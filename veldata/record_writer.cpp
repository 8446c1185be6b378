#include <cstdio>
#include <ostream>
#include <sstream>

#include "base/cp437.hpp"
#include "base/decimal2.hpp"
#include "veldata/record_codec.hpp"
#include "veldata/record_reading.hpp"

namespace talvorin::veldata {

namespace {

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

}  // namespace

RecordWriter::RecordWriter(const RecordLayout& layout, Format format, std::ostream& out, bool recordNumbers)
    : columns_(recordColumns(layout)), format_(format), out_(out), recordNumbers_(recordNumbers) {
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
  const std::size_t start = line_.size();
  try {
    append(r);
  } catch (...) {
    line_.resize(start);  // no part of a record that could not be written
    throw;
  }
  ++count_;
  if (line_.size() >= kBlockBytes) {
    out_ << line_;
    line_.clear();
  }
}

void RecordWriter::append(const RecordImage& r) {
  if (format_ == Format::Csv) {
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
        case FieldType::Text: appendJsonText(line_, getTextBytes(r.data(), c)); break;
        case FieldType::Decimal2: appendJsonString(line_, getDecimal(r.data(), c).format()); break;
        case FieldType::Bytes: {
          line_ += '[';
          bool first = true;
          for (char b : getBytes(r.data(), c)) {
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

}  // namespace talvorin::veldata
