#pragma once
// The 92 width slots of a printer font measured from a font file: an AFM file's advance widths,
// or a TrueType or OpenType file's advances (FreeType), at a point size, in printer dots
// (300 to the inch): round(advance / em x points / 72 x 300), half away from zero. The two
// spare slots stay 0.

#include <cstdint>
#include <string>

#include "base/array1.hpp"
#include "base/decimal2.hpp"

namespace talvorin::entry {

struct MeasuredWidths {
  Array1<std::int16_t, 92> widths;
  std::string error;  // empty when every slot was measured
};

// The file is read as AFM when its name ends in ".afm" (any case), otherwise through FreeType.
MeasuredWidths measureFontFile(const std::string& path, Decimal2 points);

// What each slot holds, as the fonts screen labels it ("A", "sp", "<>", "90" for a spare).
std::string slotLabel(int slot);

}  // namespace talvorin::entry
