#include "entry/font_widths.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

namespace talvorin::entry {
namespace {

// The character each slot measures (for a pair, the first), 0 for the two spare slots.
constexpr std::array<char, 92> kSlotChar = [] {
  // The table counts from 0 and the slots from 1, so slot n is c[n - 1]. Letters alternate: A is
  // slot 1, a slot 2, B slot 3, up to z in slot 52.
  std::array<char, 92> c{};
  for (int k = 0; k < 26; ++k) {
    c[static_cast<std::size_t>(2 * k)] = static_cast<char>('A' + k);
    c[static_cast<std::size_t>(2 * k + 1)] = static_cast<char>('a' + k);
  }
  // These 37 characters fill slots 53 to 89, and their order must agree with the numbers slotLabel
  // switches on: the blank is at position 16, so it lands in c[68], slot 69, labelled "sp".
  const std::string_view rest = "1234567890.,':;\" <!@#*+=-_(|/[{&%?~$^";
  for (std::size_t i = 0; i < rest.size(); ++i) c[52 + i] = rest[i];
  c[89] = 0;
  c[90] = '`';
  c[91] = 0;
  return c;
}();

// The AFM glyph name of each character a slot measures.
std::string_view afmName(char c) {
  // Letters are missing here because an AFM file names their glyphs by the letter itself; fromAfm
  // handles them before it asks this map.
  static const std::map<char, std::string_view> names = {
      {'1', "one"}, {'2', "two"}, {'3', "three"}, {'4', "four"}, {'5', "five"}, {'6', "six"},
      {'7', "seven"}, {'8', "eight"}, {'9', "nine"}, {'0', "zero"}, {'.', "period"}, {',', "comma"},
      {'\'', "quotesingle"}, {':', "colon"}, {';', "semicolon"}, {'"', "quotedbl"}, {' ', "space"},
      {'<', "less"}, {'!', "exclam"}, {'@', "at"}, {'#', "numbersign"}, {'*', "asterisk"}, {'+', "plus"},
      {'=', "equal"}, {'-', "hyphen"}, {'_', "underscore"}, {'(', "parenleft"}, {'|', "bar"},
      {'/', "slash"}, {'[', "bracketleft"}, {'{', "braceleft"}, {'&', "ampersand"}, {'%', "percent"},
      {'?', "question"}, {'~', "asciitilde"}, {'$', "dollar"}, {'^', "asciicircum"}, {'`', "grave"}};
  const auto it = names.find(c);
  return it == names.end() ? std::string_view() : it->second;
}

// round(advance / em x points / 72 x 300) with points in hundredths, half away from zero.
std::int16_t toDots(long advance, long em, Decimal2 points) {
  // Widened before multiplying: 2048 units at 36 points is 2048 x 3600 x 300 = 2,211,840,000, too
  // much for a 32-bit long.
  const long long num = static_cast<long long>(advance) * points.hundredths() * 300;
  const long long den = static_cast<long long>(em) * 72 * 100;
  // Adding half the divisor before the division rounds to nearest. An advance of 278 in an em of
  // 1000 at 12 points is 13.9 dots and gives 14. Integer division cuts towards zero, so a negative
  // value is rounded as its positive mirror and negated.
  const long long q = num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
  return static_cast<std::int16_t>(q);
}

bool endsWithAfm(const std::string& path) {
  // With fewer than four characters, size() - 4 would wrap round and substr would throw.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  return ext == ".afm";
}

// Works in two passes: it first collects the advance of each named glyph, then looks the slots up
// by name, so neither the order of the lines nor their character codes matter.
MeasuredWidths fromAfm(const std::string& path, Decimal2 points) {
  MeasuredWidths out;
  std::ifstream in(path);
  if (!in) {
    out.error = "Cannot read " + path;
    return out;
  }
  std::map<std::string, long> width;
  std::string line;
  while (std::getline(in, line)) {
    // Metric lines start with "C " and a code; the blank keeps out words such as Comment.
    if (line.rfind("C ", 0) != 0) continue;
    std::istringstream parts(line);
    std::string item;
    long wx = -1;
    std::string name;
    // "C 65 ; WX 722 ; N A ;" splits into three items and stores 722 under "A". Items with other
    // keys are passed over.
    while (std::getline(parts, item, ';')) {
      std::istringstream words(item);
      std::string word;
      words >> word;
      if (word == "WX") words >> wx;
      if (word == "N") words >> name;
    }
    if (!name.empty() && wx >= 0) width[name] = wx;
  }
  if (width.empty()) {
    out.error = path + " holds no character metrics: is it an AFM file?";
    return out;
  }
  for (int slot = 1; slot <= 92; ++slot) {
    const char c = kSlotChar[static_cast<std::size_t>(slot - 1)];
    if (c == 0) continue;
    const std::string name = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? std::string(1, c) : std::string(afmName(c));
    const auto it = width.find(name);
    if (it == width.end()) {
      out.error = path + " has no width for \"" + std::string(1, c) + "\" (" + name + ")";
      return out;
    }
    out.widths[static_cast<std::size_t>(slot)] = toDots(it->second, 1000, points);
  }
  return out;
}

MeasuredWidths fromFreeType(const std::string& path, Decimal2 points) {
  MeasuredWidths out;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    out.error = "The font engine cannot start";
    return out;
  }
  FT_Face face = nullptr;
  // Index 0 opens the first face of the file. The library is already running here, so this early
  // return has to release it itself.
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    out.error = "Cannot read " + path + " as a TrueType, OpenType or AFM font file";
    return out;
  }
  // A failure leaves through break or the loop condition, not through return, so that the face and
  // the library are released below.
  for (int slot = 1; slot <= 92 && out.error.empty(); ++slot) {
    const char c = kSlotChar[static_cast<std::size_t>(slot - 1)];
    if (c == 0) continue;
    const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(static_cast<unsigned char>(c)));
    // Glyph 0 is the font's "missing character" shape; its width must not pass for the character's
    // own. FT_LOAD_NO_SCALE keeps the advance in font units, which is what makes units_per_EM the
    // right divisor.
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) {
      out.error = path + " has no glyph for \"" + std::string(1, c) + "\"";
      break;
    }
    out.widths[static_cast<std::size_t>(slot)] = toDots(face->glyph->metrics.horiAdvance, face->units_per_EM, points);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

}  // namespace

MeasuredWidths measureFontFile(const std::string& path, Decimal2 points) {
  if (points.hundredths() <= 0) {
    MeasuredWidths out;
    out.error = "The point size must be more than 0";
    return out;
  }
  return endsWithAfm(path) ? fromAfm(path, points) : fromFreeType(path, points);
}

// A slot that measures a pair is labelled with both characters. Slots 90 and 92 need their own
// cases because their table entry is the zero character; a number outside 1 to 92 gives an empty
// label.
std::string slotLabel(int slot) {
  if (slot < 1 || slot > 92) return {};
  switch (slot) {
    case 69: return "sp";
    case 70: return "<>";
    case 79: return "()";
    case 81: return "/\\";
    case 82: return "[]";
    case 83: return "{}";
    case 90: return "90";
    case 92: return "92";
    default: return std::string(1, kSlotChar[static_cast<std::size_t>(slot - 1)]);
  }
}

}  // namespace talvorin::entry
