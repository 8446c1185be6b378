#pragma once
// The shared variables (prefix GLO): one instance for the whole run. A variable GLO:Name is
// written GLO.Name.

#include <array>
#include <cstdint>

#include "base/decimal2.hpp"
#include "base/text.hpp"

namespace talvorin {

// Colour translation for a monochrome display: every colour to black, white or bright white,
// keeping the bit of value 16 of the entry number.
inline constexpr std::array<std::uint8_t, 32> kMonoColors = [] {
  std::array<std::uint8_t, 32> t{};
  for (int i = 0; i < 32; ++i) {
    const int low = i & 15;
    t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i & 16) + (low <= 6 ? 0 : low <= 14 ? 7 : 15));
  }
  return t;
}();

struct Globals {
  std::int16_t Action = 0;
  Text<1> FormType;
  std::int16_t JobKind = 0;
  Text<1> Reprint{"N"};
  Text<8> VerseCode;
  std::int16_t ReportLine = 0;
  std::int16_t ReportPage = 0;
  Text<30> ReportFile;
  Text<50> Name;
  Text<2> Quantity{"1"};
  Text<46> FormName;
  std::int16_t PrinterPort = 0;
  Text<2> VerseFont;
  Decimal2 RightShift;
  Decimal2 DownShift;
  std::int32_t CharCount = 0;
  std::array<std::uint8_t, 32> MonoColors = kMonoColors;
  // Set by a job generator whose run the operator abandoned with Ctrl+Esc, so that the
  // hand-off generates, converts and sends nothing further; cleared when a run starts.
  bool RunAbandoned = false;
};

extern Globals GLO;

// Back to the initial values of program start (for tests and scripted runs).
void resetGlobals();

}  // namespace talvorin
