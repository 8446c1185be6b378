#pragma once
// Typed access to one field of a record buffer by its name, for the record screens, on the
// records' field model: the value as the screen shows it (CP437), setting it from what the
// operator typed with the field model's checks, and the fields in which two buffers differ.
// The record screens reach fields only through here.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_layout.hpp"

namespace talvorin::entry {

// The field of the layout with that name ("Body"); nullptr when there is none.
const FieldDesc* fieldNamed(const RecordLayout& layout, std::string_view name);

// The value as the screen shows it: a text as stored (CP437, blanks included), a number in
// digits ("12", "-0.25"), a byte field as its bytes.
std::string fieldText(const RecordLayout& layout, const void* buffer, std::string_view name,
                      std::size_t element = 1);

// Sets the field from typed CP437 text. Returns an empty string when the value was taken,
// otherwise the message that says what the field allows (the buffer is then unchanged).
std::string setField(const RecordLayout& layout, void* buffer, std::string_view name,
                     std::size_t element, std::string_view typed);

// The names of the fields whose values differ between two buffers of the layout, in field
// order ("Name", "Body 3").
std::vector<std::string> changedFields(const RecordLayout& layout, const void* a, const void* b);

}  // namespace talvorin::entry
