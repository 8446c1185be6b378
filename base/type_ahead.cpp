#include "base/type_ahead.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/cp437.hpp"

namespace talvorin {
namespace {

// The base letter of each CP437 byte from 0x80: 0 where the byte is not a letter with one
// (the ligatures, the Greek letters and the symbols keep their own byte).
constexpr std::array<char, 0x26> kAccented = {
    'c', 'u', 'e', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'i', 'i', 'i', 'a', 'a',  // 0x80
    'e', 0,   0,   'o', 'o', 'o', 'u', 'u', 'y', 'o', 'u', 0,   0,   0,   0,   0,    // 0x90
    'a', 'i', 'o', 'u', 'n', 'n'};                                                   // 0xA0

// Every byte that folds to `folded`, in key order (by Unicode character), so that the
// spellings of a start are tried lowest first.
const std::vector<unsigned char>& spellingsOf(unsigned char folded) {
  static const std::array<std::vector<unsigned char>, 256> table = [] {
    std::array<std::vector<unsigned char>, 256> t;
    for (int b = 0; b < 256; ++b) t[typeAheadFold(static_cast<unsigned char>(b))].push_back(static_cast<unsigned char>(b));
    for (auto& v : t) {
      std::sort(v.begin(), v.end(), [](unsigned char x, unsigned char y) { return cp437::toUnicode(x) < cp437::toUnicode(y); });
    }
    return t;
  }();
  return table[folded];
}

// The character of `text` at `i`, as a blank past its end.
unsigned char at(std::string_view text, std::size_t i) {
  return i < text.size() ? static_cast<unsigned char>(text[i]) : static_cast<unsigned char>(' ');
}

bool startsWithExactly(std::string_view text, std::string_view prefix) {
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (at(text, i) != static_cast<unsigned char>(prefix[i])) return false;
  }
  return true;
}

// Depth first through the spellings of typed[0, i) held in `spelled`, lowest first: the first
// key at a spelling that matches all of `typed` is the answer, since every key of a lower
// spelling was looked at before. A seek also tells which spellings no key has: the key found
// is the first at or after the spelling tried, so the spellings below its next character are
// skipped, and when it no longer starts with `spelled` no later spelling can.
std::optional<std::string> search(std::string& spelled, std::string_view typed, const FirstKeyAtOrAfter& seek) {
  char32_t next = 0;  // no key continues `spelled` with a character below this one
  for (const unsigned char c : spellingsOf(typeAheadFold(static_cast<unsigned char>(typed[spelled.size()])))) {
    if (cp437::toUnicode(c) < next) continue;
    spelled.push_back(static_cast<char>(c));
    const std::optional<std::string> key = seek(spelled);
    spelled.pop_back();
    if (!key || !startsWithExactly(*key, spelled)) break;
    const unsigned char there = at(*key, spelled.size());
    if (there != c) {
      next = cp437::toUnicode(there);
      continue;
    }
    if (startsWithFolded(*key, typed)) return key;
    spelled.push_back(static_cast<char>(c));
    if (spelled.size() < typed.size()) {
      if (auto found = search(spelled, typed, seek)) return found;
    }
    spelled.pop_back();
  }
  return std::nullopt;
}

}  // namespace

bool startsWithAnyCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
    const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; };
    if (lower(a) != lower(b)) return false;
  }
  return true;
}

unsigned char typeAheadFold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  if (c >= 0x80 && c < 0x80 + kAccented.size() && kAccented[c - 0x80] != 0) return static_cast<unsigned char>(kAccented[c - 0x80]);
  if (c == 0x92) return 0x91;  // the ligature AE as its small form
  return c;
}

bool startsWithFolded(std::string_view text, std::string_view typed) {
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typeAheadFold(at(text, i)) != typeAheadFold(static_cast<unsigned char>(typed[i]))) return false;
  }
  return true;
}

std::optional<std::string> firstKeyStartingWith(std::string_view typed, const FirstKeyAtOrAfter& seek) {
  if (typed.empty()) return seek(std::string_view());
  std::string spelled;
  spelled.reserve(typed.size());
  return search(spelled, typed, seek);
}

std::string typeAheadShown(std::string_view typed, std::size_t width) {
  std::string shown = "Find: " + std::string(typed);
  if (shown.size() > width) shown.erase(0, shown.size() - width);
  return shown;
}

}  // namespace talvorin
