#pragma once
// A record of any data file held by value, and its columns' values in the JSON and CSV forms.
// The columns are those of the field model: a scalar field is one column named as the field, an
// array field one column per element (Body_1 .. Body_21), and FON.Select one column of its 25
// bytes. Texts are UTF-8 outside and CP437 inside; decimals are written "-2.50".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/field_model.hpp"
#include "records/record_layout.hpp"

namespace talvorin::veldata {

// Bytes a record buffer of the layout needs (end of its last member).
std::size_t bufferExtent(const RecordLayout& layout);

// A record buffer of one layout, aligned for its members, owned by value.
class RecordImage {
 public:
  // A blank record: texts blank, numbers zero, byte fields blank (code 32).
  explicit RecordImage(const RecordLayout& layout);

  const RecordLayout& layout() const { return *layout_; }
  void* data() { return storage_.data(); }
  const void* data() const { return storage_.data(); }
  std::size_t size() const { return extent_; }

  void copyFrom(const void* buffer);
  void copyTo(void* buffer) const;

  // Record number in the file it came from; 0 for a record not read from a file.
  std::int32_t recordNumber = 0;

  friend bool operator==(const RecordImage& a, const RecordImage& b);

 private:
  const RecordLayout* layout_;
  std::size_t extent_;
  std::vector<std::max_align_t> storage_;
};

// One column's value. Throws FieldError when the value does not fit the field.
nlohmann::ordered_json columnToJson(const RecordImage& record, const Column& column);
void columnFromJson(RecordImage& record, const Column& column, const nlohmann::ordered_json& value);
std::string columnToCsv(const RecordImage& record, const Column& column);
void columnFromCsv(RecordImage& record, const Column& column, std::string_view value);

}  // namespace talvorin::veldata
