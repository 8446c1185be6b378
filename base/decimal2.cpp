/*
 * Converts between text and whole hundredths with integers only, so no value is rounded through
 * binary floating point. What format() writes, parse() reads back as the same value.
 */
#include "base/decimal2.hpp"

#include <cstdlib>

namespace talvorin {

std::optional<Decimal2> Decimal2::parse(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::size_t end = s.size();
  while (end > i && s[end - 1] == ' ') --end;
  s = s.substr(i, end - i);
  if (s.empty()) return std::nullopt;

  bool negative = false;
  std::size_t p = 0;
  if (s[p] == '-' || s[p] == '+') {
    negative = s[p] == '-';
    ++p;
  }
  std::int64_t whole = 0;
  int wholeDigits = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    whole = whole * 10 + (s[p] - '0');
    // Tested after each digit, so a long run of digits is refused before whole can overflow.
    if (whole > 999) return std::nullopt;
    ++p;
    ++wholeDigits;
  }
  std::int64_t frac = 0;
  int fracDigits = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      // A third decimal is refused and not rounded, even when it is 0.
      if (fracDigits == 2) return std::nullopt;
      frac = frac * 10 + (s[p] - '0');
      ++p;
      ++fracDigits;
    }
  }
  // A sign or a point alone has no digit and fails, while "7." passes as 700.
  if (p != s.size() || wholeDigits + fracDigits == 0) return std::nullopt;
  // One decimal means tenths: "-2.5" gives 2 * 100 + 50 = 250, then -250.
  if (fracDigits == 1) frac *= 10;
  const std::int64_t h = whole * 100 + frac;
  return fromHundredths(negative ? -h : h);
}

std::string Decimal2::format() const {
  const std::int32_t a = std::abs(h_);
  // The sign comes from h_ because the whole part can be 0: -5 is written "-0.05".
  std::string out = h_ < 0 ? "-" : "";
  out += std::to_string(a / 100);
  out += '.';
  out += static_cast<char>('0' + (a % 100) / 10);
  out += static_cast<char>('0' + a % 10);
  return out;
}

std::string Decimal2::format(std::size_t width) const {
  std::string s = format();
  if (s.size() > width) return std::string(width, '#');
  return std::string(width - s.size(), ' ') + s;
}

}  // namespace talvorin
