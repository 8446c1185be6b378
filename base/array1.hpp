/*
 * Wraps std::array so that positions run from 1 to N, while data() and the iterators start at item
 * 1.
 */
#pragma once
// Arrays indexed from 1, as the record fields and globals are described.

#include <array>
#include <cstddef>

namespace talvorin {

template <class T, std::size_t N>
class Array1 {
 public:
  static constexpr std::size_t kSize = N;
  // Index 0 wraps round to the largest size_t, so at() throws std::out_of_range for it just as it
  // does for N + 1.
  T& operator[](std::size_t i) { return items_.at(i - 1); }
  const T& operator[](std::size_t i) const { return items_.at(i - 1); }
  static constexpr std::size_t size() { return N; }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  void fill(const T& v) { items_.fill(v); }
  friend bool operator==(const Array1&, const Array1&) = default;

 private:
  std::array<T, N> items_{};
};

}  // namespace talvorin
