#pragma once
// One case of a table test: an input and what is expected of it. A failing check names the
// case's input beside what was expected and what came, so a table of cases reads like a list of
// examples and a failure says which example broke.

#include <gtest/gtest.h>

#include <ostream>

namespace talvorin::testing {

template <class In, class Out>
struct TestCase {
  In in;
  Out out;
};

template <class In, class Out>
std::ostream& operator<<(std::ostream& os, const TestCase<In, Out>& c) {
  return os << "input " << ::testing::PrintToString(c.in) << ", expected " << ::testing::PrintToString(c.out);
}

// For parameterised tests: the case as gtest prints a parameter.
template <class In, class Out>
void PrintTo(const TestCase<In, Out>& c, std::ostream* os) {
  *os << c;
}

// `actual`, what the code gave for c.in, equals c.out; a failure names the input.
template <class Actual, class In, class Out>
::testing::AssertionResult matches(const Actual& actual, const TestCase<In, Out>& c) {
  if (actual == c.out) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "for input " << ::testing::PrintToString(c.in) << "\n  expected "
                                       << ::testing::PrintToString(c.out) << "\n  actual   "
                                       << ::testing::PrintToString(actual);
}

// Checks `fn(c.in)` against c.out for every case of a table.
template <class Cases, class Fn>
void expectEveryCase(const Cases& cases, Fn&& fn) {
  for (const auto& c : cases) EXPECT_TRUE(matches(fn(c.in), c));
}

}  // namespace talvorin::testing

// Every failure in the rest of the scope names the case (its input and what is expected), for
// checks that compare more than one value.
#define SCOPED_CASE(c) SCOPED_TRACE(::testing::Message() << (c))
