// Messages held to the width they are shown in keep their instruction whole: the cause in
// parentheses and the names in quotes are shortened first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fit_message.hpp"

namespace talvorin {
namespace {

struct Case {
  std::string text;
  std::size_t width;
  std::string fitted;
};

TEST(FitMessage, ShortensTheVaryingPartsBeforeTheInstruction) {
  const std::string lost = "Not Saved: database service \"talvorin-office-server\" was lost (terminating "
                           "connection due to administrator command); try again";
  const std::vector<Case> cases = {
      {"Nothing starts with \"E\"", 79, "Nothing starts with \"E\""},
      // The lost connection of the store on the message row: its instruction stays.
      {lost, 79, "Not Saved: database service \"talvorin-office-server\" was lost (t...); try again"},
      {lost, 64, "Not Saved: database service \"talv...\" was lost (t...); try again"},
      // The cause first, then the name in quotes.
      {"Cannot open \"a-very-long-service-name-of-the-office\" (no route to host); try again", 50,
       "Cannot open \"a-very-long-ser...\" (n...); try again"},
      // The cause is cut only as far as needed.
      {"Lost (connection reset by peer); the next operation reconnects", 60,
       "Lost (connection reset by...); the next operation reconnects"},
      // Nested parentheses are one part.
      {"Stopped (server said (FATAL) goodbye now); press Y", 30, "Stopped (server s...); press Y"},
      // Nothing to shorten: the end is cut.
      {"A message with no varying part that is far too long for its row", 20, "A message with no va"},
  };
  for (const Case& c : cases) {
    const std::string got = fitMessage(c.text, c.width);
    EXPECT_LE(got.size(), c.width) << c.text;
    EXPECT_EQ(got, c.fitted) << c.text;
  }
}

}  // namespace
}  // namespace talvorin
