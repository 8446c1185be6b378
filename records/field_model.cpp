#include "records/field_model.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/cp437.hpp"
#include "base/text.hpp"

namespace talvorin {

// Each column points at its field description in the layout, so those descriptions must outlive
// the columns. A field with a count of 0 or 1 gives one column under its plain name; a field
// "Body" with a count of 3 gives "Body_1" to "Body_3".
std::vector<Column> recordColumns(const RecordLayout& layout) {
  std::vector<Column> columns;
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldDesc& f = layout.fields[i];
    // Decimal2 stays Integer too, since it is stored as whole hundredths.
    ColumnKind kind = ColumnKind::Integer;
    if (f.type == FieldType::Text) kind = ColumnKind::Text;
    if (f.type == FieldType::Bytes) kind = ColumnKind::Blob;
    if (f.count <= 1) {
      columns.push_back(Column{std::string(f.name), kind, i, 1, &f});
    } else {
      for (std::size_t k = 1; k <= f.count; ++k) {
        columns.push_back(Column{std::string(f.name) + "_" + std::to_string(k), kind, i, k, &f});
      }
    }
  }
  return columns;
}

// Must count columns exactly as recordColumns lays them out. With key field 2 behind fields of
// count 1 and 3, the key is column 0 + 1 + 3 = 4.
std::optional<std::size_t> keyColumn(const RecordLayout& layout) {
  if (!layout.hasKey()) return std::nullopt;
  std::size_t index = 0;
  for (int i = 0; i < layout.keyField; ++i) {
    const std::uint16_t count = layout.fields[static_cast<std::size_t>(i)].count;
    index += count <= 1 ? 1 : count;
  }
  return index;
}

namespace {

// Copies the bytes because a field may start at any offset in the record; reading through a cast
// pointer would need an aligned address.
template <class T>
T loadAs(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void storeAs(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

char* at(void* buffer, const Column& c) { return fieldAddress(buffer, *c.desc, c.element); }
const char* at(const void* buffer, const Column& c) { return fieldAddress(buffer, *c.desc, c.element); }

// ASCII characters have the same bytes in CP437 and UTF-8, so callers skip the conversion when
// this holds.
bool isAscii(std::string_view s) {
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

// Range of the integer field types.
std::pair<std::int64_t, std::int64_t> integerRange(FieldType t) {
  switch (t) {
    case FieldType::UInt8: return {0, 255};
    case FieldType::Int16: return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    // Also catches the types that are not integers, so callers sort those out first.
    default: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
  }
}

// The text's characters as CP437 bytes, each typographic character in its printable form
// first; a character the card fonts cannot print (no CP437 byte, or only the picture of a
// control byte) throws FieldError naming it in words.
std::string printableBytes(std::string_view utf8) {
  const std::string s = cp437::withPrintableForms(utf8);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out += s[i++];
      continue;
    }
    std::size_t len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) throw FieldError("text is not valid UTF-8 (at byte " + std::to_string(i + 1) + ")");
    char32_t c = len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) throw FieldError("text is not valid UTF-8 (at byte " + std::to_string(i + 1) + ")");
      c = (c << 6) | (b & 0x3Fu);
    }
    const std::optional<unsigned char> byte = cp437::fromUnicode(c);
    if (!byte || *byte < 0x20 || *byte == 0x7F) {
      // The character itself is shown only where it shows as itself: a control or a format
      // character (a direction override, a zero width space) would act on the terminal instead.
      const bool invisible = (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
                             (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
      throw FieldError(cp437::characterName(c) + (invisible ? std::string() : " (\"" + std::string(s.substr(i, len)) + "\")") +
                       " cannot be printed by the card fonts; type it another way or leave it out");
    }
    out += static_cast<char>(*byte);
    i += len;
  }
  return out;
}

// Guards against a column of the wrong type, whose bytes would otherwise be read or written as
// something else.
void requireType(const Column& c, bool ok, const char* what) {
  if (!ok) throw FieldError(c.name + " is not " + what);
}

bool isInteger(FieldType t) { return t == FieldType::UInt8 || t == FieldType::Int16 || t == FieldType::Int32; }

}  // namespace

std::string allowedValues(const Column& c) {
  switch (c.type()) {
    case FieldType::Text: return "a text of at most " + std::to_string(c.width()) + " characters";
    case FieldType::Decimal2: return "a decimal from -999.99 to 999.99 with at most two places";
    case FieldType::Bytes: return "at most " + std::to_string(c.width()) + " byte values from 0 to 255";
    default: {
      const auto [lo, hi] = integerRange(c.type());
      return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    }
  }
}

