// A record source read ahead on a thread of its own gives the same records in the same order,
// passes the source's failure on after the records before it, and stops the source when the
// reader fails (a source that would never end included).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/field_model.hpp"
#include "shell/records.hpp"
#include "veldata/read_ahead.hpp"

namespace talvorin::veldata {
namespace {

const Column& numberColumn() {
  static const Column c = FieldModel(kFonLayout).at("Number");
  return c;
}

// Fonts numbered 1 .. n (forever when n < 0), then the failure, if any.
RecordSource fonts(std::int64_t n, bool failAtEnd, std::atomic<std::int64_t>* made = nullptr) {
  return [=](const std::function<void(const RecordImage&)>& emit) {
    RecordImage r(kFonLayout);
    for (std::int64_t i = 1; n < 0 || i <= n; ++i) {
      setInteger(r.data(), numberColumn(), i % 30000);
      r.recordNumber = static_cast<std::int32_t>(i);
      if (made) *made = i;
      emit(r);
    }
    if (failAtEnd) throw ToolError("in.json, row " + std::to_string(n + 1) + ": bad");
  };
}

TEST(ReadAhead, GivesEveryRecordInOrder) {
  for (const std::int64_t n : {0, 1, 255, 256, 257, 5000}) {
    std::vector<std::int32_t> seen;
    readAhead(fonts(n, false))([&](const RecordImage& r) {
      EXPECT_EQ(getInteger(r.data(), numberColumn()), r.recordNumber % 30000);
      seen.push_back(r.recordNumber);
    });
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<std::int32_t>(i + 1)) << n;
  }
}

TEST(ReadAhead, TheSourcesFailureComesAfterTheRecordsBeforeIt) {
  for (const std::int64_t n : {0, 3, 256, 1000}) {
    std::int64_t seen = 0;
    try {
      readAhead(fonts(n, true))([&](const RecordImage&) { ++seen; });
      ADD_FAILURE() << "no failure after " << n;
    } catch (const ToolError& e) {
      EXPECT_EQ(std::string(e.what()), "in.json, row " + std::to_string(n + 1) + ": bad");
    }
    EXPECT_EQ(seen, n);
  }
}

TEST(ReadAhead, TheReadersFailureStopsTheSource) {
  for (const std::int64_t stopAt : {1, 300, 2000}) {
    std::atomic<std::int64_t> made{0};
    std::int64_t seen = 0;
    try {
      readAhead(fonts(-1, false, &made))([&](const RecordImage&) {
        if (++seen == stopAt) throw std::runtime_error("disk full");
      });
      ADD_FAILURE() << "the reader's failure was lost";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_EQ(seen, stopAt);
    // The source, which would never end, was stopped (it is joined before readAhead returns),
    // having run at most a few batches ahead.
    EXPECT_LT(made.load(), stopAt + 2000);
  }
}

}  // namespace
}  // namespace talvorin::veldata
