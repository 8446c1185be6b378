#pragma once
// A form's alignment shift as people measure it, in inches or millimetres, and as the form
// record stores it: the right shift in tenths of an inch, the down shift in sixths, both with
// two decimals. The dots are those the layout engine moves every line by (300 to the inch).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/decimal2.hpp"

namespace talvorin::entry {

enum class ShiftAxis { Right, Down };

// The unit the records program shows and takes lengths in, as the settings (SYSTEM record 1,
// Flag08: "M" for millimetres) choose it.
enum class MeasureUnit { Inches, Millimetres };
// The settings' unit, read beside whatever the screen holds of SYSTEM (its record and position
// are kept); inches where the settings cannot be read or name none.
MeasureUnit measureUnitOfSettings();

struct ShiftReading {
  std::optional<Decimal2> value;  // in the record's unit; nullopt when refused
  std::string error;              // why it was refused
};

// Reads "0.25", "0.25 in", "-0.1\"", "6 mm", "-3.5mm" (a number alone is in `bare`). Refused:
// not a number, more than four decimals, a shift beyond the page (8.5 in across, 11 in down).
ShiftReading readShift(std::string_view typed, ShiftAxis axis, MeasureUnit bare = MeasureUnit::Inches);

// The stored value in inches as the screen shows it: "0.250 in", "-0.100 in".
std::string shiftInches(Decimal2 stored, ShiftAxis axis);
// The stored value in the unit: "0.250 in", or "6.35 mm" (to the hundredth).
std::string shiftIn(Decimal2 stored, ShiftAxis axis, MeasureUnit unit);

// "2.50 tenths of an inch = 75 dots" / "-0.60 sixths of an inch = -30 dots".
std::string shiftMeaning(Decimal2 stored, ShiftAxis axis);
// The shift in the unit and the dots it moves the lines by: "0.250 in = 75 dots", "6.35 mm =
// 75 dots".
std::string shiftDots(Decimal2 stored, ShiftAxis axis, MeasureUnit unit);

// "+0.20" / "-0.10": a shift as the set-up screen's row 2 shows it.
std::string signedShift(Decimal2 value);

}  // namespace talvorin::entry
