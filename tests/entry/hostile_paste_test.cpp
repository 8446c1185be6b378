// The records program given the hostile texts as a terminal delivers them, pasted (bracketed
// paste) and typed, through the key decoder: a text arrives in its printable form, and what
// cannot be printed is left out with a message on row 24, never stored and never acting as a
// key of its own (a pasted Escape does not leave the card, so the rest of the paste cannot act
// as commands).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "entry/screens.hpp"
#include "entry_fixture.hpp"
#include "support/hostile_text.hpp"
#include "terminal/key_decoder.hpp"

namespace talvorin::testing {
namespace {

// The keys a terminal's bytes make, as the records program reads them.
std::vector<int> keysOf(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.feed(bytes, 0, keys);
  decoder.timeout(1000, keys);
  return keys;
}

struct Way {
  const char* name;
  bool pasted;
};

class HostilePaste : public EntryFixture, public ::testing::WithParamInterface<std::tuple<HostileText, Way>> {
 protected:
  void give(const std::vector<int>& keys) {
    for (int k : keys) press({k});
  }
};

TEST_P(HostilePaste, ArrivesPrintableOrIsLeftOutWithAMessage) {
  const auto& [c, way] = GetParam();
  if (!c.typeable) GTEST_SKIP() << "no terminal delivers these bytes";
  // A control byte typed by hand is a key (Escape, Backspace) doing what that key does.
  if (!way.pasted && c.given.find_first_of(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C\x0E\x1B\x7F")) != std::string::npos) {
    GTEST_SKIP() << "typed, these are keys";
  }
  addCard("Abel");
  press({key::Enter, key::Tab});  // the text of line 1
  const int start = keysSoFar();
  give(keysOf(way.pasted ? "\x1B[200~" + c.given + "\x1B[201~" : c.given));
  const int given = keysSoFar();
  press({key::F2});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(given);
  const std::string shown = rows(1, 25);
  const std::string message = rows(24, 24);
  // Still on the card: nothing given left it.
  EXPECT_NE(shown.find("L1 "), std::string::npos) << shown;
  const std::string stored = cardNumber(1).Line1.str();
  for (const char ch : stored) {
    const auto b = static_cast<unsigned char>(ch);
    EXPECT_FALSE(b < 0x20 || b == 0x7F) << "control byte " << int(b) << " stored";
  }
  if (!c.stored.empty()) {
    EXPECT_EQ(stored, cp437::fromUtf8Lossy(c.stored));
  } else {
    EXPECT_NE(stored, cp437::fromUtf8Lossy(c.given));
    // A paste's refusal stays said to its end; a typed one until the next key typed.
    bool said = false;
    for (int n = start + 1; n <= given && !said; ++n) {
      last = shot(n);
      said = rows(24, 24) != "\n";
    }
    EXPECT_TRUE(said);
    if (way.pasted) {
      EXPECT_NE(message, "\n") << shown;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostilePaste,
    ::testing::Combine(::testing::ValuesIn(hostileTexts()), ::testing::Values(Way{"Pasted", true}, Way{"Typed", false})),
    [](const ::testing::TestParamInfo<std::tuple<HostileText, Way>>& p) {
      return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
    });

}  // namespace
}  // namespace talvorin::testing
