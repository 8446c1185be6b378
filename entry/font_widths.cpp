#include "entry/font_widths.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "base/small_file.hpp"
#include "layout/layout.hpp"

namespace talvorin::entry {
namespace {

// The largest advance taken from a file: 20 em. A real glyph is at most a few em wide; a larger
// number is a broken or hostile file, and refusing it keeps every product below in range.
constexpr long kMaxAdvanceEms = 20;
// An em of 16 to 16384 units, as TrueType allows; AFM files use 1000.
constexpr long kMinEm = 16;
constexpr long kMaxEm = 16384;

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

// Typical lines of cards and verses, the text the rounding is balanced on.
constexpr std::string_view kTypicalLines[] = {
    "In Loving Memory of",
    "In Memory of",
    "Margaret Ann Sullivan",
    "Robert James Kowalski",
    "Dorothy Mae Fitzgerald",
    "William Henry Okonkwo",
    "Born June 14, 1938",
    "Passed Away October 2, 2026",
    "Saint Augustine Church, Portland",
    "Visitation Friday 4 to 8 p.m.",
    "Mass of Christian Burial, 10:00 a.m.",
    "Interment at Riverside Cemetery",
    "1942 - 2026",
    "1928 - 2027",
    "March 3, 1931 - December 12, 2026",
    "Born June 14, 1938 in Columbus, Ohio",
    "Saturday, January 9, 2027 at 11:00 a.m.",
    "Thompson-Reyes Family Funeral Services",
    "The Lord is my shepherd; I shall not want.",
    "He maketh me to lie down in green pastures:",
    "he leadeth me beside the still waters.",
    "Surely goodness and mercy shall follow me",
    "all the days of my life.",
    "To every thing there is a season,",
    "and a time to every purpose under the heaven:",
    "a time to be born, and a time to die;",
    "a time to weep, and a time to laugh;",
    "Sunset and evening star,",
    "And one clear call for me!",
    "And may there be no moaning of the bar,",
    "When I put out to sea.",
    "Twilight and evening bell,",
    "And after that the dark!",
    "I have fought a good fight, I have finished my course,",
    "I have kept the faith.",
    "Blessed are they that mourn: for they shall be comforted.",
    "Peace I leave with you, my peace I give unto you.",
    "Let not your heart be troubled, neither let it be afraid.",
    "Forever in our hearts",
    "Beloved wife, mother and grandmother",
    "Devoted husband, father & friend",
    "Gone from our sight, but never from our hearts.",
    "Eternal rest grant unto him, O Lord,",
    "and let perpetual light shine upon him.",
    "May he rest in peace. Amen.",
    "\"Well done, good and faithful servant.\"",
    "Psalm 121 (KJV) - I will lift up mine eyes",
    "Tel. (555) 014-2290 / www.example-chapel.com",
};

// How often each slot's characters occur in the typical lines, as a share of all characters.
const std::array<double, 92>& typicalShare() {
  static const std::array<double, 92> share = [] {
    std::array<double, 92> count{};
    double total = 0;
    for (const std::string_view line : kTypicalLines)
      for (const char ch : line) {
        count[static_cast<std::size_t>(widthSlot(static_cast<unsigned char>(ch)) - 1)] += 1;
        total += 1;
      }
    for (double& c : count) c /= total;
    return count;
  }();
  return share;
}

// A line of this many characters is what the rounding is balanced for.
constexpr double kTypicalLength = 30;

bool endsWithAfm(const std::string& path) {
  // With fewer than four characters, size() - 4 would wrap round and substr would throw.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  return ext == ".afm";
}

// An AFM number: an optional minus, digits, an optional fraction (dropped). False for anything
// else or a value beyond `limit` either way, before any arithmetic can overflow.
bool parseAfmNumber(std::string_view s, long limit, long& value) {
  std::size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) ++i;
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > limit) return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  if (i != s.size()) return false;
  value = negative ? -v : v;
  return true;
}

// The words of one part of an AFM "C" line ("WX 722"), split at blanks and tabs.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string shown(char c) { return c == ' ' ? std::string("the blank") : "\"" + std::string(1, c) + "\""; }

