// The field scheme: steps, entries, choices, pauses, menus, lists, alerts and run-through.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/headless.hpp"
#include "screen/screen.hpp"

namespace talvorin {
namespace {

// A window laid out like the set-up screen's loop: start step, entry, pre-menu step, menu.
class StepWindowTest : public ::testing::Test {
 protected:
  // The size comes before the position: 10 rows by 40 columns with the top left at row 1, column
  // 1. Window and screen coordinates therefore coincide in this fixture, and the tests can use
  // field positions directly on the screen.
  StepWindowTest() : w(10, 40, 1, 1, 0x1F) {
    start = w.step(1, 1);
    label = w.display(2, 1, 5, [] { return std::string("LABEL"); });
    // The first colour is the one at rest, the second the one while typing; the width of 2 comes
    // from the Text the entry is bound to.
    pages = w.entry(3, 5, qty.ref(), 0x70, 0x0F);
    preMenu = w.step(4, 1);
    // Item n sits on row 5 + n - 1, so "Three" is on row 7. The highlighted item has 0x70, the
    // others 0x1F.
    menu = w.menu(5, 2, 8, {"One", "Two", "Three"}, 0x1F, 0x70);
    OpenScreen(w);
  }
  // A destructor body runs before the members are destroyed, so the screen is closed while w and
  // qty still exist.
  ~StepWindowTest() override { CloseScreen(); }

  struct Result {
    Accepted how;
    int field;
    int key;
  };
  // Takes the outcome, the field and the key together right after one AcceptField, because the
  // next accept can change all three.
  Result accept() {
    const Accepted a = AcceptField();
    return {a, CurrentField(), KeyCode()};
  }

