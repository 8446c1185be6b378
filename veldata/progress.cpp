#include "veldata/progress.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <utility>

namespace talvorin::veldata {

namespace {

// Rewrites at most this often.
constexpr auto kInterval = std::chrono::milliseconds(250);

std::string minutesSeconds(double seconds) {
  const auto s = static_cast<long long>(std::lround(seconds));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

}  // namespace

std::string withThousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

ProgressLine ProgressLine::onTerminal(std::string label, std::string unit) {
  return ProgressLine(std::move(label), std::move(unit), ::isatty(STDERR_FILENO) ? &std::cerr : nullptr,
                      [] { return std::chrono::steady_clock::now(); });
}

ProgressLine::ProgressLine(std::string label, std::string unit, std::ostream* out, Clock clock)
    : label_(std::move(label)), unit_(std::move(unit)), out_(out), clock_(std::move(clock)), start_(clock_()),
      last_(start_) {}

ProgressLine::ProgressLine(ProgressLine&& other) noexcept
    : label_(std::move(other.label_)), unit_(std::move(other.unit_)), out_(std::exchange(other.out_, nullptr)),
      clock_(std::move(other.clock_)), start_(other.start_), last_(other.last_),
      drawn_(std::exchange(other.drawn_, false)) {}

void ProgressLine::update(std::uint64_t done, double fraction) {
  if (!out_) return;
  const auto now = clock_();
  if (now - last_ < kInterval) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string text = label_ + ": " + withThousands(done) + " " + unit_;
  if (seconds > 0) text += ", " + withThousands(static_cast<std::uint64_t>(static_cast<double>(done) / seconds)) + " a second";
  if (fraction > 0 && fraction <= 1) text += ", about " + minutesSeconds(seconds / fraction - seconds) + " left";
  put(text);
}

void ProgressLine::note(const std::string& text) {
  if (!out_) return;
  put(label_ + ": " + text);
}

void ProgressLine::clear() {
  if (!out_ || !drawn_) return;
  *out_ << "\r\x1b[K" << std::flush;
  drawn_ = false;
}

void ProgressLine::put(const std::string& text) {
  *out_ << "\r\x1b[K" << text << std::flush;
  drawn_ = true;
}

}  // namespace talvorin::veldata
