#include "records/record_backend.hpp"

#include <string>

namespace talvorin {

std::vector<Column> recordColumns(const RecordLayout& layout) {
  std::vector<Column> columns;
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldDesc& f = layout.fields[i];
    ColumnKind kind = ColumnKind::Integer;
    if (f.type == FieldType::Text) kind = ColumnKind::Text;
    if (f.type == FieldType::Bytes) kind = ColumnKind::Blob;
    if (f.count <= 1) {
      columns.push_back(Column{std::string(f.name), kind, i, 1});
    } else {
      for (std::size_t k = 1; k <= f.count; ++k) {
        columns.push_back(Column{std::string(f.name) + "_" + std::to_string(k), kind, i, k});
      }
    }
  }
  return columns;
}

std::optional<std::size_t> keyColumn(const RecordLayout& layout) {
  if (!layout.hasKey()) return std::nullopt;
  std::size_t index = 0;
  for (int i = 0; i < layout.keyField; ++i) {
    const std::uint16_t count = layout.fields[static_cast<std::size_t>(i)].count;
    index += count <= 1 ? 1 : count;
  }
  return index;
}

int compareKeys(ColumnKind kind, const Value& a, const Value& b) {
  if (kind == ColumnKind::Integer) return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
  const int c = a.bytes.compare(b.bytes);  // char_traits<char>::compare is memcmp: byte order
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace talvorin
