/*
 * Pads numbers for display and reads them back from typed text; neither reports an error.
 */
#include "entry/record_screen.hpp"

namespace talvorin::entry {

std::string rightAligned(long long n, std::size_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

int numberIn(std::string_view text) {
  text = trimLeft(trimRight(text));
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // The cut-off past 99999 keeps n at 999999 or less, so it cannot overflow.
    if (n > 99999) break;
  }
  return negative ? -n : n;
}

}  // namespace talvorin::entry
