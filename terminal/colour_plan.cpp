#include "terminal/colour_plan.hpp"

namespace talvorin {

namespace {

// The pair number of a foreground and background of eight colours. Pair 0 is the terminal's
// own default and cannot be set, which leaves 63 pairs for 64 combinations: magenta on
// magenta, which no screen uses (it shows blanks, or bright magenta on magenta), is left to the
// default, and black on black takes its number.
short eightColourPair(int fg, int bg) {
  if (fg == 5 && bg == 5) return 0;
  if (fg == 0 && bg == 0) return 5 * 8 + 5;
  return static_cast<short>(fg * 8 + bg);
}

}  // namespace

ColourPlan planColours(bool colours, int colourCount, int pairCount) {
  ColourPlan plan;
  if (colours && colourCount >= 16 && pairCount > 128) {
    plan.kind = ColourPlan::Kind::Sixteen;
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 8; ++bg) plan.pairs.push_back({static_cast<short>(1 + fg * 8 + bg), fg, bg});
    }
  } else if (colours && colourCount >= 8 && pairCount >= 64) {
    plan.kind = ColourPlan::Kind::Eight;
    for (int fg = 0; fg < 8; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        const short number = eightColourPair(fg, bg);
        if (number != 0) plan.pairs.push_back({number, fg, bg});
      }
    }
  }
  return plan;
}

ColourPlan::Cell ColourPlan::cellFor(int attr) const {
  const int fg = attr & 15;
  const int bg = (attr >> 4) & 7;
  Cell cell;
  switch (kind) {
    case Kind::Sixteen:
      cell.pair = static_cast<short>(1 + fg * 8 + bg);
      break;
    case Kind::Eight:
      cell.pair = eightColourPair(fg & 7, bg);
      cell.bold = (fg & 8) != 0;
      break;
    case Kind::Monochrome:
      // Light on dark as normal; a light background (bars, fields being edited, headings) in
      // reverse; coloured text on such a background underlined as well, so that a field shown
      // beside the one being edited can be told from it; bright as bold. Blue, the windows'
      // usual background, stays normal so that a window's text is not all reversed.
      cell.bold = (fg & 8) != 0;
      if (bg != 0 && bg != 1) {
        cell.reverse = true;
        const int base = fg & 7;
        cell.underline = base != 0 && base != 7;
      }
      break;
  }
  return cell;
}

}  // namespace talvorin