std::int64_t getInteger(const void* buffer, const Column& c) {
  const char* p = at(buffer, c);
  switch (c.type()) {
    case FieldType::UInt8: return loadAs<std::uint8_t>(p);
    case FieldType::Int16: return loadAs<std::int16_t>(p);
    case FieldType::Int32: return loadAs<std::int32_t>(p);
    // requireType throws here; the return only satisfies the compiler.
    default: requireType(c, false, "a whole number"); return 0;
  }
}

Decimal2 getDecimal(const void* buffer, const Column& c) {
  requireType(c, c.type() == FieldType::Decimal2, "a decimal");
  return loadAs<Decimal2>(at(buffer, c));
}

std::string_view getTextBytes(const void* buffer, const Column& c) {
  requireType(c, c.type() == FieldType::Text, "a text");
  return trimRight(std::string_view(at(buffer, c), c.width()));
}

std::string getText(const void* buffer, const Column& c) { return cp437::toUtf8(getTextBytes(buffer, c)); }

// The view lies in the record buffer itself, so it shows later writes and must not outlive the
// buffer. Trailing blanks stay, since 32 may be a real byte value.
std::string_view getBytes(const void* buffer, const Column& c) {
  requireType(c, c.type() == FieldType::Bytes, "a list of bytes");
  return {at(buffer, c), c.width()};
}

void setInteger(void* buffer, const Column& c, std::int64_t v) {
  requireType(c, isInteger(c.type()), "a whole number");
  const auto [lo, hi] = integerRange(c.type());
  // Without this check the casts below would wrap silently: 300 would be stored in a UInt8 as 44.
  if (v < lo || v > hi) {
    throw FieldError("number " + std::to_string(v) + " out of range (" + std::to_string(lo) + " to " +
                     std::to_string(hi) + ")");
  }
  char* p = at(buffer, c);
  switch (c.type()) {
    case FieldType::UInt8: storeAs(p, static_cast<std::uint8_t>(v)); break;
    case FieldType::Int16: storeAs(p, static_cast<std::int16_t>(v)); break;
    default: storeAs(p, static_cast<std::int32_t>(v)); break;
  }
}

void setDecimal(void* buffer, const Column& c, Decimal2 v) {
  requireType(c, c.type() == FieldType::Decimal2, "a decimal");
  storeAs(at(buffer, c), v);
}

std::optional<std::string> textProblem(std::string_view cp437) {
  const std::size_t nul = cp437.find('\0');
  if (nul != std::string_view::npos) {
    return "text holds a NUL byte (code 0) at character " + std::to_string(nul + 1) +
           ", which a text cannot hold; remove it";
  }
  return std::nullopt;
}

std::optional<std::string> controlProblem(std::string_view cp437) {
  const std::optional<cp437::ControlByte> control = cp437::firstControlByte(cp437);
  if (!control) return std::nullopt;
  return "text holds " + cp437::characterName(control->byte) + " at character " +
         std::to_string(control->position + 1) +
         ", which would reach the printer as a command; remove it (a printer command belongs in a "
         "font's select command)";
}

void setTextBytes(void* buffer, const Column& c, std::string_view cp437) {
  requireType(c, c.type() == FieldType::Text, "a text");
  const std::string_view value = trimRight(cp437);
  if (value.size() > c.width()) {
    throw FieldError("text too long: " + std::to_string(value.size()) + " characters, at most " +
                     std::to_string(c.width()));
  }
  if (const std::optional<std::string> why = textProblem(value)) throw FieldError(*why);
  if (const std::optional<std::string> why = controlProblem(value)) throw FieldError(*why);
  TextRef{at(buffer, c), c.width()}.assign(value);
}

void setText(void* buffer, const Column& c, std::string_view utf8) {
  requireType(c, c.type() == FieldType::Text, "a text");
  if (isAscii(utf8)) return setTextBytes(buffer, c, utf8);
  setTextBytes(buffer, c, printableBytes(utf8));
}

