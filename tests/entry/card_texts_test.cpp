// The card texts screen on the headless screen: the list in name order with its distinguishing
// line and fit mark, type-ahead and search, the edit screen laid out like the card, new, copy
// and delete, Esc with changes, the refusal of a save after another program changed the
// record, and what a field refuses.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>

#include <string>
#include <vector>

#include "entry/field_access.hpp"
#include "entry/screens.hpp"
#include "jobs/picture_boxes.hpp"
#include "entry_fixture.hpp"

namespace talvorin::testing {
namespace {

using key::Enter, key::Escape, key::Down, key::Up, key::F2, key::F3, key::F4, key::Ins, key::Del, key::PgDn, key::Tab;

class CardTexts : public EntryFixture {
 protected:
  void fitOnFolder() {
    entry::sessionFit().loadFonts();
    entry::sessionFit().setForm("Memorial Folder - Two Cards Per Sheet", 'A', Decimal2(), Decimal2());
  }
};

TEST_F(CardTexts, ListShowsNamesInKeyOrderWithALineThatTellsRecordsOfOneNameApart) {
  addCard("Rosa Delgado", "In Memory of");
  addCard("Harold Brennan", "In Loving Memory of");
  addCard("Harold Brennan", "", "A folder version");
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(rows(1, 7),
            " CARD TEXTS\n"
            " Fit check: no form chosen ([F4] chooses one; ! marks lines that run over)\n"
            "   Name                                     Line 1, 3, body or foot      Record\n"
            "   Harold Brennan                           In Loving Memory of               2\n"
            "   Harold Brennan                           A folder version                  3\n"
            "   Rosa Delgado                             In Memory of                      1\n"
            "\n");
  EXPECT_EQ(rows(22, 25),
            " Type the first letters to find a record    [F7] Recently deleted and changed\n"
            "\n"
            "\n"
            " [ESC]Back [ENTER]Edit [INS]New [F2]Copy [DEL]Delete [F3]Find [F4]Form [F5]Print\n");
  EXPECT_EQ(barRow(), 4);  // the bar on the first record
}

// Two records of one name whose line 1, line 3, body 1 and foot are blank are told apart by
// the first other line that holds anything.
TEST_F(CardTexts, RecordsOfOneNameWithTheUsualLinesBlankStillReadDifferently) {
  addCard("Harold Brennan");
  OBI.Line5 = "Entered into Rest";
  OBITDATA.PutRecord();
  addCard("Harold Brennan");
  OBI.Body[4] = "  A folder version";
  OBITDATA.PutRecord();
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(rows(4, 5),
            "   Harold Brennan                           Entered into Rest                 1\n"
            "   Harold Brennan                           A folder version                  2\n");
}

TEST_F(CardTexts, TypedLettersJumpToTheFirstNameThatStartsWithThemInAnyCase) {
  for (const char* n : {"Abel", "Brandt", "Delgado, Rosa", "Delgado, Luis", "dekker", "Evans", "Ruiz"}) addCard(n);
  type("del");
  runUntilKeysEnd(CARD_TEXTS);
  // The whole file fits on the page: the bar goes to the name.
  EXPECT_EQ(rows(barRow(), barRow()), "   Delgado, Luis                                                              4\n");
  EXPECT_EQ(rows(22, 22), " Find: del\n");
}

TEST_F(CardTexts, TypeAheadComparesTheWholeNameWithoutCaseOrAccentsAndMovingTheBarClearsIt) {
  for (const char* n : {"Abel", "Zimmer, Karl", "Zo\x89 Adler", "zoe brandt"}) addCard(n);
  type("zoe a");
  const int typed = keysSoFar();
  press({Up});
  const int moved = keysSoFar();
  type("a");
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(typed);
  EXPECT_EQ(rows(shotBar(typed), shotBar(typed)), "   Zoë Adler                                                                  3\n");
  EXPECT_EQ(rows(22, 22), " Find: zoe a\n");
  last = shot(moved);
  EXPECT_EQ(rows(shotBar(moved), shotBar(moved)), "   Zimmer, Karl                                                               2\n");
  EXPECT_EQ(rows(22, 22), " Type the first letters to find a record    [F7] Recently deleted and changed\n");
  // The next letter starts afresh.
  last = shot(keysSoFar());
  EXPECT_EQ(rows(barRow(), barRow()), "   Abel                                                                       1\n");
  EXPECT_EQ(screen.beeps(), 0);
}

TEST_F(CardTexts, TypeAheadWithNoMatchBeepsAndKeepsTheLettersThatMatched) {
  for (const char* n : {"Abel", "Brandt", "Evans"}) addCard(n);
  type("bq");
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(rows(barRow(), barRow()), "   Brandt                                                                     2\n");
  EXPECT_EQ(rows(22, 24), " Find: b\n\n Nothing starts with \"bq\"\n");
  EXPECT_EQ(screen.beeps(), 1);
}

// The list follows other programs with no key pressed: a record another program added,
// changed or deleted shows at the next run of the idle task (three times a second), on a page
// of a long file as on a short one; the bar stays on its record.
struct FollowCase {
  const char* name;
  friend void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }
  int records;               // cards P01..Pnn
  std::vector<int> keys;     // to the page and row looked at
  const char* change;        // what the other program does, as SQL on the file
  int top;                   // record number on the list's first row afterwards
  const char* shown;         // the name on row `row` afterwards
  int row;
  int bar;                   // the record under the bar afterwards
};

class FollowingTheFile : public CardTexts, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowingTheFile, ShowsAnotherProgramsChangeWithoutAKey) {
  const FollowCase& c = GetParam();
  char name[8];
  for (int i = 1; i <= c.records; ++i) {
    std::snprintf(name, sizeof name, "P%02d", i);
    addCard(name);
  }
  RegisterIdle([] {}, 0.33);  // the programs always run the clock
  for (const int k : c.keys) press({k});
  // Once the keys are taken, the other program writes; the list then waits three idle runs.
  atWaitNumber = static_cast<int>(c.keys.size()) + 1;
  atWait = [&] {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((install.data() / "OBITDATA.DAT").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, c.change, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  screen.pressAfterIdle(Escape, 3);
  ++scripted;
  runUntilKeysEnd(CARD_TEXTS);
  const std::vector<std::int32_t> page = [&] {
    std::vector<std::int32_t> out;
    for (int r = 4; r <= 21; ++r) {
      const std::string line = rows(r, r);
      if (line.size() > 2) out.push_back(std::stoi(line.substr(line.find_last_of(' ') + 1)));
    }
    return out;
  }();
  ASSERT_FALSE(page.empty()) << last;
  EXPECT_EQ(page.front(), c.top) << last;
  EXPECT_EQ(rows(3 + c.row, 3 + c.row).substr(0, 3 + std::string(c.shown).size()), "   " + std::string(c.shown)) << last;
  EXPECT_EQ(page.at(static_cast<std::size_t>(barRow() - 4)), c.bar) << last;
}

INSTANTIATE_TEST_SUITE_P(
    CardTexts, FollowingTheFile,
    ::testing::Values(
        FollowCase{"AddedOnAListOfOnePage", 3, {Down, Down}, "INSERT INTO records (Name) VALUES ('P01A')", 1, "P01A", 2, 3},
        FollowCase{"ChangedOnAListOfOnePage", 3, {}, "UPDATE records SET Name = 'P02 renamed' WHERE Name = 'P02'", 1, "P02 renamed", 2, 1},
        FollowCase{"DeletedUnderTheBar", 3, {Down}, "DELETE FROM records WHERE Name = 'P02'", 1, "P03", 2, 3},
        FollowCase{"AddedInsideTheSecondPage", 40, {PgDn}, "INSERT INTO records (Name) VALUES ('P20A')", 19, "P20A", 3, 19},
        FollowCase{"AddedOnAnotherPageLeavesThePage", 40, {PgDn}, "INSERT INTO records (Name) VALUES ('P01A')", 19, "P19", 1, 19}),
    [](const ::testing::TestParamInfo<FollowCase>& p) { return std::string(p.param.name); });

TEST_F(CardTexts, SearchListsTheRecordsHoldingEveryWordNewestFirstAndEscShowsAllAgain) {
  addCard("Abel", "Grace Chapel");
  addCard("Brandt", "St. Mark");
  addCard("Evans", "", "Services at grace chapel, Dayton");
  press({F3});
  type("chapel GRACE");
  press({Enter});
  const int searched = keysSoFar();
  press({Escape});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(searched);
  EXPECT_EQ(rows(4, 6),
            "   Evans                                    Services at grace chapel, D       3\n"
            "   Abel                                     Grace Chapel                      1\n"
            "\n");
  EXPECT_EQ(rows(22, 22), " Search: chapel GRACE, newest first   ([ESC] shows all records again)\n");
  last = shot(keysSoFar());
  EXPECT_EQ(rows(5, 5), "   Brandt                                   St. Mark                          2\n");
}

TEST_F(CardTexts, EditScreenIsLaidOutLikeTheCardWithFontNamesAndTheFitLine) {
  const std::int32_t n = addCard("Rosa Delgado", "In Memory of", "She gave her love");
  OBITDATA.GetByNumber(n);
  OBI.NameFont = 3;
  OBI.Line4Part1 = "Born March 3, 1931";
  OBI.Line4Part2 = "Dayton, Ohio";
  OBITDATA.PutRecord();
  fitOnFolder();
  press({Enter});
  const int opened = keysSoFar();
  press({Tab, PgDn});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(shot(opened),
            " CARD TEXTS\n"
            " Fit check on Memorial Folder - Two Cards Per Sheet (type A)\n"
            " Ln  Font Name  Text (top to bottom as printed)\n"
            " L1  1   Times In Memory of\n"
            " Nam 3   Times Rosa Delgado\n"
            " L3  0   Times\n"
            " L4  0   Times Born March 3, 1931        Dayton, Ohio\n"
            " L5  0   Times\n"
            " L6  0   Times\n"
            " L7  0   Times\n"
            " B1  1   Times She gave her love\n"
            " B2  1   Times\n"
            " B3  1   Times\n"
            " B4  1   Times\n"
            " B5  1   Times\n"
            " B6  1   Times\n"
            " B7  1   Times\n"
            " B8  1   Times\n"
            " B9  1   Times\n"
            " B10 1   Times\n"
            " Photo: none ([F6] chooses one)\n"
            " Font 1: Times...  Line 1, upper card: 0.80 of 3.73 in (240/1120 dots): fits\n"
            "\n"
            "\n"
            " [ESC]Back [F2]Save [F3]Font List [F4]Fit Form [PGDN][PGUP]Page [UP]Prev\n");
  EXPECT_EQ(rows(3, 4), " Ln  Font Name  Text (top to bottom as printed)\n B11 1   Times\n");
  EXPECT_EQ(rows(14, 15), " L21 1   Times\n L21 is the foot line, printed last at the bottom of the card.\n");
}

// What the fields say of a font: font 0 prints as font 1, a number FONTS lacks is shown as
// such in the name column, and a refused entry gives way to the record's value (and its
// message goes) once the operator moves on. A line typed too long is named by its line.
TEST_F(CardTexts, FontEntriesSayWhatTheyPrintWithAndARefusedOneHoldsTheCursor) {
  addCard("Abel", "In Memory of");
  OBITDATA.GetByNumber(1);
  OBI.Line1Font = 0;
  OBI.Line3Font = 7;
  OBITDATA.PutRecord();
  press({Enter});
  const int onLine1 = keysSoFar();
  press({Tab});
  type(std::string(60, 'x'));
  const int tooLong = keysSoFar();
  press({Tab});
  type("7");
  press({Enter});
  const int refused = keysSoFar();
  press({Up});
  const int movedOn = keysSoFar();
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(onLine1);
  EXPECT_EQ(rows(22, 22), " Font 0 prints as font 1: Times Roman 12 pt.  No fit check: [F4] chooses a form\n") << last;
  EXPECT_EQ(rows(22, 22).find("Font 0:"), std::string::npos);
  last = shot(tooLong);
  EXPECT_EQ(rows(24, 24).substr(0, 34), " Too long: the text of L1 holds at") << last;
  last = shot(refused);
  EXPECT_EQ(rows(5, 5).substr(0, 8), " Nam 7  ") << last;
  EXPECT_EQ(rows(6, 6), " L3  7   none\n") << last;
  EXPECT_EQ(rows(24, 24), " No font number 7 in FONTS.DAT: type the number of a font, or pick one with [F3]\n");
  // Up does not leave a refused entry: what was typed stays, and so does the word why.
  last = shot(movedOn);
  EXPECT_EQ(rows(5, 5).substr(0, 8), " Nam 7  ") << last;
  EXPECT_EQ(rows(24, 24), " No font number 7 in FONTS.DAT: type the number of a font, or pick one with [F3]\n");
  EXPECT_EQ(cardNumber(1).NameFont, 1);
}

// The fit line measures in the settings' unit: inches where it names none, millimetres for "M";
// the printer's dots follow in brackets.
TEST_F(CardTexts, TheFitLineMeasuresInTheUnitOfTheSettings) {
  struct Case {
    const char* unit;
    const char* fits;
    const char* over;
  };
  const Case cases[] = {
      {"", " Body 1, upper card: 3.73 of 3.73 in (1120/1120 dots): fits\n",
       " Body 1, upper card: RUNS OVER 0.03 in each side (10 dots), page cuts\n"},
      {"M", " Body 1, upper card: 94.8 of 94.8 mm (1120/1120 dots): fits\n",
       " Body 1, upper card: RUNS OVER 0.8 mm each side (10 dots), page cuts\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("unit \"") + c.unit + "\"");
    SYSTEM.ClearRecord();
    SYS.Flag08 = c.unit;
    if (SYSTEM.RecordCount() == 0) {
      SYSTEM.AddRecord();
    } else {
      SYSTEM.GetByNumber(1);
      SYS.Flag08 = c.unit;
      SYSTEM.PutRecord();
    }
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    if (OBITDATA.RecordCount() == 0) addCard("Rosa Delgado");
    fitOnFolder();
    // A new key script for this run.
    scripted = 0;
    shots.clear();
    waits = 0;
    press({Enter});
    for (int i = 0; i < 17; ++i) press({Tab});
    type(std::string(56, 'x'));
    const int fits = keysSoFar();
    type("x");
    const int over = keysSoFar();
    press({Enter});
    runUntilKeysEnd(CARD_TEXTS);
    last = shot(fits);
    EXPECT_EQ(rows(22, 22), c.fits);
    last = shot(over);
    EXPECT_EQ(rows(22, 22), c.over);
  }
}

TEST_F(CardTexts, LiveFitLineFollowsEveryKeyAndTheListMarksARecordThatRunsOver) {
  addCard("Rosa Delgado");
  addCard("Zeno Abt");
  fitOnFolder();
  // To body line 1's text: 17 fields on. Centred on its card, it has the 1120 dots between its
  // anchor and the page's right edge twice, where the printer cuts text: 56 characters of 20
  // dots fit, 57 do not.
  press({Enter});
  for (int i = 0; i < 17; ++i) press({Tab});
  type(std::string(56, 'x'));
  const int fits = keysSoFar();
  type("x");
  const int over = keysSoFar();
  press({Enter, F2});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(fits);
  EXPECT_EQ(rows(22, 22), " Body 1, upper card: 3.73 of 3.73 in (1120/1120 dots): fits\n");
  last = shot(over);
  EXPECT_EQ(rows(22, 22), " Body 1, upper card: RUNS OVER 0.03 in each side (10 dots), page cuts\n");
  last = shot(keysSoFar());
  EXPECT_EQ(rows(4, 5),
            " ! Rosa Delgado                             xxxxxxxxxxxxxxxxxxxxxxxxxxx       1\n"
            "   Zeno Abt                                                                   2\n");
}

// A photo box set after the form was chosen for the fit check (on the Forms screen, or by
// another workstation) is judged once the card texts are opened again, without F4.
TEST_F(CardTexts, TheFitCheckTakesAPhotoBoxSetSinceTheFormWasChosen) {
  addCard("Rosa Delgado", "In Memory of");
  fitOnFolder();
  PictureBoxTable boxes;
  FormPictures p;
  PictureBox overCard;
  overCard.width = Decimal2::fromInt(4);
  overCard.height = Decimal2::fromInt(5);
  p.photo = overCard;
  boxes.set("Memorial Folder - Two Cards Per Sheet", p);
  std::string error;
  ASSERT_TRUE(savePictureBoxes(boxes, error)) << error;
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(rows(4, 4), " ! Rosa Delgado                             In Memory of                      1\n");
}

TEST_F(CardTexts, TheFitLineSaysWhenItsFontsWidthsAreOnlyAnEstimate) {
  // Font 1 asks the printer for CG Times, whose widths no font file here has.
  FONTS.GetByNumber(1);
  const std::string select = "\x1B(10U\x1B(s1p12v0s0b4101T";
  for (std::size_t i = 1; i <= 25; ++i) FON.Select[i] = i <= select.size() ? static_cast<std::uint8_t>(select[i - 1]) : 32;
  FONTS.PutRecord();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  addCard("Rosa Delgado");
  fitOnFolder();
  press({Enter});
  for (int i = 0; i < 17; ++i) press({Tab});
  type("xxxx");
  const int typed = keysSoFar();
  press({Enter, F2});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(typed);
  EXPECT_EQ(rows(22, 22), " Body 1, upper card: 0.27 of 3.73 in (80/1120 dots): fits (estimated widths)\n");
}

TEST_F(CardTexts, NewRecordTypedWithKeysOnlyIsSavedAsOneNewRecord) {
  addCard("Abel");
  press({Ins, Tab, Tab, Tab});
  type("Carl Dahl");
  press({Enter, F2});
  runUntilKeysEnd(CARD_TEXTS);
  ASSERT_EQ(OBITDATA.RecordCount(), 2);
  const ObiRecord saved = cardNumber(2);
  EXPECT_EQ(saved.Name, "Carl Dahl");
  EXPECT_EQ(saved.NameFont, 1);
  // Back on the list, the bar on the new record.
  EXPECT_EQ(rows(5, 5), "   Carl Dahl                                                                  2\n");
  EXPECT_EQ(barRow(), 5);
}

// F9 goes to a line by the label the screen shows it with, or the name the fit line gives it,
// on either page, and lands in the line's text; F8 empties the field the cursor is in for typing afresh.
struct GoToCase {
  const char* name;
  const char* typed;
  const char* field;   // the field the typed "X" lands in
  std::size_t element;
  const char* after;   // its text afterwards
};

class GoToLine : public CardTexts, public ::testing::WithParamInterface<GoToCase> {};

TEST_P(GoToLine, LandsInTheLinesText) {
  const GoToCase& c = GetParam();
  addCard("Abel", "In Memory of");
  press({Enter, key::F9});
  type(c.typed);
  press({Enter});
  type("X");
  press({Enter, F2});
  runUntilKeysEnd(CARD_TEXTS);
  const ObiRecord saved = cardNumber(1);
  EXPECT_EQ(std::string(entry::fieldText(kObiLayout, &saved, c.field, c.element)).substr(0, std::string_view(c.after).size()),
            c.after);
}

INSTANTIATE_TEST_SUITE_P(Labels, GoToLine,
                         ::testing::Values(GoToCase{"BodyLineOnThePageAfter", "b12", "Body", 12, "X"},
                                           GoToCase{"NumberAloneIsTheTopLine", "5", "Line5", 1, "X"},
                                           GoToCase{"FirstLettersOfTheName", "n", "Name", 1, "AbelX"},
                                           GoToCase{"FootLine", "L21", "Body", 21, "X"},
                                           // As the fit line names the lines: "Body 21", "Line 3".
                                           GoToCase{"FootLineAsABodyLine", "B21", "Body", 21, "X"},
                                           GoToCase{"FootLineAsTheFitLineNamesIt", "Body 21", "Body", 21, "X"},
                                           GoToCase{"TopLineAsTheFitLineNamesIt", "line 3", "Line3", 1, "X"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CardTexts, GoToAnUnknownLineSaysSoAndStaysInTheField) {
  addCard("Abel", "In Memory of");
  press({Enter, Tab, key::F9});
  type("q7");
  press({Enter});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(rows(24, 24), " No line \"q7\" on this screen: type a label as it shows, such as L1\n") << last;
  EXPECT_EQ(rows(1, 1), " CARD TEXTS\n");
}

TEST_F(CardTexts, F8EmptiesTheTextForTypingAfreshAndEscStillAsks) {
  addCard("Abel", "In Memory of");
  press({Enter, Tab, key::F8});
  const int cleared = keysSoFar();
  type("Beloved");
  press({Enter, F2});
  press({Enter, Tab, key::F8, Escape});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_NE(last.find("UNSAVED CHANGES"), std::string::npos) << last;
  last = shot(cleared);
  EXPECT_EQ(rows(24, 24), " Cleared the text of L1: type its new text\n") << last;
  EXPECT_EQ(cardNumber(1).Line1, "Beloved");
}

// A new record starts with the fonts of the last record saved; a body line given its first text
// takes the font of the body line above it, unless the operator set its font.
TEST_F(CardTexts, NewLinesTakeTheFontTheirKindOfLineLastUsed) {
  addCard("Abel", "In Memory of", "Beloved father");
  // A foot line in a font of its own: the body of a new record does not take it.
  OBITDATA.GetByNumber(1);
  OBI.Body[21] = "Rest in peace";
  OBI.BodyFont[21] = 1;
  OBITDATA.PutRecord();
  // Abel's name and body in font 3, and B2 given text: it follows B1.
  press({Enter, Tab, Tab});
  type("3");
  press({Enter, key::F9});
  type("b1");
  press({Enter, key::ShiftTab});
  type("3");
  press({Enter, Enter, Enter});
  type("and grandfather");
  press({Enter, F2});
  // A new record: its name and body fonts are 3.
  press({Ins, Tab, Tab, Tab});
  type("Carl Dahl");
  press({Enter, F2});
  // In Carl's record the operator sets B2's font to 1 before typing its text: it stays 1.
  press({Enter, key::F9});
  type("b2");
  press({Enter, key::ShiftTab});
  type("1");
  press({Enter});
  type("x");
  press({Enter, F2});
  runUntilKeysEnd(CARD_TEXTS);
  const ObiRecord abel = cardNumber(1);
  EXPECT_EQ(abel.NameFont, 3);
  EXPECT_EQ(abel.BodyFont[1], 3);
  EXPECT_EQ(abel.Body[2], "and grandfather");
  EXPECT_EQ(abel.BodyFont[2], 3);
  const ObiRecord carl = cardNumber(2);
  EXPECT_EQ(carl.Name, "Carl Dahl");
  EXPECT_EQ(carl.NameFont, 3);
  EXPECT_EQ(carl.BodyFont[1], 3);
  EXPECT_EQ(carl.BodyFont[20], 3);
  EXPECT_EQ(carl.BodyFont[21], 1);  // the foot line keeps the foot's font
  EXPECT_EQ(carl.Body[2], "x");
  EXPECT_EQ(carl.BodyFont[2], 1);
}

// F5 on the list opens the print run set-up with the person under the bar chosen; leaving it
// comes back to the list with the bar where it was.
TEST_F(CardTexts, F5PrintsThePersonUnderTheBar) {
  addCard("Abel");
  addCard("Rosa Delgado", "In Memory of");
  press({Down, key::F5});
  const int opened = keysSoFar();
  press({Escape, Escape});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(rows(1, 1), " CARD TEXTS\n") << last;
  EXPECT_EQ(barRow(), 5) << last;
  last = shot(opened);
  EXPECT_EQ(rows(1, 1).rfind(" PRINT RUN SET-UP", 0), 0u) << last;
  EXPECT_NE(rows(7, 7).find("Name  Rosa Delgado"), std::string::npos) << last;
  EXPECT_EQ(std::string(GLO.Name.trimmed()), "Rosa Delgado");
}

TEST_F(CardTexts, CopyOfARecordWithANewNameLeavesTheOriginalAsItWas) {
  const std::int32_t n = addCard("Abel", "In Memory of", "Last week's folder");
  press({F2, Tab, Tab, Tab});
  press({key::Backspace, key::Backspace, key::Backspace, key::Backspace});
  type("Bernt Olsen");
  press({Enter, F2});
  runUntilKeysEnd(CARD_TEXTS);
  ASSERT_EQ(OBITDATA.RecordCount(), 2);
  EXPECT_EQ(cardNumber(n).Name, "Abel");
  const ObiRecord copy = cardNumber(2);
  EXPECT_EQ(copy.Name, "Bernt Olsen");
  EXPECT_EQ(copy.Line1, "In Memory of");
  EXPECT_EQ(copy.Body[1], "Last week's folder");
}

// A person may have several records of one name, and a run prints them all: a copy saved as it
// is becomes a second record only once the operator agreed to it. The question opens on "Go on
// editing", so an Enter typed ahead saves nothing.
TEST_F(CardTexts, CopySavedUnderTheSameNameAsksFirstThenIsASecondRecord) {
  addCard("Abel", "In Memory of");
  press({F2, F2});
  const int asked = keysSoFar();
  press({Enter});
  const int declined = keysSoFar();
  press({F2, Up, Enter});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(asked);
  EXPECT_NE(last.find("Record 1 already has the name \"Abel\"."), std::string::npos) << last;
  EXPECT_NE(last.find("Saved, both records print together on every run of that name."), std::string::npos) << last;
  EXPECT_NE(last.find("SAME NAME"), std::string::npos) << last;
  last = shot(declined);
  EXPECT_EQ(last.find("SAME NAME"), std::string::npos) << "back on the edit screen: " << last;
  EXPECT_EQ(rows(1, 1), " CARD TEXTS\n");
  ASSERT_EQ(OBITDATA.RecordCount(), 2);
  EXPECT_EQ(cardNumber(2).Name, "Abel");
  EXPECT_EQ(cardNumber(2).Line1, "In Memory of");
}

// The search words and a deletion's question are asked over the list they belong to, and what
// a deletion leaves to say stays on the list's message row.
TEST_F(CardTexts, SearchAndDeleteAskOverTheList) {
  addCard("Abel", "In Memory of");
  addCard("Brandt");
  OtherProgram<ObiRecord> other(kObiLayout);
  press({key::F3});
  const int searching = keysSoFar();
  press({Escape, Del});
  const int deleting = keysSoFar();
  // Another program deletes the record while the question is open.
  atWaitNumber = 4;
  atWait = [&] {
    other.file().GetByNumber(1);
    other.file().DeleteRecord();
  };
  press({Down, Enter});
  const int deleted = keysSoFar();
  runUntilKeysEnd(CARD_TEXTS);
  for (const int at : {searching, deleting}) {
    last = shot(at);
    EXPECT_EQ(rows(1, 1), " CARD TEXTS\n") << last;
    EXPECT_EQ(rows(4, 4), "   Abel                                     In Memory of                      1\n") << last;
  }
  EXPECT_NE(shot(searching).find("SEARCH"), std::string::npos);
  EXPECT_NE(shot(deleting).find("Delete the card texts of \"Abel\" (record 1)?"), std::string::npos);
  last = shot(deleted);
  EXPECT_EQ(rows(24, 24), " Another program had deleted it already\n") << last;
  EXPECT_EQ(rows(4, 4), "   Brandt                                                                     2\n") << last;
}

TEST_F(CardTexts, DeleteAsksWithTheRecordsNameAndDeletesOnlyOnYes) {
  addCard("Abel");
  addCard("Brandt");
  press({Down, Del});
  const int asked = keysSoFar();
  press({Enter});  // "No, keep it"
  const int kept = keysSoFar();
  press({Del, Down, Enter});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_NE(shot(asked).find("Delete the card texts of \"Brandt\" (record 2)?"), std::string::npos) << shot(asked);
  EXPECT_NE(shot(kept).find("Brandt"), std::string::npos);
  EXPECT_EQ(OBITDATA.RecordCount(), 1);
  EXPECT_EQ(cardNumber(1).Name, "Abel");
}

TEST_F(CardTexts, EscWithChangesAsksAndDiscardLeavesTheFileAsItWas) {
  addCard("Abel", "In Memory of");
  press({Enter, Tab});
  type("Changed");
  press({Escape});
  const int asked = keysSoFar();
  press({Down, Enter});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(asked);
  EXPECT_NE(last.find("The changes to the card texts of \"Abel\" are not saved."), std::string::npos) << last;
  EXPECT_NE(last.find("Discard the changes"), std::string::npos);
  last = shot(keysSoFar());
  EXPECT_EQ(cardNumber(1).Line1, "In Memory of");
  EXPECT_EQ(rows(1, 1), " CARD TEXTS\n");
}

// The question about unsaved changes names the record as it is stored, not by a new name
// typed into it, and a record never saved as the new record.
TEST_F(CardTexts, UnsavedChangesNameTheRecordAsStored) {
  addCard("Abel", "In Memory of");
  press({Enter, Tab, Tab, Tab});
  type("Zeno");
  press({Enter, Escape});
  const int renamed = keysSoFar();
  press({Down, Enter, Ins, Tab, Tab, Tab});
  type("Carl");
  press({Enter, Escape});
  const int fresh = keysSoFar();
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_NE(shot(renamed).find("The changes to the card texts of \"Abel\" are not saved."), std::string::npos)
      << shot(renamed);
  EXPECT_NE(shot(fresh).find("The changes to the new record are not saved."), std::string::npos) << shot(fresh);
}

TEST_F(CardTexts, SaveAfterAnotherProgramChangedTheRecordIsRefusedWithWhatChanged) {
  addCard("Abel", "In Memory of");
  OtherProgram<ObiRecord> other(kObiLayout);
  // While the operator types, another program changes line 7 of the same record.
  atWaitNumber = 3;
  atWait = [&] {
    other.file().GetByNumber(1);
    other.rec.Line7 = "Their change";
    other.file().PutRecord();
  };
  press({Enter, Tab});
  type(" Mine");
  press({Enter, F2});
  const int refused = keysSoFar();
  press({key::Home, Down, Enter});  // reload: the question opens on "Go on editing"
  runUntilKeysEnd(CARD_TEXTS);
  const ObiRecord stored = cardNumber(1);
  last = shot(refused);
  EXPECT_NE(last.find("Another program changed the card texts of \"Abel\" since you opened it:"), std::string::npos) << last;
  // The field as the screen names it, not the record's column.
  EXPECT_NE(last.find("  the text of L7."), std::string::npos) << last;
  EXPECT_EQ(stored.Line1, "In Memory of");
  EXPECT_EQ(stored.Line7, "Their change");
  // Reload: the screen shows the record as the other program left it.
  last = shot(keysSoFar());
  EXPECT_EQ(rows(4, 4), " L1  1   Times In Memory of\n");
  EXPECT_EQ(rows(10, 10), " L7  0   Times Their change\n");
}

// No key loses what was typed: whichever key leaves the field, the text typed is in the record
// the next save writes. A line is entered with the cursor at its end, so typing adds to it.
struct LeaveCase {
  const char* name;
  friend void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }
  int key;
};

class TypedText : public CardTexts, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(TypedText, IsKeptWhicheverKeyLeavesTheField) {
  addCard("Abel", "In Memory of");
  press({Enter, Tab});  // the text of L1
  type(" Mine");
  press({GetParam().key, F2});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(cardNumber(1).Line1, "In Memory of Mine") << last;
  EXPECT_EQ(OBITDATA.RecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(CardTexts, TypedText,
                         ::testing::Values(LeaveCase{"Up", Up}, LeaveCase{"ShiftTab", key::ShiftTab}, LeaveCase{"Tab", Tab},
                                           LeaveCase{"Enter", Enter}, LeaveCase{"Down", Down}, LeaveCase{"PgDn", PgDn},
                                           LeaveCase{"PgUp", key::PgUp}),
                         [](const ::testing::TestParamInfo<LeaveCase>& p) { return std::string(p.param.name); });

// Esc asks whenever the screen holds anything the stored record does not, and only then.
struct EscCase {
  const char* name;
  friend void PrintTo(const EscCase& c, std::ostream* os) { *os << c.name; }
  std::vector<int> keys;  // after the record is opened, before Esc
  bool asks;
};

class EscOnTheEditScreen : public CardTexts, public ::testing::WithParamInterface<EscCase> {};

TEST_P(EscOnTheEditScreen, AsksWhenAnythingDiffersFromTheStoredRecord) {
  addCard("Abel", "In Memory of");
  press({Enter});
  for (const int k : GetParam().keys) press({k});
  press({Escape});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(last.find("UNSAVED CHANGES") != std::string::npos, GetParam().asks) << last;
  EXPECT_EQ(cardNumber(1).Line1, "In Memory of");
  EXPECT_EQ(cardNumber(1).Line1Font, 1);
}

INSTANTIATE_TEST_SUITE_P(
    CardTexts, EscOnTheEditScreen,
    ::testing::Values(EscCase{"TypedThenUp", {Tab, ' ', 'x', Up}, true},
                      EscCase{"TypedThenShiftTab", {Tab, ' ', 'x', key::ShiftTab}, true},
                      EscCase{"TypedInTheFieldLeft", {Tab, ' ', 'x'}, true},
                      EscCase{"AFontTheFieldRefuses", {'9'}, true},
                      EscCase{"AnEmptiedFont", {key::Backspace}, true},
                      EscCase{"MovedOnly", {Tab, Tab, Up, key::ShiftTab}, false},
                      EscCase{"TypedAndTakenBack", {Tab, 'x', key::Backspace, Tab}, false}),
    [](const ::testing::TestParamInfo<EscCase>& p) { return std::string(p.param.name); });

TEST_F(CardTexts, AnEmptiedFontIsRefusedAndNeverStoredAsZero) {
  addCard("Abel", "In Memory of");
  press({Enter, key::Backspace, Enter});
  const int refused = keysSoFar();
  press({F2});
  const int saveRefused = keysSoFar();
  type("3");
  press({Enter, F2});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(refused);
  EXPECT_EQ(rows(24, 24), " The font of L1 is empty: type a font number, or pick one with [F3]\n") << last;
  EXPECT_EQ(rows(1, 1), " CARD TEXTS\n");
  last = shot(saveRefused);
  EXPECT_EQ(rows(24, 24), " The font of L1 is empty: type a font number, or pick one with [F3]\n") << last;
  EXPECT_EQ(cardNumber(1).Line1Font, 3);
}

// The question after another program's change opens on "Go on editing": an Enter typed ahead
// neither reloads (dropping the operator's text) nor saves over. Its sentences wrap inside the
// window, and the fields are named as the screen names them.
TEST_F(CardTexts, NotSavedQuestionWrapsNamesTheScreensFieldsAndOpensOnGoOnEditing) {
  const std::string name = "Maximilian Alexander von Hohenzollern-Sigmaringen";
  addCard(name, "In Memory of");
  OtherProgram<ObiRecord> other(kObiLayout);
  atWaitNumber = 3;
  atWait = [&] {
    other.file().GetByNumber(1);
    other.rec.Line5 = "Their change";
    other.rec.BodyFont[3] = 3;
    other.file().PutRecord();
  };
  press({Enter, Tab});
  type(" Mine");
  press({Enter, F2});
  const int asked = keysSoFar();
  press({Enter});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(asked);
  EXPECT_NE(last.find("║ Another program changed the card texts of \"Maximilian Alexander von      ║"), std::string::npos) << last;
  EXPECT_NE(last.find("║ Hohenzollern-Sigmaringen\" since you opened it:                           ║"), std::string::npos) << last;
  EXPECT_NE(last.find("the text of L5 and the font of B3."), std::string::npos) << last;
  // Go on editing: the screen as the operator left it, nothing written.
  last = shot(keysSoFar());
  EXPECT_EQ(last.find("NOT SAVED"), std::string::npos) << last;
  EXPECT_EQ(rows(4, 4), " L1  1   Times In Memory of Mine\n") << last;
  EXPECT_EQ(cardNumber(1).Line1, "In Memory of");
  EXPECT_EQ(cardNumber(1).Line5, "Their change");
}

TEST_F(CardTexts, SaveOverWritesTheOperatorsRecordAfterTheRefusal) {
  addCard("Abel", "In Memory of");
  OtherProgram<ObiRecord> other(kObiLayout);
  atWaitNumber = 3;
  atWait = [&] {
    other.file().GetByNumber(1);
    other.rec.Line7 = "Their change";
    other.file().PutRecord();
  };
  press({Enter, Tab});
  type(" Mine");
  press({Enter, F2, Up, Enter});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(cardNumber(1).Line1, "In Memory of Mine");
  EXPECT_EQ(cardNumber(1).Line7, "");
}

// Changes of different fields are both kept with one choice; where both changed a field, the
// operator picks whose value stays, field by field, the two values shown one above the other.
struct MergeCase {
  const char* name;
  const char* theirLine1;    // the other program's Line1 (nullptr: it leaves it)
  std::vector<int> answers;  // after the refusal
  const char* line1;         // what is stored then
};

class CardTextsMerge : public CardTexts, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(CardTextsMerge, OnlyFieldsBothChangedNeedAChoice) {
  const MergeCase& c = GetParam();
  addCard("Abel", "In Memory of");
  OtherProgram<ObiRecord> other(kObiLayout);
  atWaitNumber = 3;
  atWait = [&] {
    other.file().GetByNumber(1);
    other.rec.Line7 = "Their change";
    if (c.theirLine1) other.rec.Line1 = c.theirLine1;
    other.file().PutRecord();
  };
  press({Enter, Tab});
  type(" Mine");
  press({Enter, F2});
  const int refused = keysSoFar();
  for (int k : c.answers) press({k});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(refused);
  EXPECT_NE(last.find(c.theirLine1 ? "Keep both, choosing where you both changed" : "Keep both changes"),
            std::string::npos) << last;
  if (c.theirLine1) {
    last = shot(refused + 2);  // after Home and Enter: the field both changed
    EXPECT_NE(last.find("Yours:  \"In Memory of Mine\""), std::string::npos) << last;
    EXPECT_NE(last.find("Theirs: \"Theirs\""), std::string::npos) << last;
  }
  const ObiRecord stored = cardNumber(1);
  EXPECT_EQ(stored.Line1, c.line1);
  EXPECT_EQ(stored.Line7, "Their change");
}

INSTANTIATE_TEST_SUITE_P(
    SaveMeetsAnotherChange, CardTextsMerge,
    // The question opens on "Go on editing"; Home reaches "Keep both".
    ::testing::Values(MergeCase{"DifferentFields", nullptr, {key::Home, Enter}, "In Memory of Mine"},
                      MergeCase{"BothChangedLine1TheirsKept", "Theirs", {key::Home, Enter, Down, Enter}, "Theirs"},
                      MergeCase{"BothChangedLine1MineKept", "Theirs", {key::Home, Enter, Enter}, "In Memory of Mine"}),
    [](const ::testing::TestParamInfo<MergeCase>& p) { return std::string(p.param.name); });

TEST_F(CardTexts, FieldsRefuseWhatTheRecordCannotHoldWithAMessage) {
  addCard("Abel");
  // A character outside code page 437, typed in UTF-8, is named and not stored.
  press({Enter, key::NotInCodePage + 0x20AC});
  const int foreign = keysSoFar();
  // A font number with no font.
  type("7");
  press({Enter});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(foreign);
  EXPECT_EQ(rows(24, 24), " The euro sign cannot be printed by the card fonts\n");
  last = shot(keysSoFar());
  EXPECT_EQ(rows(24, 24), " No font number 7 in FONTS.DAT: type the number of a font, or pick one with [F3]\n");
  EXPECT_EQ(rows(4, 4).substr(0, 8), " L1  7  ");
  EXPECT_EQ(attrAt(4, 6), 0x70);  // still typing in the font field
  EXPECT_EQ(screen.beeps(), 2);
  EXPECT_EQ(cardNumber(1).Line1Font, 1);
}

// Text pasted from a word processor: typographic characters arrive as their printable forms,
// said once on row 24; a character with no printable form is refused by name, and that message
// outlasts the rest of the paste until a key is typed by hand.
TEST_F(CardTexts, PastedTextArrivesPrintableAndARefusalOutlastsThePaste) {
  addCard("Abel");
  const int q = key::NotInCodePage;
  press({Enter, Tab, key::PasteBegin, 'O', q + 0x2019, 'N', ' ', q + 0x201C, 'J', q + 0x201D, q + 0x2026});
  const int changed = keysSoFar();
  press({q + 0x20AC, 'x', q + 0x2013, 'y', key::PasteEnd});
  const int refused = keysSoFar();
  press({'z'});
  const int typed = keysSoFar();
  press({F2});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(changed);
  EXPECT_EQ(rows(24, 24), " Changed for printing: the right single quotation mark to ', and 3 more\n");
  last = shot(refused);
  EXPECT_EQ(rows(24, 24), " The euro sign cannot be printed by the card fonts\n");
  last = shot(typed);
  EXPECT_EQ(rows(24, 24), "\n");
  EXPECT_EQ(cardNumber(1).Line1, "O'N \"J\"...x-yz");
}

// A long name is shortened in the list of versions and in the message of a restore, never the
// time or the record number.
TEST_F(CardTexts, ALongNameInTheRecentlyChangedListKeepsTheTimeAndNumberWhole) {
  addCard("Maximiliana Bartholomew-Vandenberghe Jr", "In Memory of");
  press({Del, Down, Enter, key::F7});
  const int listed = keysSoFar();
  press({Enter, Enter});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_NE(rows(24, 24).find(") as it was before "), std::string::npos) << last;
  EXPECT_LE(rows(24, 24).size(), 80u);
  const std::string row24 = rows(24, 24);
  // The time is whole: dd.mm.yyyy hh:mm.
  EXPECT_EQ(row24.substr(row24.find("as it was before ") + 17).size(), std::string("01.01.2027 15:40\n").size()) << row24;
  last = shot(listed);
  EXPECT_NE(rows(1, 25).find(" deleted the card texts of \"Maximiliana"), std::string::npos) << last;
  EXPECT_NE(rows(1, 25).find("... (1)"), std::string::npos) << last;
}

// A card deleted and another changed come back from "Recently deleted and changed": Enter shows
// the version, Enter again puts it back.
TEST_F(CardTexts, ADeletedOrChangedCardComesBackFromTheRecentlyChangedList) {
  addCard("Abel", "In Memory of");
  addCard("Brandt", "Grace");
  press({Del, Down, Enter});  // delete Abel, after the question
  const int deleted = keysSoFar();
  press({key::F7});
  const int listed = keysSoFar();
  press({Enter});
  const int shown = keysSoFar();
  press({Enter});
  runUntilKeysEnd(CARD_TEXTS);
  last = shot(deleted);
  EXPECT_EQ(rows(4, 4).substr(0, 10), "   Brandt ");
  last = shot(listed);
  EXPECT_NE(rows(1, 25).find(" deleted the card texts of \"Abel\" (1)"), std::string::npos) << last;
  last = shot(shown);
  EXPECT_NE(rows(1, 25).find("Deleted "), std::string::npos) << last;
  EXPECT_NE(rows(1, 25).find("Line1: In Memory of"), std::string::npos) << last;
  last = shot(keysSoFar());
  EXPECT_EQ(rows(24, 24).substr(0, 63), " Restored the card texts of \"Abel\" (record 3) as it was before ") << last;
  const ObiRecord back = cardNumber(3);
  EXPECT_EQ(back.Name, "Abel");
  EXPECT_EQ(back.Line1, "In Memory of");
}

TEST_F(CardTexts, RecordTextsHoldingTerminalEscapesAreShownAsGlyphs) {
  addCard("Abel", "\x1B[2J\x1B]0;x\x07");
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(rows(4, 4), "   Abel                                     \xE2\x86\x90[2J\xE2\x86\x90]0;x\xE2\x80\xA2                        1\n");
}

}  // namespace
}  // namespace talvorin::testing
