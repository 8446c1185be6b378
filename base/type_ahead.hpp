#pragma once
// Type-ahead in lists ordered by their key: the letters typed jump to the first key, in key
// order, that starts with them. The whole key is compared without regard to case or accents:
// the CP437 letters fold to their small base letter ("Zo\x89" is found by "zoe", "Memorial
// Folder - Two" by "memorial folder - t"). The key order is that of the stores, which order
// the keys by their Unicode characters, so the first match is found by seeks, never by reading
// the whole file.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin {

// True when `text` starts with `prefix`, the ASCII letters compared without regard to case (the
// words of a search).
bool startsWithAnyCase(std::string_view text, std::string_view prefix);

// A CP437 character as type-ahead compares it: ASCII and accented letters as their small base
// letter, anything else as itself.
unsigned char typeAheadFold(unsigned char c);

// True when `text` starts with `typed`, both folded; a text shorter than `typed` counts as
// blank-padded (keys are stored without their trailing blanks).
bool startsWithFolded(std::string_view text, std::string_view typed);

// The first key at or after `key` in key order (the key as the file holds it, CP437, trailing
// blanks optional); nullopt when the file has none.
using FirstKeyAtOrAfter = std::function<std::optional<std::string>(std::string_view key)>;

// The first key in key order that starts with `typed` (folded), found by seeks through
// `seek`; nullopt when no key does. Each seek looks at one spelling of a start of `typed`; a
// spelling no key has is not followed further, so a lookup costs a few seeks per letter typed.
std::optional<std::string> firstKeyStartingWith(std::string_view typed, const FirstKeyAtOrAfter& seek);

// The letters typed so far in a list, as the list shows them while they are there: "Find: "
// and the letters, the last `width` columns of it when it is longer.
std::string typeAheadShown(std::string_view typed, std::size_t width);

}  // namespace talvorin
