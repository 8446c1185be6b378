#include "layout/layout.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "base/text.hpp"

namespace talvorin {

namespace {

constexpr int kBlankSlot = 69;

constexpr std::array<std::uint8_t, 256> kSlotOf = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kBlankSlot);
  for (int k = 0; k < 26; ++k) {
    t[static_cast<std::size_t>('A' + k)] = static_cast<std::uint8_t>(2 * (k + 1) - 1);
    t[static_cast<std::size_t>('a' + k)] = static_cast<std::uint8_t>(2 * (k + 1));
  }
  for (int d = 1; d <= 9; ++d) t[static_cast<std::size_t>('0' + d)] = static_cast<std::uint8_t>(52 + d);
  t['0'] = 62;
  const std::pair<char, std::uint8_t> others[] = {
      {'.', 63}, {',', 64}, {'\'', 65}, {':', 66}, {';', 67}, {'"', 68}, {' ', 69},
      {'<', 70}, {'>', 70}, {'!', 71}, {'@', 72}, {'#', 73}, {'*', 74}, {'+', 75},
      {'=', 76}, {'-', 77}, {'_', 78}, {'(', 79}, {')', 79}, {'|', 80}, {'/', 81},
      {'\\', 81}, {'[', 82}, {']', 82}, {'{', 83}, {'}', 83}, {'&', 84}, {'%', 85},
      {'?', 86}, {'~', 87}, {'$', 88}, {'^', 89}, {'`', 91},
  };
  for (const auto& [c, slot] : others) t[static_cast<unsigned char>(c)] = slot;
  // The upper half of code page 437 as the printer prints it in symbol set PC-8: a letter with
  // a diacritic advances as its base letter (so do the faces' own accented glyphs), except the
  // accented i, which the sans faces set on a wider body than the dotted i, as wide as '/' in
  // every face; the other signs take the slot of the ASCII character nearest them in width. Box drawing, shading and
  // the no-break space (176..223, 255) stay at the blank's width. docs/fields.md lists the table.
  const std::pair<unsigned char, char> upper[] = {
      {128, 'C'}, {129, 'u'}, {130, 'e'}, {131, 'a'}, {132, 'a'}, {133, 'a'}, {134, 'a'},
      {135, 'c'}, {136, 'e'}, {137, 'e'}, {138, 'e'}, {139, '/'}, {140, '/'}, {141, '/'},
      {142, 'A'}, {143, 'A'}, {144, 'E'}, {145, 'm'}, {146, 'W'}, {147, 'o'}, {148, 'o'},
      {149, 'o'}, {150, 'u'}, {151, 'u'}, {152, 'y'}, {153, 'O'}, {154, 'U'}, {155, '0'},
      {156, '0'}, {157, '0'}, {158, 'W'}, {159, '0'}, {160, 'a'}, {161, '/'}, {162, 'o'},
      {163, 'u'}, {164, 'n'}, {165, 'N'}, {166, '('}, {167, '('}, {168, '?'}, {169, '+'},
      {170, '+'}, {171, '%'}, {172, '%'}, {173, '!'}, {174, '0'}, {175, '0'},
      {224, 'o'}, {225, 'b'}, {226, 'F'}, {227, 'n'}, {228, 'E'}, {229, 'o'}, {230, 'u'},
      {231, 'c'}, {232, 'O'}, {233, 'O'}, {234, 'O'}, {235, 'o'}, {236, 'w'}, {237, 'o'},
      {238, 'c'}, {239, 'U'}, {240, '='}, {241, '+'}, {242, '='}, {243, '='}, {244, '('},
      {245, '('}, {246, '+'}, {247, '='}, {248, '"'}, {249, '.'}, {250, '.'}, {251, '+'},
      {252, '('}, {253, '('}, {254, '0'},
  };
  for (const auto& [code, like] : upper) t[code] = t[static_cast<unsigned char>(like)];
  return t;
}();

constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kPortrait = "\x1b&l0O";
constexpr std::string_view kLandscape = "\x1b&l1O";
constexpr std::string_view kFontReset = "\x1b(3@";

// Whole dots from hundredths of a dot, an exact half away from zero.
std::int32_t roundDots(std::int64_t hundredths) {
  // The remainder keeps the dividend's sign, so each sign needs its own test: -150 gives -1 with
  // remainder -50, which becomes -2.
  std::int64_t q = hundredths / 100;
  const std::int64_t r = hundredths % 100;
  if (r >= 50) ++q;
  if (r <= -50) --q;
  return static_cast<std::int32_t>(q);
}

// Whole dots from hundredths of a dot, the fraction dropped toward zero.
std::int32_t truncDots(std::int64_t hundredths) { return static_cast<std::int32_t>(hundredths / 100); }

