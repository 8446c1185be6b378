#pragma once
// Fixed-width texts of code page 437 bytes, blank-padded on the right.

#include <algorithm>
#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace talvorin {

// The value without trailing blanks (0x20 only).
inline std::string_view trimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// The value without leading blanks.
inline std::string_view trimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// A non-owning view of the bytes of any Text<N>, for code that works on texts of every width.
struct TextRef {
  char* data;
  std::size_t size;
  std::string_view view() const { return {data, size}; }
  std::string_view trimmed() const { return trimRight(view()); }
  void assign(std::string_view s) const {
    const std::size_t n = std::min(s.size(), size);
    std::copy_n(s.data(), n, data);
    std::fill(data + n, data + size, ' ');
  }
};

// N bytes of code page 437; assignment cuts or pads with blanks.
template <std::size_t N>
class Text {
 public:
  static constexpr std::size_t kSize = N;

  Text() { bytes_.fill(' '); }
  Text(std::string_view s) { assign(s); }  // NOLINT: implicit by design, like a field assignment
  Text(const char* s) { assign(s); }       // NOLINT

  Text& operator=(std::string_view s) { assign(s); return *this; }
  Text& operator=(const char* s) { assign(s); return *this; }
  template <std::size_t M>
  Text& operator=(const Text<M>& other) { assign(other.view()); return *this; }

  void assign(std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    std::copy_n(s.data(), n, bytes_.begin());
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(n), bytes_.end(), ' ');
  }

  // All N bytes, padding included.
  std::string_view view() const { return {bytes_.data(), N}; }
  // The value without trailing blanks.
  std::string_view trimmed() const { return trimRight(view()); }
  std::string str() const { return std::string(trimmed()); }
  bool blank() const { return trimmed().empty(); }

  char* data() { return bytes_.data(); }
  const char* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  // Byte at position i, counting from 1 as the field descriptions do.
  char& at(std::size_t i) { return bytes_.at(i - 1); }
  char at(std::size_t i) const { return bytes_.at(i - 1); }

  TextRef ref() { return {bytes_.data(), N}; }

  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }
  // Compares as the field would hold the other value: trailing blanks do not count.
  friend bool operator==(const Text& a, std::string_view b) { return a.trimmed() == trimRight(b); }
  friend bool operator==(const Text& a, const char* b) { return a == std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& os, const Text& t) {
    return os << '"' << t.view() << '"';
  }

 private:
  std::array<char, N> bytes_;
};

}  // namespace talvorin
