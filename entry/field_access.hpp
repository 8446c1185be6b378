#pragma once
// Typed access to one field of a record buffer by its name, for the record screens: the value
// as the screen shows it, setting it from what the operator typed with the checks the record's
// field needs, and the fields in which two buffers differ. All record access of the record
// screens goes through here, so that a change of the field model is made in one place.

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

// What the field allows, as the message row says it ("a whole number from 0 to 255").
std::string allowedText(const FieldDesc& field);

// The names of the fields whose values differ between two buffers of the layout, in field
// order ("Name", "Body 3").
std::vector<std::string> changedFields(const RecordLayout& layout, const void* a, const void* b);

}  // namespace talvorin::entry
