/*
 * Folds only the 26 ASCII letters, independent of locale, so other bytes must match exactly and
 * pass into the spellings unchanged.
 */
#include "base/type_ahead.hpp"

#include <algorithm>

namespace talvorin {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool startsWithAnyCase(std::string_view text, std::string_view prefix) {
  // Keeps text[i] in range below; an empty prefix matches every text.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  }
  return true;
}

std::vector<std::string> typeAheadSpellings(std::string_view typed) {
  std::string lower(typed), upper(typed);
  for (char& c : lower) c = lowerAscii(c);
  for (char& c : upper) c = upperAscii(c);
  std::string capital = lower;
  if (!capital.empty()) capital[0] = upperAscii(capital[0]);
  std::vector<std::string> out{std::string(typed)};
  // Typed "sMith" gives "sMith", "Smith", "SMITH", "smith"; typed "a" gives just "a", "A", and an
  // empty prefix one empty string.
  for (const std::string& s : {capital, upper, lower}) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

}  // namespace talvorin
