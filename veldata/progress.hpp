#pragma once
// A line on the terminal that says how far long work has got: "OBITDATA.DAT: 412,000 records
// read, 61,000 a second, about 0:09 left". It is rewritten at most a few times a second, so the
// work does not pay for it, and cleared when the work ends. Quiet when the standard error is not
// a terminal (a script's log gets no carriage returns).

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace talvorin::veldata {

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // On the standard error when it is a terminal, else quiet.
  static ProgressLine onTerminal(std::string label, std::string unit);
  // On `out` (nullptr: quiet), reading the time from `clock`.
  ProgressLine(std::string label, std::string unit, std::ostream* out, Clock clock);
  ~ProgressLine() { clear(); }
  ProgressLine(ProgressLine&& other) noexcept;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ProgressLine& operator=(ProgressLine&&) = delete;

  bool shown() const { return out_ != nullptr; }
  // `done` items so far, and the fraction of the whole (0..1) when known (negative: unknown, so
  // no time left is shown).
  void update(std::uint64_t done, double fraction = -1);
  // Shows what the work does now that has no count ("building the name index").
  void note(const std::string& text);
  // Removes the line.
  void clear();

 private:
  void put(const std::string& text);

  std::string label_;
  std::string unit_;
  std::ostream* out_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
  bool drawn_ = false;
};

// 1234567 as "1,234,567".
std::string withThousands(std::uint64_t n);

}  // namespace talvorin::veldata
