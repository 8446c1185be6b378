#include "layout/layout.hpp"

#include <algorithm>
#include <charconv>

#include "platform/file_error.hpp"
#include "platform/screen.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {

LayoutResult layoutDetail(Decimal2 across, Decimal2 down, std::uint8_t font,
                          std::string_view text, char justify) {
  const std::uint8_t number = font == 0 ? 1 : font;
  FON.Number = number;
  FONTS.GetByKey();
  FontMetrics metrics;
  char select[25];
  if (LastErrorCode() == FileError::None) {
    std::size_t n = FON.Select.size();
    while (n > 0 && FON.Select[n] == ' ') --n;
    for (std::size_t i = 0; i < n; ++i) select[i] = static_cast<char>(FON.Select[i + 1]);
    metrics.select = std::string_view(select, n);
    metrics.widths = &FON.Width;
  }
  LayoutResult r = placeText(metrics, across, down, text, justify, GLO.FormType.at(1),
                             GLO.RightShift, GLO.DownShift);
  r.font = number;
  return r;
}

std::string LAYOUT(Decimal2 across, Decimal2 down, std::uint8_t font, std::string_view text,
                   char justify) {
  LayoutResult r = layoutDetail(across, down, font, text, justify);
  if (justify != 'L') {
    // The progress line after each character: the prefix is written with the first count of
    // the line, then only the digits, which never get shorter as the count grows, so the row
    // reads exactly as if the whole line were written every time.
    constexpr std::string_view kPrefix = "Processing Character No.: ";
    constexpr int kDigitsCol = 4 + static_cast<int>(kPrefix.size());
    char line[64];
    std::copy(kPrefix.begin(), kPrefix.end(), line);
    char* digits = line + kPrefix.size();
    for (std::int32_t i = 0; i < r.measured; ++i) {
      ++GLO.CharCount;
      const auto end = std::to_chars(digits, line + sizeof line, GLO.CharCount).ptr;
      if (i == 0) ShowText(5, 4, std::string_view(line, static_cast<std::size_t>(end - line)));
      else ShowText(5, kDigitsCol, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    PlayTone(200, 5);
  }
  char shown[73];
  std::fill(std::begin(shown), std::end(shown), ' ');
  std::copy_n(r.placed.data(), std::min(r.placed.size(), sizeof shown), shown);
  ShowText(6, 4, std::string_view(shown, sizeof shown));
  return std::move(r.placed);
}

}  // namespace talvorin