SlotAdvances fromAfm(const std::string& bytes, const std::string& name) {
  SlotAdvances out;
  out.em = 1000;
  const long limit = kMaxAdvanceEms * out.em;
  std::map<std::string, long, std::less<>> width;
  std::string problem;
  std::size_t lineNo = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line(bytes.data() + at, end - at);
    at = end + 1;
    ++lineNo;
    if (!line.starts_with("C ") && !line.starts_with("CH ")) continue;
    long wx = -1;
    std::string_view glyph;
    bool bad = false;
    for (std::size_t p = 0; p <= line.size();) {
      std::size_t semi = line.find(';', p);
      if (semi == std::string_view::npos) semi = line.size();
      const auto w = words(line.substr(p, semi - p));
      p = semi + 1;
      if (w.size() >= 2 && (w[0] == "WX" || w[0] == "W0X")) {
        long v = 0;
        if (!parseAfmNumber(w[1], limit, v) || v < 0) bad = true;
        else wx = v;
      }
      if (w.size() >= 2 && w[0] == "N") glyph = w[1];
    }
    if (bad && problem.empty()) {
      problem = name + " line " + std::to_string(lineNo) +
                " has a width that is not a number from 0 to " + std::to_string(limit) +
                " (20 em): the file is damaged or not a font's metrics";
    }
    if (!bad && !glyph.empty() && wx >= 0) width[std::string(glyph)] = wx;
  }
  if (width.empty() && problem.empty()) {
    out.error = name + " holds no character metrics: is it an AFM file?";
    return out;
  }
  for (int slot = 1; slot <= 92; ++slot) {
    const char c = kSlotChar[static_cast<std::size_t>(slot - 1)];
    out.advance[static_cast<std::size_t>(slot - 1)] = -1;
    if (c == 0) continue;
    const std::string glyph = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? std::string(1, c) : std::string(afmName(c));
    const auto it = width.find(glyph);
    if (it == width.end()) {
      // A width refused on its line is named rather than reported missing.
      out.error = !problem.empty() ? problem
                                   : name + " has no width for " + shown(c) + " (" + glyph + ")";
      return out;
    }
    out.advance[static_cast<std::size_t>(slot - 1)] = it->second;
  }
  return out;
}

SlotAdvances fromFreeType(const std::string& bytes, const std::string& name) {
  SlotAdvances out;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    out.error = "The font engine cannot start";
    return out;
  }
  FT_Face face = nullptr;
  // The face is made from the bytes already read, so FreeType never opens the name itself.
  if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    out.error = "Cannot read " + name + " as a TrueType, OpenType or AFM font file";
    return out;
  }
  if (face->units_per_EM < kMinEm || face->units_per_EM > kMaxEm) {
    out.error = name + " gives an em of " + std::to_string(face->units_per_EM) + " units, not " +
                std::to_string(kMinEm) + " to " + std::to_string(kMaxEm) + ": the file is damaged";
  }
  out.em = face->units_per_EM;
  const long limit = kMaxAdvanceEms * out.em;
  for (int slot = 1; slot <= 92 && out.error.empty(); ++slot) {
    const char c = kSlotChar[static_cast<std::size_t>(slot - 1)];
    out.advance[static_cast<std::size_t>(slot - 1)] = -1;
    if (c == 0) continue;
    const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(static_cast<unsigned char>(c)));
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) {
      out.error = name + " has no glyph for " + shown(c);
      break;
    }
    const FT_Pos adv = face->glyph->metrics.horiAdvance;
    if (adv < 0 || adv > limit) {
      out.error = name + " gives " + shown(c) + " a width of " + std::to_string(adv) +
                  " units, not 0 to " + std::to_string(limit) + " (20 em): the file is damaged";
      break;
    }
    out.advance[static_cast<std::size_t>(slot - 1)] = static_cast<long>(adv);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

}  // namespace

SlotAdvances slotAdvancesFromBytes(const std::string& bytes, const std::string& name) {
  return endsWithAfm(name) ? fromAfm(bytes, name) : fromFreeType(bytes, name);
}

SlotAdvances readSlotAdvances(const std::string& path) {
  const SmallFile file = readSmallFile(path, kFontFileLimit);
  if (!file.error.empty()) {
    SlotAdvances out;
    out.error = file.error;
    return out;
  }
  return slotAdvancesFromBytes(file.bytes, path);
}

std::int64_t exactAdvance(const SlotAdvances& advances, int slot, Decimal2 points) {
  if (slot < 1 || slot > 92 || advances.em <= 0) return 0;
  const long adv = advances.advance[static_cast<std::size_t>(slot - 1)];
  if (adv <= 0) return 0;
  // advance / em x points / 72 x 300 dots, in 1/100000 dot; advance <= 20 em and points
  // <= 999.99 keep the product far inside 64 bits.
  const std::int64_t num = std::int64_t{adv} * points.hundredths() * 300 * 1000;
  const std::int64_t den = std::int64_t{advances.em} * 72;
  return num / den;
}

