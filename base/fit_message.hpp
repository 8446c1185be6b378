#pragma once
// A one-line message held to the width it is shown in (the message row, a box) without losing
// what it asks the operator to do: the parts that vary (a cause another program gave, in
// parentheses; a name, in double quotes) are shortened first, and only a message whose fixed
// words alone are too long is cut at its end.

#include <cstddef>
#include <string>

namespace talvorin {

// `text` in at most `width` bytes: each part in parentheses, then each in double quotes, longest
// first, cut to end in "...", until it fits; then, if it still does not, the end cut off.
std::string fitMessage(std::string text, std::size_t width);

}  // namespace talvorin