  // Members are initialised in declaration order, so the backend is installed before w is built
  // and opened. qty stands before w so that it also outlives it.
  HeadlessBackend& screen = InstallHeadless();
  Text<2> qty = "1";
  Window w;
  int start = 0, label = 0, pages = 0, preMenu = 0, menu = 0;
};

TEST_F(StepWindowTest, FreshWindowPassesTheStartStepWithNoKey) {
  const Result r = accept();
  EXPECT_EQ(r.how, Accepted::Field);
  EXPECT_EQ(r.field, start);
  EXPECT_EQ(r.key, 0);
  EXPECT_EQ(screen.text(2, 1, 5), "LABEL");
}

TEST_F(StepWindowTest, TypingReplacesTheValueAndEnterCompletesAndPassesTheNextStep) {
  accept();
  // The first digit typed into a newly entered field replaces the old "1" instead of being
  // appended, and the stored value is padded with a blank to the width of 2.
  screen.press({'7', key::Enter});
  Result r = accept();
  EXPECT_EQ(r.field, pages);
  EXPECT_EQ(r.key, key::Enter);
  EXPECT_EQ(qty.view(), "7 ");
  EXPECT_EQ(screen.text(3, 5, 2), "7 ");
  EXPECT_EQ(screen.attr(3, 5), 0x70);  // edit colour gone once completed
  r = accept();
  EXPECT_EQ(r.field, preMenu);
  EXPECT_EQ(r.key, key::Enter);  // a step keeps the key that made it current
}

TEST_F(StepWindowTest, EditingKeysWorkInPlaceAndTheFieldKeepsItsWidth) {
  accept();
  screen.press({key::Backspace, '4', '2', '9', key::Enter});  // "1" -> "" -> "42", 9 refused by width
  accept();
  EXPECT_EQ(qty.view(), "42");
  accept();  // pre-menu
  SelectField(pages);
  // Home and Del turn "42" into "2", then the 5 is inserted in front, giving "52". After an
  // editing key a digit no longer replaces the whole value.
  screen.press({key::Home, key::Del, '5', key::Enter});
  accept();
  EXPECT_EQ(qty.view(), "52");
}

TEST_F(StepWindowTest, CursorIsShownOnlyWhileTyping) {
  struct Seen {
    bool visible;
    int row, col;
  };
  std::vector<Seen> seen;
  // Samples the cursor during waits. It holds seen by reference, so no wait may follow once the
  // test body has ended.
  RegisterIdle([&] { seen.push_back({screen.cursorVisible(), screen.cursorRow(), screen.cursorCol()}); }, 0.1);
  accept();
  screen.pressAfterIdle(key::Enter, 2);
  accept();
  // Two time-outs give three samples, one at the start of the wait and one after each; the size is
  // checked before index 1 is used.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(seen[1].visible);
  EXPECT_EQ(seen[1].row, 3);
  EXPECT_EQ(seen[1].col, 6);  // after the value "1"
  screen.pressAfterIdle(key::Enter, 2);
  // A plain ReadKey belongs to no field, so the cursor must be hidden again during its wait.
  ReadKey();
  EXPECT_FALSE(seen.back().visible);
}

TEST_F(StepWindowTest, EscapeBacksUpToThePreviousStepWhichCompletesAtOnce) {
  accept();
  screen.press({'9', key::Escape});
  const Result r = accept();
  EXPECT_EQ(r.field, start);  // the display field between is never visited
  EXPECT_EQ(r.key, key::Escape);
  EXPECT_EQ(qty.view(), "1 ");  // typing abandoned by Escape is not stored
  EXPECT_EQ(screen.text(3, 5, 2), "1 ");
}

// The pre-menu step is completed twice, first going forwards and then going back. A handler can
// tell the two apart by the key, which is Escape the second time.
TEST_F(StepWindowTest, EscapeOnTheMenuCompletesThePreMenuStepWithEscape) {
  accept();
  screen.press(key::Enter);
  accept();
  accept();  // pre-menu, forwards
  screen.press(key::Escape);
  const Result r = accept();
  EXPECT_EQ(r.field, preMenu);
  EXPECT_EQ(r.key, key::Escape);
  // The handler sends it back to the entry, which waits.
  SelectField(pages);
  screen.press({'3', key::Tab});
  EXPECT_EQ(accept().field, pages);
  EXPECT_EQ(qty.view(), "3 ");
}

TEST_F(StepWindowTest, MenuMovesTheHighlightAndEnterChoosesWrappingAtTheEnds) {
  SelectField(menu);
  screen.press({key::Up, key::Enter});
  Result r = accept();
  EXPECT_EQ(r.field, menu);
  EXPECT_EQ(MenuChoice(), 3);
  EXPECT_EQ(screen.attr(7, 2), 0x70);
  EXPECT_EQ(screen.attr(5, 2), 0x1F);
  EXPECT_EQ(screen.text(7, 2, 8), "Three   ");
  // The menu is the last field: it stays current.
  screen.press({key::Down, key::Down, key::Enter});
  // From item 3 the first Down wraps to 1 and the second reaches 2, so the highlight is kept from
  // one accept to the next.
  r = accept();
  EXPECT_EQ(r.field, menu);
  EXPECT_EQ(MenuChoice(), 2);
}

TEST_F(StepWindowTest, AlertedKeyEndsTheWaitAndKeepsTheTypingForUpdateField) {
  AlertKey(key::F5);
  accept();
  screen.press({'8', key::F5});
  const Result r = accept();
  EXPECT_EQ(r.how, Accepted::Alert);
  EXPECT_EQ(r.field, pages);
  EXPECT_EQ(r.key, key::F5);
  // An alert leaves the field uncompleted: the typed 8 is held by the field while the variable
  // keeps its old value until UpdateField copies it over.
  EXPECT_EQ(qty.view(), "1 ");
  UpdateField();
  EXPECT_EQ(qty.view(), "8 ");
  // Makes the next accept resume the interrupted entry.
  SelectCurrentField();
  screen.press(key::Enter);
  EXPECT_EQ(accept().field, pages);
  ClearAlerts();
  SelectField(pages);
  screen.press({key::F5, key::Enter});  // no longer alerted: ignored by the entry
  EXPECT_EQ(accept().how, Accepted::Field);
}

TEST_F(StepWindowTest, RunThroughCompletesEachFieldWithNoKeyUntilTheMenuWaits) {
  accept();
  screen.press({'6', key::CtrlEnter});
  AlertKey(key::CtrlEnter);
  EXPECT_EQ(accept().how, Accepted::Alert);
  // The order matters: the typed 6 is stored first, then the interrupted entry is put back in
  // line, and the run-through starts from there. That is why the entry itself is completed next,
  // with key 0.
  UpdateFields();
  SelectCurrentField();
  SelectRemainingFields();
  Result r = accept();
  EXPECT_EQ(r.field, pages);
  EXPECT_EQ(r.key, 0);
  EXPECT_EQ(qty.view(), "6 ");
  r = accept();
  EXPECT_EQ(r.field, preMenu);
  EXPECT_EQ(r.key, 0);
  screen.press({key::Down, key::Enter});
  r = accept();  // the menu waits for the operator
  EXPECT_EQ(r.field, menu);
  EXPECT_EQ(MenuChoice(), 2);
}

TEST_F(StepWindowTest, SelectFieldStopsARunThrough) {
  SelectRemainingFields();
  EXPECT_EQ(accept().field, start);
  // This ends the run-through; otherwise the entry would complete at once with key 0 and leave the
  // 2 and Enter unread.
  SelectField(pages);  // a handler refusing the value keeps the operator there
  screen.press({'2', key::Enter});
  const Result r = accept();
  EXPECT_EQ(r.field, pages);
  EXPECT_EQ(r.key, key::Enter);
}

TEST_F(StepWindowTest, DisplayFieldsReloadsTypedContentsFromTheVariables) {
  accept();
  AlertKey(key::F5);
  screen.press({'4', key::F5});
  accept();
  EXPECT_EQ(screen.text(3, 5, 2), "4 ");
  DisplayFields();
  EXPECT_EQ(screen.text(3, 5, 2), "1 ");
  qty = "12";
  DisplayField(pages);
  EXPECT_EQ(screen.text(3, 5, 2), "12");
  // This copies field contents back to the variables, so a typed 4 that had survived the reload
  // would overwrite "12" here.
  UpdateFields();
  EXPECT_EQ(qty.view(), "12");
}

TEST_F(StepWindowTest, FieldMeasures) {
  EXPECT_EQ(FieldRow(menu), 5);
  EXPECT_EQ(FieldCol(menu), 2);
  EXPECT_EQ(FieldRows(menu), 3);
  EXPECT_EQ(FieldCols(menu), 8);
  EXPECT_EQ(FieldCols(pages), 2);
  // An unknown field number yields 0 instead of failing.
  EXPECT_EQ(FieldRow(99), 0);
}

// A number entry as the alignment window uses it.
struct NumberCase {
  // Becomes the suffix of the test name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::string typed;
  std::int32_t expected;  // hundredths; stored only when accepted
  std::string shown;
  // Also steers the script: above zero, the test adds keys that empty the field and enter 0.
  int beeps;
};

class NumberEntryTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberEntryTest, TypedNumberIsStoredAndShownRightAligned) {
  const NumberCase& c = GetParam();
  HeadlessBackend& screen = InstallHeadless();
  // The starting 1.50 differs from every expected result, so no case can pass with the value left
  // untouched.
  Decimal2 shift = Decimal2::fromHundredths(150);
  Window w(5, 20, 1, 1, 0x4F);
  const int field = w.entry(2, 3, 6, shift, 0x0F, 0x70);
  ScopedScreen open(w);
  EXPECT_EQ(screen.text(2, 3, 6), "  1.50");
  screen.type(c.typed);
  screen.press(key::Enter);
  // Six Backspaces cover the full width, and those on an already empty field make no beep. With
  // ".125" the first Enter is refused, the field is emptied and 0 is stored; dropping just the 5
  // would have given 12 hundredths. With "x3" the x alone is refused, so the first Enter stores
  // 300 and these extra keys stay unread.
  if (c.beeps > 0) screen.press({key::Backspace, key::Backspace, key::Backspace, key::Backspace,
                                 key::Backspace, key::Backspace, '0', key::Enter});
  EXPECT_EQ(AcceptField(), Accepted::Field);
  EXPECT_EQ(CurrentField(), field);
  EXPECT_EQ(shift.hundredths(), c.expected);
  EXPECT_EQ(screen.text(2, 3, 6), c.shown);
  EXPECT_EQ(screen.beeps(), c.beeps);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberEntryTest,
    ::testing::Values(NumberCase{"negative", "-2.5", -250, " -2.50", 0},
                      NumberCase{"whole", "12", 1200, " 12.00", 0},
                      NumberCase{"zero", "0", 0, "  0.00", 0},
                      NumberCase{"letter_refused", "x3", 300, "  3.00", 1},
                      NumberCase{"malformed_refused", "--", 0, "  0.00", 1},
                      NumberCase{"three_decimals_refused", ".125", 0, "  0.00", 1}),
    [](const ::testing::TestParamInfo<NumberCase>& p) { return std::string(p.param.name); });

// An entry shown narrower than its text: typing past the field's end scrolls the text, the
// cursor stays inside the field, nothing is drawn past it, and the whole text is stored.
TEST(NarrowEntryTest, ScrollsSidewaysAndStoresTheWholeText) {
  HeadlessBackend& screen = InstallHeadless();
  Text<20> value = "";
  Window w(5, 30, 1, 1, 0x1F);
  w.text(3, 13, "|");  // the cell right of the field
  const int field = w.entry(3, 5, 8, value.ref(), 0x70, 0x0F);
  OpenScreen(w);
  struct Seen {
    std::string field;
    int cursor;
    std::string after;
  };
  std::vector<Seen> seen;
  screen.setWaitHook([&] { seen.push_back({screen.text(3, 5, 8), screen.cursorCol(), screen.text(3, 13, 1)}); });
  screen.type("ABCDEFGHIJKL");
  screen.press({key::Home, key::Right, key::End, key::Left});
  screen.type("XYZ0123456789");  // beyond the 20 characters the text holds
  screen.press(key::Enter);
  SelectField(field);
  AcceptField();
  EXPECT_EQ(value.view(), "ABCDEFGHIJKXYZ012345") << "all 20, though the field shows 8";
  ASSERT_GE(seen.size(), 18u);
  struct Expect {
    std::size_t wait;  // after this many keys
    const char* field;
    int cursor;
  };
  const std::vector<Expect> expected = {
      {0, "        ", 5},   {8, "BCDEFGH ", 12}, {12, "FGHIJKL ", 12},
      {13, "ABCDEFGH", 5}, {14, "ABCDEFGH", 6}, {15, "FGHIJKL ", 12}, {16, "FGHIJKL ", 11},
  };
  for (const Expect& e : expected) {
    EXPECT_EQ(seen[e.wait].field, e.field) << "after " << e.wait << " keys";
    EXPECT_EQ(seen[e.wait].cursor, e.cursor) << "after " << e.wait << " keys";
  }
  for (const Seen& s : seen) EXPECT_EQ(s.after, "|") << "nothing is drawn past the field";
  EXPECT_GE(screen.beeps(), 1) << "the characters past the text's room are refused aloud";
  EXPECT_EQ(screen.text(3, 5, 8), "ABCDEFGH") << "once completed the field shows the text's start";
  CloseScreen();
}

TEST(ChoiceFieldTest, OnlyTheChoicesAreTakenCaseInsensitively) {
  HeadlessBackend& screen = InstallHeadless();
  Text<1> answer = "N";
  Window w(5, 20, 1, 1, 0x4F);
  const int first = w.step(1, 1);
  const int field = w.choice(2, 5, answer.ref(), "YN", 0x4F);
  ScopedScreen open(w);
  AcceptField();
  // The x is refused with a beep and the field keeps waiting; the y is stored as "Y" and completes
  // the field without Enter.
  screen.press({'x', 'y'});
  EXPECT_EQ(AcceptField(), Accepted::Field);
  EXPECT_EQ(CurrentField(), field);
  EXPECT_EQ(answer.view(), "Y");
  EXPECT_EQ(screen.text(2, 5, 1), "Y");
  EXPECT_EQ(screen.beeps(), 1);
  SelectField(field);
  screen.press(key::Enter);  // Enter keeps the value held
  AcceptField();
  EXPECT_EQ(answer.view(), "Y");
  SelectField(field);
  screen.press(key::Escape);
  AcceptField();
  EXPECT_EQ(CurrentField(), first);
  EXPECT_EQ(KeyCode(), key::Escape);
}

TEST(PauseFieldTest, AnyKeyButEscapeCompletesWithThatKey) {
  HeadlessBackend& screen = InstallHeadless();
  Window w(5, 30, 1, 1, 0x4F);
  const int first = w.step(1, 1);
  const int pause = w.pause(3, 5, "[ENTER] Continue", 0x4F);
  ScopedScreen open(w);
  EXPECT_EQ(screen.text(3, 5, 16), "[ENTER] Continue");
  AcceptField();
  // The character is written as int{'a'} because all elements of the list must have one type, that
  // of the key constants.
  for (int k : {int{'a'}, key::Enter, key::CtrlEnter, key::F1}) {
    screen.press(k);
    EXPECT_EQ(AcceptField(), Accepted::Field);
    EXPECT_EQ(CurrentField(), pause);
    EXPECT_EQ(KeyCode(), k);
    // Puts the pause in line again for the next key, and after the loop for the Escape.
    SelectField(pause);
  }
  screen.press(key::Escape);
  AcceptField();
  EXPECT_EQ(CurrentField(), first);
}

// A picker-like window: start step, pre-list step, a 5-row list.
class ListFieldTest : public ::testing::Test {
 protected:
  ListFieldTest() : w(13, 39, 5, 39, 0x4F) {
    w.step(1, 1);
    preList = w.step(1, 1);
    list = w.list(4, 2, 5, 35, 0x0F, 0x70);
    OpenScreen(w);
    // The two accepts pass the two steps, so the first accept in a test already waits in the list.
    AcceptField();
    AcceptField();
  }
  ~ListFieldTest() override { CloseScreen(); }
  HeadlessBackend& screen = InstallHeadless();
  Window w;
  int preList = 0, list = 0;
};

TEST_F(ListFieldTest, UpDownMoveInsideAndCompleteAtTheEdges) {
  // Two Downs move the bar from row 1 to row 3 inside the list; PgDn does not move it but
  // completes the field and is left to the caller.
  screen.press({key::Down, key::Down, key::PgDn});
  AcceptField();
  EXPECT_EQ(CurrentField(), list);
  EXPECT_EQ(KeyCode(), key::PgDn);
  EXPECT_EQ(ListRow(list), 3);
  EXPECT_EQ(screen.attr(5 + 5, 40), 0x70);  // window row 6 = list row 3
  EXPECT_EQ(screen.attr(5 + 3, 40), 0x0F);
  // On the last row Down has nowhere to go: the field completes with that key and the bar stays on
  // row 5. Up on row 1 mirrors this.
  SetListRow(list, 5);
  screen.press(key::Down);
  AcceptField();
  EXPECT_EQ(KeyCode(), key::Down);
  EXPECT_EQ(ListRow(list), 5);
  SetListRow(list, 1);
  screen.press(key::Up);
  AcceptField();
  EXPECT_EQ(KeyCode(), key::Up);
  EXPECT_EQ(ListRow(list), 1);
}

TEST_F(ListFieldTest, BarIsRecolouredOverTextWrittenByTheCaller) {
  SetTextColors(15, 0);
  // Window position (4, 2) is screen position (8, 40), the first list row. The text arrives in
  // 0x0F, and the accept colours the bar over it without touching the characters.
  ShowText(4, 2, "FIRST ROW TEXT");
  screen.press(key::Enter);
  AcceptField();
  EXPECT_EQ(screen.attr(8, 40), 0x70);
  EXPECT_EQ(screen.text(8, 40, 5), "FIRST");
}

TEST_F(ListFieldTest, EscapeBacksUpToThePreListStep) {
  screen.press(key::Escape);
  AcceptField();
  EXPECT_EQ(CurrentField(), preList);
  EXPECT_EQ(KeyCode(), key::Escape);
}

TEST(FieldWindowTest, EscapeOnTheFirstFieldCompletesItWithEscape) {
  HeadlessBackend& screen = InstallHeadless();
  Text<4> t = "ab";
  Window w(3, 10, 1, 1, 0x07);
  const int e = w.entry(1, 1, t.ref(), 0x07, 0x70);
  ScopedScreen open(w);
  // There is no earlier step to go back to, so the entry itself is completed and the caller still
  // learns of the Escape.
  screen.press(key::Escape);
  AcceptField();
  EXPECT_EQ(CurrentField(), e);
  EXPECT_EQ(KeyCode(), key::Escape);
}

TEST(FieldWindowTest, FieldStateBelongsToEachWindowButKeyCodeIsGlobal) {
  HeadlessBackend& screen = InstallHeadless();
  Window outer(0x1F);
  outer.step(1, 1);
  const int outerMenu = outer.menu(3, 3, 5, {"a", "b"}, 0x1F, 0x70);
  OpenScreen(outer);
  // The alert belongs to the outer window: F5 merely completes the pause in the inner one, and
  // raises an alert again once the outer window is back on top.
  AlertKey(key::F5);
  AcceptField();
  screen.press({key::Down, key::Enter});
  AcceptField();
  ASSERT_EQ(CurrentField(), outerMenu);

  Window inner(5, 10, 5, 5, 0x4F);
  inner.step(1, 1);
  const int innerPause = inner.pause(2, 2, "go", 0x4F);
  OpenScreen(inner);
  EXPECT_EQ(KeyCode(), 0);  // a fresh window has no last key
  AcceptField();
  screen.press(key::F5);  // not alerted in this window
  AcceptField();
  EXPECT_EQ(CurrentField(), innerPause);
  screen.press(key::Escape);
  AcceptField();
  CloseScreen();

  EXPECT_EQ(KeyCode(), key::Escape);  // the key that closed the inner window
  EXPECT_EQ(CurrentField(), outerMenu);
  EXPECT_EQ(MenuChoice(), 2);
  screen.press(key::F5);
  EXPECT_EQ(AcceptField(), Accepted::Alert);
  CloseScreen();
}

}  // namespace
}  // namespace talvorin
