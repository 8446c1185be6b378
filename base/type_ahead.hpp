#pragma once
// Type-ahead in lists ordered by a binary key: typed letters jump to the first key that starts
// with them, whatever the case of either.

#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

// True when `text` starts with `prefix`, the ASCII letters compared without regard to case.
bool startsWithAnyCase(std::string_view text, std::string_view prefix);

// The spellings of a typed prefix worth looking up in a key ordered by its bytes: as typed, with
// a capital first letter and small letters after it, all capitals, all small letters (each once).
// The first key that starts with the prefix in any case is the lowest of the keys found at these.
std::vector<std::string> typeAheadSpellings(std::string_view typed);

}  // namespace talvorin
