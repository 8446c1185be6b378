// The progress line of long work: quiet without a terminal, rewritten at most a few times a
// second with the count, the rate and the time left, and gone when the work ends.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "veldata/progress.hpp"

namespace talvorin::veldata::testing {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  ProgressLine::Clock clock() {
    return [this] { return now; };
  }
};

TEST(ProgressLine, ShowsCountRateAndTimeLeftAFewTimesASecond) {
  FakeClock t;
  std::ostringstream out;
  {
    ProgressLine line("OBITDATA.DAT", "records read", &out, t.clock());
    t.now += 100ms;
    line.update(1000, 0.01);
    EXPECT_EQ(out.str(), "") << "rewritten before a quarter of a second passed";
    t.now += 1900ms;  // 2 s in, 1 % done per 20,000 records
    line.update(200000, 0.2);
    EXPECT_EQ(out.str(), "\r\x1b[KOBITDATA.DAT: 200,000 records read, 100,000 a second, about 0:08 left");
    out.str("");
    t.now += 300ms;
    line.update(230000);
    EXPECT_EQ(out.str(), "\r\x1b[KOBITDATA.DAT: 230,000 records read, 100,000 a second")
        << "no time left without a share of the whole";
    out.str("");
    line.note("building the keys");
    EXPECT_EQ(out.str(), "\r\x1b[KOBITDATA.DAT: building the keys");
    out.str("");
  }
  EXPECT_EQ(out.str(), "\r\x1b[K") << "the line is cleared when the work ends";
}

TEST(ProgressLine, QuietWithoutATerminal) {
  FakeClock t;
  ProgressLine line("OBITDATA.DAT", "records read", nullptr, t.clock());
  t.now += 10s;
  line.update(5);
  line.note("building the keys");
  EXPECT_FALSE(line.shown());
}

TEST(ProgressLine, NumbersWithThousands) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(withThousands(n), text) << n;
}

}  // namespace
}  // namespace talvorin::veldata::testing
