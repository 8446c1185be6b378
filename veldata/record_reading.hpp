#pragma once
// What the JSON and CSV readers share: the fields of a layout by name and the texts of their
// errors.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/field_model.hpp"
#include "records/record_layout.hpp"

namespace talvorin::veldata {

inline std::string rowError(std::string_view source, std::size_t row, std::string_view column, std::string_view why) {
  std::string s = std::string(source) + ", row " + std::to_string(row);
  if (!column.empty()) s += ", field " + std::string(column);
  return s + ": " + std::string(why);
}

inline std::string knownColumnsHint(const RecordLayout& layout) {
  return std::string(layout.fileName) + " has no such field (export the file to see its fields)";
}

inline constexpr std::string_view kRecordNumberField = "RecordNumber";

// The fields of a layout by name, and which of them the record being read has been given.
class FieldNames {
 public:
  FieldNames(const RecordLayout& layout, bool recordNumbers) : model_(layout), recordNumbers_(recordNumbers) {
    for (std::size_t i = 0; i < model_.columns().size(); ++i) index_.emplace(model_.columns()[i].name, i);
  }
  const std::vector<Column>& columns() const { return model_.columns(); }
  const RecordLayout& layout() const { return model_.layout(); }
  // The column of a name: its index, kNumber for the record number, nullopt when unknown.
  // `next` is tried first: records usually name their fields in the order of the layout.
  static constexpr std::size_t kNumber = static_cast<std::size_t>(-1);
  std::optional<std::size_t> find(std::string_view name, std::size_t next = 0) const {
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

inline std::int32_t recordNumberFrom(std::int64_t v) {
  if (v < 1 || v > std::numeric_limits<std::int32_t>::max()) {
    throw FieldError("record number " + std::to_string(v) + " out of range (1 to 2147483647)");
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace talvorin::veldata