void setBytes(void* buffer, const Column& c, std::span<const std::int64_t> values) {
  requireType(c, c.type() == FieldType::Bytes, "a list of bytes");
  if (values.size() > c.width()) {
    throw FieldError(std::to_string(values.size()) + " bytes, at most " + std::to_string(c.width()));
  }
  // The whole list is checked before the first byte is written, so a bad value at the end cannot
  // leave the element half changed.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] < 0 || values[i] > 255) {
      throw FieldError("byte " + std::to_string(i + 1) + " is " + std::to_string(values[i]) + ", not 0 to 255");
    }
  }
  char* p = at(buffer, c);
  // The values 27 and 40 in a field of width 4 are stored as 27 40 32 32.
  std::memset(p, ' ', c.width());
  for (std::size_t i = 0; i < values.size(); ++i) p[i] = static_cast<char>(static_cast<unsigned char>(values[i]));
}

Decimal2 parseDecimal(std::string_view text) {
  const std::optional<Decimal2> d = Decimal2::parse(text);
  if (!d) {
    throw FieldError("\"" + std::string(text) + "\" is not a decimal from -999.99 to 999.99 with at most two places");
  }
  return *d;
}

std::int64_t parseWholeNumber(std::string_view text) {
  const std::string_view t = trimRight(trimLeft(text));
  std::int64_t v = 0;
  const char* first = t.data();
  // std::from_chars accepts a minus sign but no plus sign, so the plus is stepped over here.
  if (!t.empty() && t.front() == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), v);
  // The number must use up the whole text, so "12a" is refused, and so is a number too large for
  // 64 bits.
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) {
    throw FieldError("\"" + std::string(text) + "\" is not a whole number");
  }
  return v;
}

std::string formatElement(const void* buffer, const Column& c) {
  switch (c.type()) {
    case FieldType::Text: return getText(buffer, c);
    case FieldType::Decimal2: return getDecimal(buffer, c).format();
    case FieldType::Bytes: {
      std::string out;
      // Writes the full width, fill included: a list entered as "27 40" in a field of width 4
      // reads back as "27 40 32 32".
      for (char b : getBytes(buffer, c)) {
        if (!out.empty()) out += ' ';
        out += std::to_string(static_cast<unsigned char>(b));
      }
      return out;
    }
    default: return std::to_string(getInteger(buffer, c));
  }
}

// Parses the text completely before calling a setter, so a syntax error leaves the buffer
// untouched. Texts are exempt from the rule for empty input, because a blank text is a valid value
// of its own.
void parseElement(void* buffer, const Column& c, std::string_view text) {
  // An empty number is zero, as a field left out is: spreadsheets leave cells empty.
  if (c.type() != FieldType::Text && trimRight(trimLeft(text)).empty()) {
    // An empty list fills the element with blanks (code 32), not with zero bytes.
    if (c.type() == FieldType::Bytes) return setBytes(buffer, c, {});
    if (c.type() == FieldType::Decimal2) return setDecimal(buffer, c, Decimal2{});
    return setInteger(buffer, c, 0);
  }
  switch (c.type()) {
    case FieldType::Text: return setText(buffer, c, text);
    case FieldType::Decimal2: return setDecimal(buffer, c, parseDecimal(text));
    case FieldType::Bytes: {
      std::vector<std::int64_t> values;
      std::size_t i = 0;
      while (i < text.size()) {
        if (text[i] == ' ') {
          ++i;
          continue;
        }
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        // Only the syntax is checked here; a value such as 300 gets through and is refused by
        // setBytes.
        values.push_back(parseWholeNumber(text.substr(i, end - i)));
        i = end;
      }
      return setBytes(buffer, c, values);
    }
    default: return setInteger(buffer, c, parseWholeNumber(text));
  }
}

// Sets both members of v whatever the type, since v may still hold another column's value and
// Value's equality compares both.
void toStored(const void* buffer, const Column& c, Value& v) {
  const char* p = at(buffer, c);
  v.integer = 0;
  switch (c.type()) {
    case FieldType::Text: {
      const std::string_view text = trimRight(std::string_view(p, c.width()));
      if (isAscii(text)) {
        v.bytes.assign(text);
      } else {
        v.bytes = cp437::toUtf8(text);
      }
      return;
    }
    case FieldType::UInt8: v.integer = loadAs<std::uint8_t>(p); break;
    case FieldType::Int16: v.integer = loadAs<std::int16_t>(p); break;
    case FieldType::Int32: v.integer = loadAs<std::int32_t>(p); break;
    // A decimal of -2.50 is stored as -250.
    case FieldType::Decimal2: v.integer = loadAs<Decimal2>(p).hundredths(); break;
    // Keeps all bytes of the field, trailing blanks included, and returns before the clear below.
    case FieldType::Bytes: v.bytes.assign(p, c.width()); return;
  }
  v.bytes.clear();
}

