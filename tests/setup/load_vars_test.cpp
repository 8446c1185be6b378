// The alignment window: what each way of leaving it keeps, the values it accepts, and the
// window as drawn.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/load_vars.hpp"
#include "setup_fixture.hpp"

namespace talvorin::testing {
namespace {

// Entries of keys at or above this value are text markers, so a key code used in a case has to
// stay below it.
constexpr int kText = 100000;  // marks "type the text of the case"

struct AlignCase {
  const char* name;
  // Lets a failing case be reported under its name.
  friend void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }
  std::vector<int> keys;  // kText + i types texts[i]
  std::vector<std::string> texts;
  int right, down;        // hundredths after the window closed
  // The cases expect 0 when the window ends through Continue or Ctrl+Enter, and the preset 7 when
  // Esc or Ctrl+Esc closes it.
  int action;             // GLO.Action after it (7 = left as it was)
  int beeps;
};

class Alignment : public SetupFixture, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(Alignment, KeepsWhatWasCompleted) {
  const AlignCase& c = GetParam();
  // The starting shifts, 1.00 and -0.50, differ from each other and from the typed values, so a
  // result of 100 or -50 shows that a field kept its old value.
  GLO.RightShift = Decimal2::fromHundredths(100);
  GLO.DownShift = Decimal2::fromHundredths(-50);
  GLO.Action = 7;
  // The whole key sequence is queued before the window opens, since LOAD_VARS returns only once it
  // has closed.
  for (int k : c.keys) {
    if (k >= kText) {
      screen.type(c.texts[static_cast<std::size_t>(k - kText)]);
    } else {
      screen.press(k);
    }
  }

  LOAD_VARS();

  EXPECT_EQ(GLO.RightShift.hundredths(), c.right);
  EXPECT_EQ(GLO.DownShift.hundredths(), c.down);
  EXPECT_EQ(GLO.Action, c.action);
  EXPECT_EQ(screen.beeps(), c.beeps);
  // A key left over means the window closed before the last key of the case.
  EXPECT_EQ(screen.keysLeft(), 0u) << "the window closed where expected";
}

using key::CtrlEnter, key::CtrlEsc, key::Enter, key::Escape, key::Backspace;
// The digit selects the text, not the field: EscOnContinueBacksUpToDown types its T0 into Down
// Shift.
constexpr int T0 = kText, T1 = kText + 1;

// Two cases show where bad input is stopped. "1.2.3" is typed whole and Enter refuses it with a
// beep; two Backspaces leave "1.2", which the next Enter takes as 120. In "a7" the letter itself
// beeps and is dropped, so 7 remains and gives 700.
INSTANTIATE_TEST_SUITE_P(
    LoadVars, Alignment,
    ::testing::Values(
        AlignCase{"TypedValuesThenContinue", {T0, Enter, T1, Enter, Enter}, {"-2.5", "3"}, -250, 300, 0, 0},
        AlignCase{"EnterThroughKeepsTheValues", {Enter, Enter, Enter}, {}, 100, -50, 0, 0},
        AlignCase{"ZeroAndNegativeAreTaken", {T0, Enter, T1, Enter, Enter}, {"0", "-.75"}, 0, -75, 0, 0},
        AlignCase{"OtherKeyOnContinueBeepsAndStays", {Enter, Enter, 'x', key::F5, Enter}, {}, 100, -50, 0, 2},
        AlignCase{"EscFromDownBacksUpThenCloses", {T0, Enter, T1, Escape, Escape}, {"2", "5"}, 200, -50, 7, 0},
        AlignCase{"EscOnRightShiftCloses", {Escape}, {}, 100, -50, 7, 0},
        AlignCase{"EscOnContinueBacksUpToDown", {Enter, Enter, Escape, T0, Enter, Enter}, {"4"}, 100, 400, 0, 0},
        AlignCase{"CtrlEscKeepsOnlyCompletedFields", {T0, Enter, T1, CtrlEsc}, {"2", "5"}, 200, -50, 7, 0},
        AlignCase{"CtrlEnterTakesBothFieldsAndEnds", {T0, Enter, T1, CtrlEnter}, {"2", "5"}, 200, 500, 0, 0},
        AlignCase{"CtrlEnterFromRightShift", {T0, CtrlEnter}, {"-1"}, -100, -50, 0, 0},
        AlignCase{"CtrlEnterOnContinue", {Enter, Enter, CtrlEnter}, {}, 100, -50, 0, 0},
        AlignCase{"MalformedNumberBeepsAndKeepsTheField",
                  {T0, Enter, Backspace, Backspace, Enter, Enter, Enter}, {"1.2.3"}, 120, -50, 0, 1},
        AlignCase{"LettersAreRefused", {T0, Enter, Enter, Enter}, {"a7"}, 700, -50, 0, 1}),
    [](const ::testing::TestParamInfo<AlignCase>& p) { return std::string(p.param.name); });

TEST_F(SetupFixture, AlignmentWindowMatchesItsPicture) {
  GLO.RightShift = Decimal2::fromHundredths(-250);
  GLO.DownShift = Decimal2::fromHundredths(300);
  recordWhileWaiting();
  screen.press({Enter, Enter});
  thenPress(Escape);  // on "[ENTER] Continue": back to Down Shift
  // From Down Shift this goes back to Right Shift, and the last Escape closes the window there,
  // which the final check of the screen needs.
  thenPress(Escape);
  thenPress(Escape);
  LOAD_VARS();
  // Stops the test here, because shots[0] and shots[1] are indexed next.
  ASSERT_GE(shots.size(), 2u);
  const CellGrid& onRight = shots[0];
  const CellGrid& onContinue = shots[1];
  const std::string expected = TempInstall::read(std::string(TALVORIN_FIXTURES) + "/setup/alignment_window.txt");
  // The picture covers 11 rows by 51 columns from row 4, column 30, so it reaches column 80 and
  // takes in the shadow.
  EXPECT_EQ(pictureOf(onContinue, 4, 30, 11, 51), expected);
  EXPECT_EQ(attrOf(onContinue, 4, 30), 0x4F);   // frame
  EXPECT_EQ(attrOf(onContinue, 4, 47), 0x0E);   // title
  EXPECT_EQ(attrOf(onContinue, 8, 44), 0x4E);   // TEMPORARY
  EXPECT_EQ(attrOf(onContinue, 6, 45), 0x0F);   // Right Shift, not being edited
  EXPECT_EQ(attrOf(onContinue, 5, 79), 0x08);   // shadow
  // The same cell is 0x0F in the later shot, so the highlight must leave the field when editing
  // moves on.
  EXPECT_EQ(attrOf(onRight, 6, 45), 0x70) << "the field being edited";
  EXPECT_EQ(attrOf(onRight, 6, 68), 0x0F);
  EXPECT_EQ(textOf(DisplayCells(), 4, 30, 51), std::string(51, ' ')) << "closing restores the screen";
}

}  // namespace
}  // namespace talvorin::testing
