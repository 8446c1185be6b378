#pragma once
// The table maker: the demo installation's printer fonts (install/fonts/FONTS.json), each a
// resident face at a size whose select command and widths come from the one face table and
// the font file that carries that face's widths, rounded as the records program rounds them.

#include <span>
#include <string>
#include <string_view>

#include "printer/pcl_faces.hpp"

namespace talvorin::entry {

struct DemoFont {
  int number = 0;
  std::string_view face;  // a name of residentFaces()
  FaceStyle style = FaceStyle::Regular;
  int pointHundredths = 1200;
  std::string_view text;  // FON.Text03
};

std::span<const DemoFont> demoFonts();

struct FontTable {
  std::string json;   // in the format `veldata import DIR FONTS FILE` reads
  std::string error;  // empty when every font was measured
};

FontTable makeDemoFontTable();

}  // namespace talvorin::entry
