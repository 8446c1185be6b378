#include "base/fit_message.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace talvorin {

namespace {

constexpr std::string_view kCut = "...";
// A part is never cut below its first letters and the mark of the cut.
constexpr std::size_t kKept = 1;

// The insides (first byte, length) of the outermost parentheses, or of the double quotes.
std::vector<std::pair<std::size_t, std::size_t>> parts(const std::string& text, bool quotes) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (quotes) {
    for (std::size_t at = text.find('"'); at != std::string::npos;) {
      const std::size_t end = text.find('"', at + 1);
      if (end == std::string::npos) break;
      out.emplace_back(at + 1, end - at - 1);
      at = text.find('"', end + 1);
    }
    return out;
  }
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(' && depth++ == 0) start = i + 1;
    if (text[i] == ')' && depth > 0 && --depth == 0) out.emplace_back(start, i - start);
  }
  return out;
}

// Cuts the longest part that can still be cut by up to `excess` bytes; false when none can.
bool cutLongest(std::string& text, bool quotes, std::size_t excess) {
  std::optional<std::pair<std::size_t, std::size_t>> longest;
  for (const auto& p : parts(text, quotes)) {
    if (p.second <= kKept + kCut.size()) continue;
    if (!longest || p.second > longest->second) longest = p;
  }
  if (!longest) return false;
  const auto [start, length] = *longest;
  const std::size_t keep = length > excess + kCut.size() + kKept ? length - excess - kCut.size() : kKept;
  text.replace(start, length, text.substr(start, keep) + std::string(kCut));
  return true;
}

}  // namespace

std::string fitMessage(std::string text, std::size_t width) {
  for (const bool quotes : {false, true}) {
    while (text.size() > width && cutLongest(text, quotes, text.size() - width)) {
    }
  }
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace talvorin
