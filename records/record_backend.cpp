#include "records/record_backend.hpp"

#include <cerrno>
#include <string>

#include "base/env.hpp"

namespace talvorin {

void RecordBackend::addAll(std::span<const Row> rows) {
  for (const Row& row : rows) add(row);
}

const std::string& historyProgram() {
  static const std::string name = program_invocation_short_name;
  return name;
}

const std::string& historyWorkstation() {
  static const std::string name = hostName();
  return name;
}

std::string changedFields(const std::vector<Column>& columns, const Row& old, const Row& replacement) {
  std::string fields;
  for (std::size_t i = 0; i < columns.size() && i < old.size() && i < replacement.size(); ++i) {
    if (old[i] == replacement[i]) continue;
    // Elements of an array as the records program names them ("Body 3").
    const std::string shown = columns[i].desc->count > 1
                                  ? std::string(columns[i].desc->name) + " " + std::to_string(columns[i].element)
                                  : columns[i].name;
    fields += (fields.empty() ? "" : ", ") + shown;
  }
  return fields;
}

void RecordBackend::scan(const std::function<void(std::int32_t number, const Row& row)>& fn) {
  Row row;
  std::optional<KeyPosition> at;
  while ((at = step(Direction::Forward, at, &row))) {
    fn(static_cast<std::int32_t>(at->recordNumber), row);
    ++at->recordNumber;  // the next position after this record in key order
  }
}

int compareKeys(ColumnKind kind, const Value& a, const Value& b) {
  if (kind == ColumnKind::Integer) return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
  // When one text begins the other, the shorter sorts first: "AB" before "ABC".
  const int c = a.bytes.compare(b.bytes);  // char_traits<char>::compare is memcmp: byte order
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace talvorin
