#pragma once
// Record layouts: one table of fields per data file. The same table drives the record buffer
// access, the stored columns, the data tool and the check against the documented layouts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace talvorin {

enum class FieldType {
  Text,      // blank-padded CP437 text of `width` bytes (member: Text<width>)
  UInt8,     // member: std::uint8_t
  Int16,     // member: std::int16_t
  Int32,     // member: std::int32_t
  Decimal2,  // packed decimal of 3 bytes in the record image (member: Decimal2)
  Bytes,     // `width` raw bytes stored as one value (member: Array1<std::uint8_t, width>)
};

// One field of a record. Arrays have count > 1; element k (from 1) lies at
// offset + (k - 1) * recordStride in the documented record image and at
// member + (k - 1) * memberStride in the C++ buffer.
struct FieldDesc {
  std::string_view name;
  FieldType type;
  std::uint16_t width;         // bytes of one element in the record image
  std::uint16_t count;         // 1 for a scalar field
  std::uint16_t offset;        // documented byte offset of element 1
  std::uint16_t recordStride;  // distance of elements in the record image
  std::size_t member;          // offsetof of element 1 in the buffer struct
  std::size_t memberStride;    // sizeof of one element in the buffer struct
};

struct RecordLayout {
  std::string_view prefix;    // "OBI"
  std::string_view fileName;  // "OBITDATA.DAT"
  std::string_view dosPath;   // "\\VELDRANE\\DATA\\OBITDATA.DAT"
  std::uint16_t recordLength; // documented record length in bytes
  std::span<const FieldDesc> fields;
  std::string_view keyName;   // "NameKey"; empty when the file has no key
  int keyField;               // index into fields of the key component; -1 when none
  int version;                // layout version stored in each file

  bool hasKey() const { return keyField >= 0; }
  const FieldDesc& key() const { return fields[static_cast<std::size_t>(keyField)]; }
};

// Typed access to one element of a field inside a buffer.
inline char* fieldAddress(void* buffer, const FieldDesc& f, std::size_t element = 1) {
  return static_cast<char*>(buffer) + f.member + (element - 1) * f.memberStride;
}
inline const char* fieldAddress(const void* buffer, const FieldDesc& f, std::size_t element = 1) {
  return static_cast<const char*>(buffer) + f.member + (element - 1) * f.memberStride;
}

}  // namespace talvorin