void appendNumber(std::string& out, std::int32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Landscape for every sheet the multi-up generators print, i.e. every letter but A, B, D, F.
bool landscape(char formType) {
  return formType != 'A' && formType != 'B' && formType != 'D' && formType != 'F';
}

}  // namespace

// With 183 bytes ending in the 4-byte reset, width 180 keeps 179 and cutPlacedText adds one blank;
// width 179 cuts just before the reset.
std::size_t keptPlacedLength(std::string_view placed, std::size_t width) {
  if (placed.size() <= width) return placed.size();
  // Keeping only ESC, ESC "(" or ESC "(3" of the closing font reset would leave a command
  // open that swallows whatever the printer reads next.
  if (placed.ends_with(kFontReset) && width > placed.size() - kFontReset.size())
    return placed.size() - kFontReset.size();
  return width;
}

void cutPlacedText(std::string& placed, std::size_t width) {
  const std::size_t kept = keptPlacedLength(placed, width);
  if (kept == placed.size()) return;
  placed.resize(kept);
  if (kept < width) placed.append(width - kept, ' ');
}

int widthSlot(unsigned char code) { return kSlotOf[code]; }

LayoutResult placeText(const FontMetrics& font, Decimal2 across, Decimal2 down,
                       std::string_view text, char justify, char formType,
                       Decimal2 rightShift, Decimal2 downShift) {
  LayoutResult r;
  r.fontFound = font.widths != nullptr;
  const std::string_view clipped = trimRight(text.substr(0, std::min(text.size(), kLayoutTextMax)));

  // A missing font still counts its characters but leaves the width 0, so centred and
  // right-aligned texts then start at their anchor.
  if (justify != 'L') {
    std::int32_t w = 0;
    if (font.widths != nullptr) {
      const std::int16_t* widths = font.widths->data();
      for (const char c : clipped) w += widths[kSlotOf[static_cast<unsigned char>(c)] - 1];
    }
    r.width = w;
    r.measured = static_cast<std::int32_t>(clipped.size());
  }

  const Decimal2 shiftedAcross = across + rightShift;
  const Decimal2 shiftedDown = down + downShift;
  // Positions in hundredths of a dot: 30 dots per tenth of an inch, 50 per line, and two
  // columns (60 dots) off every horizontal position so that column 2 is dot 0.
  const std::int64_t acrossDots = std::int64_t{shiftedAcross.hundredths()} * 30 - 6000;
  const std::int64_t downDots = std::int64_t{shiftedDown.hundredths()} * 50;
  switch (justify) {
    case 'C': {
      const std::int32_t half = r.width / 2;
      r.x = roundDots(acrossDots - std::int64_t{half} * 100);
      r.y = roundDots(downDots);
      break;
    }
    case 'R':
      // Right alignment drops the fraction where the others round: column 8.03 with width 100
      // comes to 80.9 dots and prints at 80, not 81.
      r.x = truncDots(acrossDots - std::int64_t{r.width} * 100);
      r.y = roundDots(downDots);
      break;
    case 'L':
      r.x = roundDots(acrossDots);
      r.y = roundDots(downDots);
      break;
    default:
      break;
  }
  if (formType == 'A') {
    r.x += 100;
    r.y += shiftedDown < Decimal2::fromInt(30) ? -44 : 25;
  }

  std::string& out = r.placed;
  out.reserve(kPlacedTextMax + 32);
  out += landscape(formType) ? kLandscape : kPortrait;
  out += font.select;
  out += kEsc;
  out += "*p";
  // Only the written number is raised to 0; r.x and r.y keep their sign for the caller.
  appendNumber(out, r.x < 0 ? 0 : r.x);
  out += 'x';
  appendNumber(out, r.y < 0 ? 0 : r.y);
  out += 'Y';
  out += clipped;
  // The reset must be in place before the cut, because keptPlacedLength recognises it only at the
  // very end.
  out += kFontReset;
  cutPlacedText(out, kPlacedTextMax);
  return r;
}

std::uint8_t verseFontNumber(std::string_view verseFont) {
  std::string digits;
  for (const char c : verseFont)
    if (c != ' ') digits += c;
  if (digits.empty()) return 0;
  std::size_t i = 0;
  bool negative = false;
  if (digits[0] == '-' || digits[0] == '+') {
    negative = digits[0] == '-';
    i = 1;
  }
  if (i == digits.size()) return 0;
  unsigned value = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return 0;
    // Reducing at each digit keeps a long number from overflowing and gives the same result modulo
    // 256: "300" becomes 44, and "-1" becomes 255 below.
    value = (value * 10 + static_cast<unsigned>(digits[i] - '0')) & 0xFFu;
  }
  if (negative) value = (256u - value) & 0xFFu;
  return static_cast<std::uint8_t>(value);
}

}  // namespace talvorin
