// The table maker: writes the demo installation's printer fonts (install/fonts/FONTS.json) to
// standard output, measured from the font files of this machine.

#include <cstdio>

#include "entry/font_table.hpp"

int main() {
  const talvorin::entry::FontTable table = talvorin::entry::makeDemoFontTable();
  if (!table.error.empty()) {
    std::fprintf(stderr, "widthtables: %s\n", table.error.c_str());
    return 1;
  }
  std::fwrite(table.json.data(), 1, table.json.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
