#pragma once
// The field model of the record layouts: the stored columns of a layout (one per element of a
// field), typed get and set of one element in a record buffer with the checks of what the field
// can hold, the text form of an element as people type and read it, and the stored value of an
// element as the stores keep it. The record-file runtime, both stores, the data tool and the
// records program all read and write fields through it, so a field's range is written once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal2.hpp"
#include "records/record_layout.hpp"

namespace talvorin {

enum class ColumnKind {
  Integer,  // UInt8, Int16, Int32, and Decimal2 as whole hundredths
  Text,     // UTF-8, trailing blanks removed
  Blob,     // raw bytes
};

// One element of a field: one stored column of a layout.
struct Column {
  std::string name;        // "Name", "Body_1", "Select"
  ColumnKind kind;
  std::size_t field;       // index into RecordLayout::fields
  std::size_t element;     // element of the field, from 1
  const FieldDesc* desc;   // the field itself

  FieldType type() const { return desc->type; }
  std::size_t width() const { return desc->width; }
};

// The columns of a layout, in field order (array elements in element order).
std::vector<Column> recordColumns(const RecordLayout& layout);
// Index into recordColumns(layout) of the key column; nullopt when the file has no key.
std::optional<std::size_t> keyColumn(const RecordLayout& layout);

// One stored value: `integer` for Integer columns, `bytes` for Text (UTF-8) and Blob columns.
struct Value {
  std::int64_t integer = 0;
  std::string bytes;
  friend bool operator==(const Value&, const Value&) = default;
};

// One value per column, in recordColumns() order.
using Row = std::vector<Value>;

// A value that its field cannot hold. The text says why and what is allowed ("text too long:
// 51 characters, at most 50"), without the field's name, which the caller adds where it helps.
class FieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What an element can hold, in words for a message: "a text of at most 50 characters",
// "a whole number from 0 to 255", "a decimal from -999.99 to 999.99 with at most two places",
// "at most 25 byte values from 0 to 255".
std::string allowedValues(const Column& c);

// Typed reads of one element of `buffer` (a record buffer of the column's layout).
std::int64_t getInteger(const void* buffer, const Column& c);  // UInt8, Int16, Int32
Decimal2 getDecimal(const void* buffer, const Column& c);
std::string_view getTextBytes(const void* buffer, const Column& c);  // CP437, trailing blanks cut
std::string getText(const void* buffer, const Column& c);            // the same as UTF-8
std::string_view getBytes(const void* buffer, const Column& c);      // all `width` bytes

// Checked writes: a value the element cannot hold throws FieldError and leaves it unchanged.
void setInteger(void* buffer, const Column& c, std::int64_t v);
void setDecimal(void* buffer, const Column& c, Decimal2 v);
// A UTF-8 text: typographic characters (curly quotes, dashes, the ellipsis, special spaces) are
// replaced by their printable forms first; then every character must have a printable CP437
// form, no control byte may remain, and it must fit without its trailing blanks.
void setText(void* buffer, const Column& c, std::string_view utf8);
// A CP437 text, checked the same way (no control byte, fits).
void setTextBytes(void* buffer, const Column& c, std::string_view cp437);
// Byte values; a shorter list is filled with blanks (code 32), as a select command is stored.
void setBytes(void* buffer, const Column& c, std::span<const std::int64_t> values);

// The text form of an element, as an operator types it and as CSV holds it: texts as UTF-8,
// numbers in decimal ("-2.50" for decimals), byte values separated by blanks ("27 40 56 85").
std::string formatElement(const void* buffer, const Column& c);
// Parses the text form into the element. An empty or blank text is zero for a number and an
// empty list for bytes. Throws FieldError (the element is then unchanged).
void parseElement(void* buffer, const Column& c, std::string_view text);
// Parses a whole number as the text form writes it ("+7", " -3 "). Throws FieldError.
std::int64_t parseWholeNumber(std::string_view text);
// Parses a decimal as the text form writes it ("-2.5", " 10.05 "). Throws FieldError.
Decimal2 parseDecimal(std::string_view text);

// Why a CP437 text cannot be stored, or nullopt when it can: a NUL byte has no place in a text
// (other programs reading the stores cut texts at it, and a printer drops it).
std::optional<std::string> textProblem(std::string_view cp437);

// Why a CP437 text may not be entered, or nullopt when it may: a control byte (0x00..0x1F,
// 0x7F) in a text would reach the printer as a command. Every entry point refuses it; texts
// already stored are read as they are and reported by the data tool's check.
std::optional<std::string> controlProblem(std::string_view cp437);

// The stored value of an element, into v (reusing its storage).
void toStored(const void* buffer, const Column& c, Value& v);
// A stored value into the element. Values another program stored that do not fit the field are
// cut to it (texts, bytes), wrapped to its width (integers) or clamped (decimals); never an error.
void fromStored(void* buffer, const Column& c, const Value& v);

// The fields (array elements as "Body 3") whose values differ between two buffers of the layout,
// in field order.
std::vector<std::string> differingFields(const RecordLayout& layout, const void* a, const void* b);
// A 64-bit digest of the bytes differingFields compares, going on from `seed` (a digest of
// records before it): two buffers with the same digest hold, all but certainly, the same values.
inline constexpr std::uint64_t kFieldsDigestStart = 0xcbf29ce484222325ULL;
std::uint64_t fieldsDigest(const RecordLayout& layout, const void* buffer, std::uint64_t seed = kFieldsDigestStart);

// The columns of one layout with look-up by name, for code that reads and sets fields by name
// (the data tool, the records program). The by-name calls throw FieldError for an unknown name
// and prefix the field's name to every other FieldError ("Line1Font: number 300 out of range
// (0 to 255)").
class FieldModel {
 public:
  explicit FieldModel(const RecordLayout& layout);

  const RecordLayout& layout() const { return *layout_; }
  const std::vector<Column>& columns() const { return columns_; }
  // The key column; nullptr when the file has no key.
  const Column* key() const;
  // The column of that name ("Body_3"; exact first, then ignoring case); nullptr when none.
  const Column* find(std::string_view name) const;
  // The column of that name; FieldError naming the file when there is none.
  const Column& at(std::string_view name) const;

  std::string format(const void* buffer, std::string_view name) const;
  void parse(void* buffer, std::string_view name, std::string_view text) const;

 private:
  const RecordLayout* layout_;
  std::vector<Column> columns_;
  std::optional<std::size_t> key_;
};

}  // namespace talvorin
