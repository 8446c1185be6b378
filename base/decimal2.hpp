#pragma once
// Signed decimal with two places (-999.99 .. 999.99), held exactly as whole hundredths.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace talvorin {

class Decimal2 {
 public:
  static constexpr std::int32_t kMaxHundredths = 99999;

  constexpr Decimal2() = default;
  // Values outside the range are clamped to it.
  static constexpr Decimal2 fromHundredths(std::int64_t h) {
    Decimal2 d;
    d.h_ = static_cast<std::int32_t>(h > kMaxHundredths ? kMaxHundredths
                                     : h < -kMaxHundredths ? -kMaxHundredths : h);
    return d;
  }
  static constexpr Decimal2 fromInt(std::int32_t whole) { return fromHundredths(std::int64_t{whole} * 100); }

  // Parses a typed or stored number: optional blanks, optional sign, digits, optional point
  // and at most two decimals ("7", "-2.5", " 10.05 ", ".5"). Out of range or malformed: nullopt.
  static std::optional<Decimal2> parse(std::string_view s);

  constexpr std::int32_t hundredths() const { return h_; }

  // "-2.50", "0.00", "12.00": sign only when negative, always two decimals.
  std::string format() const;
  // format() right-aligned in width; "#" repeated when it does not fit.
  std::string format(std::size_t width) const;

  friend constexpr Decimal2 operator+(Decimal2 a, Decimal2 b) { return fromHundredths(std::int64_t{a.h_} + b.h_); }
  friend constexpr Decimal2 operator-(Decimal2 a, Decimal2 b) { return fromHundredths(std::int64_t{a.h_} - b.h_); }
  friend constexpr bool operator==(Decimal2, Decimal2) = default;
  friend constexpr auto operator<=>(Decimal2 a, Decimal2 b) { return a.h_ <=> b.h_; }
  friend std::ostream& operator<<(std::ostream& os, Decimal2 d) { return os << d.format(); }

 private:
  std::int32_t h_ = 0;
};

}  // namespace talvorin