namespace {

constexpr std::int64_t kUnit = 100000;  // exactAdvance's unit per dot
using SlotDots = std::array<std::int64_t, 92>;

// Each slot's exact advance at the size and its nearest dot (a half up); the problem when a
// slot would be wider than a width holds.
std::string nearestDots(const SlotAdvances& advances, Decimal2 points, SlotDots& exact, SlotDots& chosen) {
  for (int slot = 1; slot <= 92; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    exact[i] = exactAdvance(advances, slot, points);
    if (exact[i] / kUnit > 32767) {
      const char c = kSlotChar[i];
      // Told in inches, as the point size is; the dots follow for the expert.
      const std::int64_t dots = exact[i] / kUnit;
      char inches[32];
      std::snprintf(inches, sizeof inches, "%.1f", static_cast<double>(dots) / 300.0);
      return "At " + points.format() + " pt " + shown(c) + " would be " + inches + " inches wide (" +
             std::to_string(dots) + " dots), more than a width holds (109 inches, 32767 dots): choose a smaller "
             "point size";
    }
    chosen[i] = (exact[i] + kUnit / 2) / kUnit;  // nearest dot, a half up
  }
  return {};
}

// For a line of n characters drawn at the typical shares p, the expected squared error of its
// sum is n (sum of p e^2) + n (n - 1) (sum of p e)^2, with e each slot's rounding error: the
// first term grows with every slot moved off its nearest dot, the second with the bias of the
// whole table. Slots of `chosen` are moved to their other whole dot while that expectation falls.
void lowerExpectedError(const SlotDots& exact, SlotDots& chosen) {
  const auto& share = typicalShare();
  auto expected = [&](const SlotDots& w) {
    double spread = 0, bias = 0;
    for (std::size_t i = 0; i < 92; ++i) {
      const double e = static_cast<double>(w[i] * kUnit - exact[i]) / static_cast<double>(kUnit);
      spread += share[i] * e * e;
      bias += share[i] * e;
    }
    return spread + (kTypicalLength - 1) * bias * bias;
  };
  // Each slot moves on its own, also where the face draws several characters equally wide (the
  // ten digits, say): moving such slots together leaves every line of those characters the
  // same fraction of a dot off per character, and lines of digits and of a few letters drift
  // furthest. Apart, their errors cancel within a line.
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < 92; ++i) {
    if (exact[i] % kUnit != 0 && share[i] != 0) groups.push_back({i});
  }
  // Each move lowers the expectation, and a slot has two places, so this ends.
  double now = expected(chosen);
  for (int round = 0; round < 400; ++round) {
    double bestValue = now - 1e-12;
    std::size_t best = groups.size();
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      SlotDots trial = chosen;
      for (const std::size_t k : groups[gi]) trial[k] = trial[k] == exact[k] / kUnit ? trial[k] + 1 : trial[k] - 1;
      const double value = expected(trial);
      if (value < bestValue) {
        bestValue = value;
        best = gi;
      }
    }
    if (best == groups.size()) break;
    for (const std::size_t k : groups[best]) chosen[k] = chosen[k] == exact[k] / kUnit ? chosen[k] + 1 : chosen[k] - 1;
    now = bestValue;
  }
}

}  // namespace

MeasuredWidths roundedWidths(const SlotAdvances& advances, Decimal2 points) {
  MeasuredWidths out;
  if (!advances.error.empty()) {
    out.error = advances.error;
    return out;
  }
  if (points.hundredths() <= 0) {
    out.error = "The point size must be more than 0";
    return out;
  }
  if (advances.em < kMinEm || advances.em > kMaxEm) {
    out.error = "The em of the font must be " + std::to_string(kMinEm) + " to " + std::to_string(kMaxEm) + " units";
    return out;
  }
  SlotDots exact{};
  SlotDots chosen{};
  out.error = nearestDots(advances, points, exact, chosen);
  if (!out.error.empty()) return out;
  lowerExpectedError(exact, chosen);
  for (int slot = 1; slot <= 92; ++slot)
    out.widths[static_cast<std::size_t>(slot)] =
        kSlotChar[static_cast<std::size_t>(slot - 1)] == 0 ? std::int16_t{0}
                                                           : static_cast<std::int16_t>(chosen[static_cast<std::size_t>(slot - 1)]);
  return out;
}

MeasuredWidths measureFontFile(const std::string& path, Decimal2 points) {
  if (points.hundredths() <= 0) {
    MeasuredWidths out;
    out.error = "The point size must be more than 0";
    return out;
  }
  return roundedWidths(readSlotAdvances(path), points);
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
