#include "entry/shift_units.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/file_error.hpp"
#include "base/text.hpp"
#include "records/record_file.hpp"
#include "shell/records.hpp"

namespace talvorin::entry {
namespace {

// Units of the record per inch, and the page's extent in inches times 10,000.
int perInch(ShiftAxis axis) { return axis == ShiftAxis::Right ? 10 : 6; }
std::int64_t pageLimit(ShiftAxis axis) { return axis == ShiftAxis::Right ? 85000 : 110000; }

// Rounds to the nearest whole number with halves away from zero, so a shift and its negative get
// the same size: 5/2 gives 3 and -5/2 gives -3. The divisor must be positive.
std::int64_t roundedDivide(std::int64_t n, std::int64_t d) {
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

std::int64_t dotsOf(Decimal2 stored, ShiftAxis axis) {
  // Tenths x 30, sixths x 50, as the layout engine converts.
  return roundedDivide(std::int64_t{stored.hundredths()} * (axis == ShiftAxis::Right ? 30 : 50), 100);
}

}  // namespace

MeasureUnit measureUnitOfSettings() {
  if (!SYSTEM.isOpen()) return MeasureUnit::Inches;
  KeepFileState keep(SYSTEM);
  SYSTEM.GetByNumber(1);
  if (LastErrorCode() != FileError::None) return MeasureUnit::Inches;
  return SYS.Flag08 == "M" ? MeasureUnit::Millimetres : MeasureUnit::Inches;
}

ShiftReading readShift(std::string_view typed, ShiftAxis axis, MeasureUnit bare) {
  std::string_view t = trimLeft(trimRight(typed));
  bool mm = bare == MeasureUnit::Millimetres;
  auto endsWith = [&](std::string_view suffix) {
    if (t.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
      const char c = t[t.size() - suffix.size() + i];
      if ((c | 0x20) != suffix[i]) return false;
    }
    return true;
  };
  if (endsWith("mm")) {
    mm = true;
    t.remove_suffix(2);
  } else if (endsWith("in")) {
    mm = false;
    t.remove_suffix(2);
  } else if (!t.empty() && t.back() == '"') {
    mm = false;
    t.remove_suffix(1);
  }
  t = trimRight(t);
  const std::string allowed = bare == MeasureUnit::Millimetres
                                  ? std::string("a number of millimetres (6, -2.5 mm) or inches (0.25 in)")
                                  : std::string("a number of inches (0.25, -0.1 in) or millimetres (6 mm)");
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) t = "0";
  // The number in units of 1/10,000.
  std::int64_t whole = 0, frac = 0;
  int fracDigits = 0, digits = 0;
  std::size_t i = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) {
    whole = whole * 10 + (t[i] - '0');
    if (whole > 100000) return {std::nullopt, "Beyond the page: " + allowed};
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) {
      if (++fracDigits > 4) return {std::nullopt, "Too many decimals: " + allowed + ", at most four decimals"};
      frac = frac * 10 + (t[i] - '0');
    }
  }
  if (i != t.size() || digits == 0) return {std::nullopt, "Not a number: " + allowed};
  for (int k = fracDigits; k < 4; ++k) frac *= 10;
  std::int64_t e4 = whole * 10000 + frac;
  if (negative) e4 = -e4;
  // Inches times 10,000.
  const std::int64_t inchesE4 = mm ? roundedDivide(e4 * 10, 254) : e4;
  if (inchesE4 > pageLimit(axis) || inchesE4 < -pageLimit(axis)) {
    return {std::nullopt, std::string("Beyond the page: a ") + (axis == ShiftAxis::Right ? "right shift moves at most 8.5 in (215.9 mm)"
                                                                                    : "down shift moves at most 11 in (279.4 mm)") +
                              " either way"};
  }
  // Hundredths of the record's unit: inches x perInch x 100.
  const std::int64_t hundredths = roundedDivide(inchesE4 * perInch(axis) * 100, 10000);
  return {Decimal2::fromHundredths(hundredths), {}};
}

std::string shiftInches(Decimal2 stored, ShiftAxis axis) {
  // Thousandths of an inch: hundredths of the unit x 10 / perInch.
  const std::int64_t thousandths = roundedDivide(std::int64_t{stored.hundredths()} * 10, perInch(axis));
  char buf[32];
  // The sign is printed apart because the whole part of -0.100 is 0 and would lose it.
  std::snprintf(buf, sizeof buf, "%s%lld.%03lld in", thousandths < 0 ? "-" : "", static_cast<long long>(std::llabs(thousandths) / 1000),
                static_cast<long long>(std::llabs(thousandths) % 1000));
  return buf;
}

std::string shiftIn(Decimal2 stored, ShiftAxis axis, MeasureUnit unit) {
  if (unit == MeasureUnit::Inches) return shiftInches(stored, axis);
  // Hundredths of a millimetre: hundredths of the unit x 25.4 / perInch.
  const std::int64_t mm = roundedDivide(std::int64_t{stored.hundredths()} * 254, perInch(axis) * 10);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld mm", mm < 0 ? "-" : "", static_cast<long long>(std::llabs(mm) / 100),
                static_cast<long long>(std::llabs(mm) % 100));
  return buf;
}

std::string shiftDots(Decimal2 stored, ShiftAxis axis, MeasureUnit unit) {
  const std::int64_t dots = dotsOf(stored, axis);
  return shiftIn(stored, axis, unit) + " = " + std::to_string(dots) + (dots == 1 || dots == -1 ? " dot" : " dots");
}

std::string shiftMeaning(Decimal2 stored, ShiftAxis axis) {
  const std::int64_t dots = dotsOf(stored, axis);
  return stored.format() + (axis == ShiftAxis::Right ? " tenths" : " sixths") + " of an inch = " + std::to_string(dots) + " dots";
}

std::string signedShift(Decimal2 value) {
  const std::string s = value.format();
  return value.hundredths() >= 0 ? "+" + s : s;
}

}  // namespace talvorin::entry
