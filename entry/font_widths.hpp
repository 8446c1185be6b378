#pragma once
// The 92 width slots of a printer font measured from a font file: an AFM file's advance widths,
// or a TrueType or OpenType file's advances (FreeType), at a point size, in printer dots
// (300 to the inch). The two spare slots stay 0.
//
// The printer adds up exact advances; a table holds whole dots. Each slot is rounded up or down
// (never further than the nearest dot either side) so that the sum over typical card and verse
// lines stays within 1 dot of the exact advance per 10 characters: rounding every slot to its
// nearest dot alone loses a third of a dot on many narrow characters at small sizes.
//
// Font files come from the user: only a regular file of at most kFontFileLimit bytes is read,
// and every number is checked before it is used, so a hostile or broken file is refused with a
// message instead of hanging the program or wrapping a width.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/array1.hpp"
#include "base/decimal2.hpp"

namespace talvorin::entry {

inline constexpr std::size_t kFontFileLimit = 64u * 1024u * 1024u;

struct MeasuredWidths {
  Array1<std::int16_t, 92> widths;
  std::string error;  // empty when every slot was measured
};

// The advance of the character each slot measures, in font units of an em of `em` units; -1 for
// the two spare slots.
struct SlotAdvances {
  long em = 0;
  std::array<long, 92> advance{};
  std::string error;  // empty when every slot was read
};

// The file is read as AFM when its name ends in ".afm" (any case), otherwise through FreeType.
SlotAdvances readSlotAdvances(const std::string& path);

// The same from a file's bytes already in memory; `name` is used in messages and to tell AFM
// (".afm") from the rest.
SlotAdvances slotAdvancesFromBytes(const std::string& bytes, const std::string& name);

// Whole-dot widths from advances at a point size, rounded as said above. An error when the
// point size is not above 0 or a width does not fit a table's slot.
MeasuredWidths roundedWidths(const SlotAdvances& advances, Decimal2 points);

MeasuredWidths measureFontFile(const std::string& path, Decimal2 points);

// A slot's exact advance in hundred-thousandths of a dot at a point size (for checks of the
// rounding); 0 for a spare slot.
std::int64_t exactAdvance(const SlotAdvances& advances, int slot, Decimal2 points);

// What each slot holds, as the fonts screen labels it ("A", "sp", "<>", "90" for a spare).
std::string slotLabel(int slot);

}  // namespace talvorin::entry