// Skips the checks of the setters on purpose, so that a record another program wrote can still be
// loaded. An integer keeps only its low bits: 70000 in an Int16 field becomes 4464.
void fromStored(void* buffer, const Column& c, const Value& v) {
  char* p = at(buffer, c);
  const std::size_t width = c.width();
  switch (c.type()) {
    case FieldType::Text:
      if (isAscii(v.bytes)) {
        TextRef{p, width}.assign(v.bytes);
      } else {
        // The lossy conversion always yields a text, where setText would throw for a character
        // outside CP437.
        TextRef{p, width}.assign(cp437::fromUtf8Lossy(v.bytes));
      }
      break;
    case FieldType::UInt8: storeAs(p, static_cast<std::uint8_t>(v.integer)); break;
    case FieldType::Int16: storeAs(p, static_cast<std::int16_t>(v.integer)); break;
    case FieldType::Int32: storeAs(p, static_cast<std::int32_t>(v.integer)); break;
    case FieldType::Decimal2: storeAs(p, Decimal2::fromHundredths(v.integer)); break;
    case FieldType::Bytes: {
      const std::size_t n = std::min<std::size_t>(v.bytes.size(), width);
      std::memcpy(p, v.bytes.data(), n);
      // A short stored value is filled with zero bytes here, unlike the blanks setBytes uses.
      std::memset(p + n, 0, width - n);
      break;
    }
  }
}

// Keeps a pointer to the layout, which must outlive the model. The key is held as an index, not a
// pointer, so it stays right when the model is copied.
FieldModel::FieldModel(const RecordLayout& layout)
    : layout_(&layout), columns_(recordColumns(layout)), key_(keyColumn(layout)) {}

const Column* FieldModel::key() const { return key_ ? &columns_[*key_] : nullptr; }

// The exact pass runs over all columns first, so names that differ only in case can each still be
// reached. The second pass returns the first match in column order. The pointer leads into
// columns_ and is good only as long as the model.
const Column* FieldModel::find(std::string_view name) const {
  for (const Column& c : columns_) {
    if (c.name == name) return &c;
  }
  const auto same = [](std::string_view a, std::string_view b) {
    // The sizes must match first, because std::equal reads as many characters from b as a has. The
    // casts below are needed because std::tolower is undefined for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (const Column& c : columns_) {
    if (same(c.name, name)) return &c;
  }
  return nullptr;
}

const Column& FieldModel::at(std::string_view name) const {
  if (const Column* c = find(name)) return *c;
  throw FieldError(std::string(layout_->fileName) + " has no field \"" + std::string(name) +
                   "\" (export the file to see its fields)");
}

std::string FieldModel::format(const void* buffer, std::string_view name) const {
  return formatElement(buffer, at(name));
}

void FieldModel::parse(void* buffer, std::string_view name, std::string_view text) const {
  // Looked up outside the try block, so the error for an unknown name, which already names the
  // field, gets no second prefix.
  const Column& c = at(name);
  try {
    parseElement(buffer, c, text);
  } catch (const FieldError& e) {
    throw FieldError(c.name + ": " + e.what());
  }
}

// Compares the raw bytes of each element, not the formatted values. The names are for display:
// find() knows an array element as "Body_3", not as the "Body 3" given here.
std::vector<std::string> differingFields(const RecordLayout& layout, const void* a, const void* b) {
  std::vector<std::string> out;
  for (const FieldDesc& f : layout.fields) {
    for (std::size_t k = 1; k <= f.count; ++k) {
      if (std::memcmp(fieldAddress(a, f, k), fieldAddress(b, f, k), f.memberStride) != 0) {
        out.push_back(f.count > 1 ? std::string(f.name) + " " + std::to_string(k) : std::string(f.name));
      }
    }
  }
  return out;
}

std::uint64_t fieldsDigest(const RecordLayout& layout, const void* buffer, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (const FieldDesc& f : layout.fields) {
    for (std::size_t k = 1; k <= f.count; ++k) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(fieldAddress(buffer, f, k));
      for (std::size_t i = 0; i < f.memberStride; ++i) h = (h ^ bytes[i]) * 0x100000001b3ULL;
    }
  }
  return h;
}

}  // namespace talvorin
