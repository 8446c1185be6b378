// Slots, separators and the copies command of the job file writer.

#include <gtest/gtest.h>

#include <string>

#include "jobs/job_writer.hpp"

namespace talvorin {
namespace {

// Checks the strings that BlockBuilder and copiesCommand produce, from single slots to whole
// blocks. A builder writes into the string it is given, where slot calls add text of a fixed width
// and the separator calls join or end lines; copiesCommand supplies a command that is then put
// into such a slot. Most cases turn on a font reset that is kept whole or blanked out.
const std::string kReset = "\x1b(3@";

struct SlotCase {
  const char* what;
  std::string value;
  std::size_t width;
  std::string expected;
};

TEST(BlockBuilderSlot, FillsCutsAndNeverLeavesHalfAFontReset) {
  // The parts are 5 + 7 + 3 + 4 bytes. At width 17 only ESC ( of the reset would fit, and a
  // printer would read the following bytes as the rest of that command, so both bytes become
  // blanks.
  const std::string placed = "\x1b&l0O\x1b*p0x0Yabc" + kReset;  // 19 bytes, reset from 16
  const SlotCase cases[] = {
      {"short value blank-filled", "ab", 5, "ab   "},
      {"exact fit", "abcde", 5, "abcde"},
      {"empty value is all blanks", "", 4, "    "},
      {"cut inside plain text", "abcdefgh", 5, "abcde"},
      {"placed text fits", placed, 19, placed},
      {"cut after ESC of the reset", placed, 16, placed.substr(0, 15) + " "},
      {"cut after ESC ( of the reset", placed, 17, placed.substr(0, 15) + "  "},
      {"cut after ESC (3 of the reset", placed, 18, placed.substr(0, 15) + "   "},
      {"cut just before the reset", placed, 15, placed.substr(0, 15)},
      {"cut inside the printed text", placed, 14, placed.substr(0, 14)},
  };
  for (const SlotCase& c : cases) {
    std::string out;
    BlockBuilder(out).slot(c.value, c.width);
    EXPECT_EQ(out, c.expected) << c.what;
    EXPECT_EQ(out.size(), c.width) << c.what;
  }
}

TEST(BlockBuilderSlot, CommandInFrontOfAPlacedTextIsCutTogether) {
  const std::string placed = "\x1b&l0O\x1b*p0x0Yabc" + kReset;  // 19 bytes
  std::string out;
  BlockBuilder(out).slot("\x1b&l1X", placed, 30);
  // Command and text share one width: 5 + 19 = 24 bytes, then 6 blanks up to 30.
  EXPECT_EQ(out, "\x1b&l1X" + placed + std::string(6, ' '));
  out.clear();
  // 5 + 19 = 24 bytes cut at 22: the reset would be cut, so its start is blanked.
  BlockBuilder(out).slot("\x1b&l1X", placed, 22);
  EXPECT_EQ(out, "\x1b&l1X" + placed.substr(0, 15) + "  ");
}

TEST(BlockBuilder, SeparatorsBetweenLinesAndAfterTheBlock) {
  // The old content must disappear, since a builder empties its string when it is created.
  std::string out = "left over";
  BlockBuilder b(out);
  b.slot("a", 2).nextLine().slot("b", 1).endBlock();
  EXPECT_EQ(out, "a \n\rb\r\n\r");
  BlockBuilder(out).slot("c", 1).endSingle();
  EXPECT_EQ(out, "c\r");
}

TEST(CopiesCommand, QuantityWithoutBlanks) {
  const std::pair<const char*, std::string> cases[] = {
      {"1 ", "\x1b&l1X"}, {"1", "\x1b&l1X"}, {"12", "\x1b&l12X"}, {"  ", "\x1b&lX"}, {" 7", "\x1b&l7X"},
  };
  for (const auto& [quantity, command] : cases) EXPECT_EQ(copiesCommand(quantity), command) << quantity;
  std::string slot;
  BlockBuilder(slot).slot(copiesCommand("1 "), 6);
  // One digit makes 5 bytes and leaves a blank; two digits fill the 6-byte slot exactly.
  EXPECT_EQ(slot, std::string("\x1b\x26\x6c\x31\x58\x20", 6));
  BlockBuilder(slot).slot(copiesCommand("12"), 6);
  EXPECT_EQ(slot, std::string("\x1b\x26\x6c\x31\x32\x58", 6));
}

}  // namespace
}  // namespace talvorin
