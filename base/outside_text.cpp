#include "base/outside_text.hpp"

namespace talvorin {

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto blank = [&] {
    if (!out.empty() && out.back() != ' ') out += ' ';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      blank();
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      blank();
      ++i;
    } else if (b == ' ') {
      blank();
    } else {
      out += static_cast<char>(b);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace talvorin
