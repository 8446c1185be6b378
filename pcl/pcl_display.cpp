#include "pcl/pcl_interpreter.hpp"

// The values of a display list: the paper sizes, a font selection's description and size, a
// sheet's geometry, and the character each symbol set prints for a byte.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/cp437.hpp"

namespace talvorin::preview {

PaperGeometry paperGeometry(PaperSize size) {
  switch (size) {
    case PaperSize::Legal: return {2550, 4200, 75, 60};
    case PaperSize::A4: return {2480, 3508, 71, 59};
    case PaperSize::Executive: return {2175, 3150, 75, 60};
    case PaperSize::Letter: break;
  }
  return {2550, 3300, 75, 60};
}

bool FontSelection::sameFont(const FontSelection& other) const {
  if (symbolSetValue != other.symbolSetValue || symbolSetLetter != other.symbolSetLetter ||
      spacing != other.spacing || style != other.style || weight != other.weight ||
      typeface != other.typeface) {
    return false;
  }
  if (spacing == 0) return std::abs(pitch - other.pitch) < 0.005;
  return std::abs(height - other.height) < 0.005;
}

namespace {

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

std::string FontSelection::describe() const {
  std::string s = std::to_string(symbolSetValue) + symbolSetLetter;
  s += spacing == 0 ? ", fixed " + number(pitch) + " cpi" : ", proportional " + number(height) + " pt";
  s += style == 0 ? ", upright" : style == 1 ? ", italic" : ", style " + std::to_string(style);
  s += weight == 0 ? ", medium" : weight >= 3 ? ", bold" : ", weight " + std::to_string(weight);
  s += ", typeface " + std::to_string(typeface);
  return s;
}

double FontSelection::emDots() const {
  const double points = spacing == 0 ? (pitch > 0 ? 120.0 / pitch : 12.0) : height;
  return points * kDotsPerInch / 72.0;
}

int Sheet::paperWidth() const {
  const PaperGeometry g = paperGeometry(paper);
  return orientation == Orientation::Portrait ? g.width : g.height;
}

int Sheet::paperHeight() const {
  const PaperGeometry g = paperGeometry(paper);
  return orientation == Orientation::Portrait ? g.height : g.width;
}

int Sheet::originX() const {
  const PaperGeometry g = paperGeometry(paper);
  return orientation == Orientation::Portrait ? g.portraitOffset : g.landscapeOffset;
}

int Sheet::logicalWidth() const { return paperWidth() - 2 * originX(); }

bool Sheet::blank() const {
  if (!rules.empty()) return false;
  for (const RasterImage& r : rasters) {
    if (std::any_of(r.grey.begin(), r.grey.end(), [](std::uint8_t g) { return g != 255; })) return false;
  }
  return std::none_of(runs.begin(), runs.end(), [](const GlyphRun& r) { return r.hasInk(); });
}

namespace {

// Roman-8, the upper half (0xA0..0xFF); 0x80..0x9F print nothing.
constexpr char32_t kRoman8[96] = {
    0x00A0, 0x00C0, 0x00C2, 0x00C8, 0x00CA, 0x00CB, 0x00CE, 0x00CF,  // A0
    0x00B4, 0x02CB, 0x02C6, 0x00A8, 0x02DC, 0x00D9, 0x00DB, 0x20A4,  // A8
    0x00AF, 0x00DD, 0x00FD, 0x00B0, 0x00C7, 0x00E7, 0x00D1, 0x00F1,  // B0
    0x00A1, 0x00BF, 0x00A4, 0x00A3, 0x00A5, 0x00A7, 0x0192, 0x00A2,  // B8
    0x00E2, 0x00EA, 0x00F4, 0x00FB, 0x00E1, 0x00E9, 0x00F3, 0x00FA,  // C0
    0x00E0, 0x00E8, 0x00F2, 0x00F9, 0x00E4, 0x00EB, 0x00F6, 0x00FC,  // C8
    0x00C5, 0x00EE, 0x00D8, 0x00C6, 0x00E5, 0x00ED, 0x00F8, 0x00E6,  // D0
    0x00C4, 0x00EC, 0x00D6, 0x00DC, 0x00C9, 0x00EF, 0x00DF, 0x00D4,  // D8
    0x00C1, 0x00C3, 0x00E3, 0x00D0, 0x00F0, 0x00CD, 0x00CC, 0x00D3,  // E0
    0x00D2, 0x00D5, 0x00F5, 0x0160, 0x0161, 0x00DA, 0x0178, 0x00FF,  // E8
    0x00DE, 0x00FE, 0x00B7, 0x00B5, 0x00B6, 0x00BE, 0x2014, 0x00BC,  // F0
    0x00BD, 0x00AA, 0x00BA, 0x00AB, 0x25A0, 0x00BB, 0x00B1, 0x0000,  // F8
};

// Windows 1252 at 0x80..0x9F; 0 where it has no character.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

}  // namespace

char32_t printedCharacter(unsigned char byte, const FontSelection& font) {
  if (byte < 0x20 || byte == 0x7F) return 0;
  if (byte < 0x80) return byte;
  const int set = font.symbolSetValue;
  const char letter = font.symbolSetLetter;
  if (letter == 'U' && set == 10) return cp437::toUnicode(byte);
  if (letter == 'U' && set == 8) return byte < 0xA0 ? 0 : kRoman8[byte - 0xA0];
  if (letter == 'N' && set == 0) return byte < 0xA0 ? 0 : byte;
  if (letter == 'U' && set == 19) return byte < 0xA0 ? kWindows1252[byte - 0x80] : byte;
  return 0;
}

std::string symbolSetName(const FontSelection& font) {
  const std::string code = std::to_string(font.symbolSetValue) + font.symbolSetLetter;
  if (code == "8U") return "Roman-8 (8U)";
  if (code == "10U") return "PC-8 (10U)";
  if (code == "0N") return "ISO 8859-1 (0N)";
  if (code == "19U") return "Windows 1252 (19U)";
  return "symbol set " + code;
}

std::string describe(SheetEnd end) {
  switch (end) {
    case SheetEnd::FormFeed: return "a form feed";
    case SheetEnd::PastTextArea: return "a line feed below the bottom of the text area (perforation skip is on)";
    case SheetEnd::PastPageBottom: return "a line feed below the bottom of the page";
    case SheetEnd::Orientation: return "an orientation change";
    case SheetEnd::PageSize: return "a page size change";
    case SheetEnd::Reset: return "a printer reset";
    case SheetEnd::EndOfStream: break;
  }
  return "the end of the stream";
}

}  // namespace talvorin::preview
