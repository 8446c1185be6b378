#pragma once
// Whole-screen picture tests: a screen compared cell by cell, text and colour, with a picture
// file in tests/fixtures/screens/. The file holds the 25 rows as the terminal shows them, then
// one letter per cell for its colour and a legend of the letters:
//
//   <25 rows of 80 characters>
//   colours
//   <25 rows of 80 letters>
//   legend
//   a 1F          (letter, attribute in hex: background high, foreground low)
//
// TALVORIN_REWRITE_PICTURES=1 in the environment writes the files from what the screens show
// instead of comparing (after a deliberate change of a screen; review the difference in git).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.hpp"
#include "screen/screen_backend.hpp"

namespace talvorin::testing {

inline constexpr std::string_view kPictureLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The picture file's text of a screen; letters are given to the colours in reading order.
inline std::string screenPicture(const CellGrid& cells) {
  std::string text, colours, legend;
  std::map<Attr, char> letters;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      const Cell& c = cells[static_cast<std::size_t>(row * kScreenCols + col)];
      cp437::appendUtf8(text, cp437::glyph(c.ch));
      auto [at, added] = letters.emplace(c.attr, '?');
      if (added && letters.size() <= kPictureLetters.size()) {
        at->second = kPictureLetters[letters.size() - 1];
        char line[8];
        std::snprintf(line, sizeof line, "%c %02X\n", at->second, static_cast<unsigned>(c.attr));
        legend += line;
      }
      colours += at->second;
    }
    text += '\n';
    colours += '\n';
  }
  return text + "colours\n" + colours + "legend\n" + legend;
}

// A picture file read back: per cell its character (as UTF-8) and its attribute.
struct Picture {
  std::vector<std::string> chars;  // kScreenCells, in reading order
  std::vector<int> attrs;          // -1 where the file names no attribute
};

inline std::vector<std::string> utf8Characters(std::string_view row) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < row.size();) {
    const unsigned char b = static_cast<unsigned char>(row[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    out.emplace_back(row.substr(i, n));
    i += n;
  }
  return out;
}

inline Picture readPicture(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  Picture p;
  p.chars.assign(kScreenCells, "");
  p.attrs.assign(kScreenCells, -1);
  std::map<char, int> legend;
  for (std::size_t i = 2 * kScreenRows + 2; i < lines.size(); ++i) {
    if (lines[i].size() >= 4) legend[lines[i][0]] = static_cast<int>(std::strtol(lines[i].c_str() + 2, nullptr, 16));
  }
  for (int row = 0; row < kScreenRows && row < static_cast<int>(lines.size()); ++row) {
    const std::vector<std::string> chars = utf8Characters(lines[static_cast<std::size_t>(row)]);
    for (int col = 0; col < kScreenCols && col < static_cast<int>(chars.size()); ++col) {
      p.chars[static_cast<std::size_t>(row * kScreenCols + col)] = chars[static_cast<std::size_t>(col)];
    }
    const std::size_t colourLine = static_cast<std::size_t>(kScreenRows + 1 + row);
    if (colourLine >= lines.size()) continue;
    const std::string& letters = lines[colourLine];
    for (int col = 0; col < kScreenCols && col < static_cast<int>(letters.size()); ++col) {
      const auto it = legend.find(letters[static_cast<std::size_t>(col)]);
      if (it != legend.end()) p.attrs[static_cast<std::size_t>(row * kScreenCols + col)] = it->second;
    }
  }
  return p;
}

inline std::string picturePath(std::string_view name) {
  return std::string(TALVORIN_FIXTURES) + "/screens/" + std::string(name) + ".screen";
}

// The screen against its picture file `name`: success, or the cells that differ (the first
// twenty, by row and column from 1) and the whole picture the screen shows.
inline ::testing::AssertionResult matchesPicture(const CellGrid& cells, std::string_view name) {
  const std::string shown = screenPicture(cells);
  const std::string path = picturePath(name);
  const char* rewrite = std::getenv("TALVORIN_REWRITE_PICTURES");
  if (rewrite != nullptr && std::string_view(rewrite) == "1") {
    std::ofstream out(path, std::ios::binary);
    out << shown;
    out.close();
    if (!out) return ::testing::AssertionFailure() << "could not write " << path;
    return ::testing::AssertionSuccess() << "rewrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure() << "no picture " << path
                                         << " (TALVORIN_REWRITE_PICTURES=1 writes it); the screen shows:\n"
                                         << shown;
  }
  const std::string expectedText{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (expectedText == shown) return ::testing::AssertionSuccess();
  const Picture expected = readPicture(expectedText);
  const Picture actual = readPicture(shown);
  std::ostringstream diff;
  int differing = 0;
  for (int i = 0; i < kScreenCells; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    if (expected.chars[k] == actual.chars[k] && expected.attrs[k] == actual.attrs[k]) continue;
    if (++differing > 20) continue;
    char where[64];
    std::snprintf(where, sizeof where, "row %d, column %d: ", i / kScreenCols + 1, i % kScreenCols + 1);
    char attrs[48];
    std::snprintf(attrs, sizeof attrs, "' %02X, shows '", static_cast<unsigned>(expected.attrs[k] & 0xFF));
    char shownAttr[16];
    std::snprintf(shownAttr, sizeof shownAttr, "' %02X", static_cast<unsigned>(actual.attrs[k] & 0xFF));
    diff << where << "expected '" << expected.chars[k] << attrs << actual.chars[k] << shownAttr << "\n";
  }
  if (differing == 0) diff << "the cells match but the file is not as it would be written (its legend or form)\n";
  return ::testing::AssertionFailure() << path << ": " << differing << " cell(s) differ\n"
                                       << diff.str() << "the screen shows:\n"
                                       << shown;
}

}  // namespace talvorin::testing
