#include "layout/layout.hpp"

#include <algorithm>
#include <charconv>

#include "base/file_error.hpp"
#include "screen/screen.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {

std::size_t selectCommandLength(const FonRecord& font) {
  std::size_t n = font.Select.size();
  while (n > 0 && (font.Select[n] == ' ' || font.Select[n] == 0)) --n;
  return n;
}

std::string selectCommandOf(const FonRecord& font) {
  const std::size_t n = selectCommandLength(font);
  std::string select;
  select.reserve(n);
  for (std::size_t i = 1; i <= n; ++i) select.push_back(static_cast<char>(font.Select[i]));
  return select;
}

LayoutResult layoutDetail(Decimal2 across, Decimal2 down, std::uint8_t font,
                          std::string_view text, char justify) {
  const std::uint8_t number = font == 0 ? 1 : font;
  FON.Number = number;
  FONTS.GetByKey();
  FontMetrics metrics;
  char select[25];
  if (LastErrorCode() == FileError::None) {
    const std::size_t n = selectCommandLength(FON);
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
    // The progress line counts every measured character. Its digits never get shorter as the
    // count grows, so writing the prefix and the line's last count once leaves the row exactly
    // as writing it after each character would. The screen is presented at most every 1/30 s
    // (a line takes microseconds), so the counter still moves on screen as the run goes, at a
    // fraction of the cost of 65 writes per line.
    constexpr std::string_view kPrefix = "Processing Character No.: ";
    if (r.measured > 0) {
      GLO.CharCount += r.measured;
      char line[64];
      std::copy(kPrefix.begin(), kPrefix.end(), line);
      const auto end = std::to_chars(line + kPrefix.size(), line + sizeof line, GLO.CharCount).ptr;
      ShowText(5, 4, std::string_view(line, static_cast<std::size_t>(end - line)));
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
