// The record pickers on a headless screen over real record files: where a list opens, paging
// and scrolling, picking, closing without a pick, empty files, records changed by another
// program while the list is shown, and the windows as drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "records/store_factory.hpp"
#include "setup/pickers.hpp"
#include "support/forwarding_store.hpp"
#include "setup_fixture.hpp"

namespace talvorin::testing {
namespace {

// GET_VERSE: window at screen (5, 39); list rows 4..8 of the window = screen rows 8..12, codes
// from screen column 40. GET_NAME: window at (4, 48); list rows = screen rows 7..20, column 49.
constexpr int kVerseTop = 8, kVerseCol = 40, kVerseRows = 5;
constexpr int kNameTop = 7, kNameCol = 49, kNameRows = 14;
constexpr Attr kBar = 0x70;

// The list rows of a picker, each trimmed, joined by "|" (blank rows stay visible as "||").
std::string listRows(const CellGrid& g, int top, int col, int rows, int width) {
  std::string out;
  for (int r = 0; r < rows; ++r) {
    if (r > 0) out += "|";
    out += trimmedRight(textOf(g, top + r, col, width));
  }
  return out;
}

// The text under the highlight bar, or "-" when no row is highlighted.
std::string barText(const CellGrid& g, int top, int col, int rows, int width) {
  for (int r = 0; r < rows; ++r) {
    if (attrOf(g, top + r, col) == kBar) return trimmedRight(textOf(g, top + r, col, width));
  }
  return "-";
}

std::string code(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "C%02d", i);
  return buf;
}

struct PageCase {
  const char* name;
  friend void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }
  int records;           // verses C01..Cnn
  const char* openOn;    // key value the caller reads before the call ("" = cleared record)
  std::vector<int> keys; // pressed once the list is shown
  const char* rows;      // list rows shown before the final Enter
  const char* bar;       // code under the bar, which Enter then picks
};

class VersePaging : public SetupFixture, public ::testing::WithParamInterface<PageCase> {};

TEST_P(VersePaging, ShowsThePageAndPicksTheRecordUnderTheBar) {
  const PageCase& c = GetParam();
  for (int i = 1; i <= c.records; ++i) addVerse(code(i), "P", "  Line of " + code(i));
  VERSES.ClearRecord();
  MCD.Code = c.openOn;
  if (*c.openOn != 0) VERSES.GetByKey();
  recordWhileWaiting();
  for (int k : c.keys) thenPress(k);
  thenPress(key::Enter);
  GLO.Action = 4;

  GET_VERSE();

  ASSERT_FALSE(shots.empty());
  const CellGrid& before = shots.back();
  EXPECT_EQ(listRows(before, kVerseTop, kVerseCol, kVerseRows, 8), c.rows);
  EXPECT_EQ(barText(before, kVerseTop, kVerseCol, kVerseRows, 8), c.bar);
  EXPECT_EQ(GLO.Action, 0);
  EXPECT_EQ(MCD.Code, c.bar);
  EXPECT_EQ(MCD.Line[2], std::string("  Line of ") + c.bar) << "the whole record is read back";
  EXPECT_EQ(screen.keysLeft(), 0u);
}

const std::vector<int> kFiveDowns{key::Down, key::Down, key::Down, key::Down, key::Down};

INSTANTIATE_TEST_SUITE_P(
    Pickers, VersePaging,
    ::testing::Values(
        PageCase{"OpensOnTheFirstRecord", 12, "C01", {}, "C01|C02|C03|C04|C05", "C01"},
        PageCase{"OpensAmongTheLastRowsAsTheLastPage", 12, "C10", {}, "C08|C09|C10|C11|C12", "C10"},
        PageCase{"MissingKeyOpensAtTheNextGreater", 12, "C055", {}, "C06|C07|C08|C09|C10", "C06"},
        PageCase{"KeyBeyondTheLastOpensOnTheLastPage", 12, "D", {}, "C08|C09|C10|C11|C12", "C08"},
        PageCase{"ClearedRecordOpensAtTheStart", 12, "", {}, "C01|C02|C03|C04|C05", "C01"},
        PageCase{"PgDnShowsTheNextPage", 12, "C01", {key::PgDn}, "C06|C07|C08|C09|C10", "C06"},
        PageCase{"PgDnPastTheEndShowsTheLastRecords", 12, "C01", {key::PgDn, key::PgDn},
                 "C08|C09|C10|C11|C12", "C08"},
        PageCase{"PgDnOnTheLastPageChangesNothing", 12, "C12", {key::PgDn}, "C08|C09|C10|C11|C12", "C12"},
        PageCase{"PgUpShowsThePreviousPage", 12, "C10", {key::PgUp}, "C03|C04|C05|C06|C07", "C05"},
        PageCase{"PgUpOnTheFirstPageChangesNothing", 12, "C01", {key::Down, key::Down, key::PgUp},
                 "C01|C02|C03|C04|C05", "C03"},
        PageCase{"CtrlPgDnPutsTheBarOnTheLastRecord", 12, "C01", {key::CtrlPgDn}, "C08|C09|C10|C11|C12", "C12"},
        PageCase{"CtrlPgUpPutsTheBarOnTheFirstRecord", 12, "C12", {key::CtrlPgUp}, "C01|C02|C03|C04|C05", "C01"},
        PageCase{"DownOnTheBottomRowScrollsOneRecord", 12, "C01", kFiveDowns, "C02|C03|C04|C05|C06", "C06"},
        PageCase{"UpOnTheTopRowScrollsOneRecord", 12, "C06", {key::Up}, "C05|C06|C07|C08|C09", "C05"},
        PageCase{"DownOnTheLastRecordChangesNothing", 12, "C12", {key::Down}, "C08|C09|C10|C11|C12", "C12"},
        PageCase{"UpOnTheFirstRecordChangesNothing", 12, "C01", {key::Up}, "C01|C02|C03|C04|C05", "C01"},
        PageCase{"ScrolledThenPagedBack", 12, "C01", {key::PgDn, key::Up, key::PgUp},
                 "C01|C02|C03|C04|C05", "C01"},
        PageCase{"ShortFileLastPageLeavesRowsBlank", 3, "C01", {key::CtrlPgDn}, "C01|C02|C03||", "C03"},
        PageCase{"OneRecord", 1, "", {key::PgDn, key::CtrlPgUp}, "C01||||", "C01"}),
    [](const ::testing::TestParamInfo<PageCase>& p) { return std::string(p.param.name); });

class PickerClosing : public SetupFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PickerClosing, WithoutAPickLeavesTheRequestAndABlankRecord) {
  for (int i = 1; i <= 8; ++i) addVerse(code(i));
  VERSES.ClearRecord();
  MCD.Code = "C04";
  VERSES.GetByKey();
  screen.press({key::PgDn, GetParam()});
  GLO.Action = 4;

  GET_VERSE();

  EXPECT_EQ(GLO.Action, 4);
  EXPECT_TRUE(MCD.Code.blank()) << "the page draw clears the record";
  EXPECT_EQ(KeyCode(), GetParam()) << "the caller sees the key that closed the list";
  EXPECT_EQ(screen.keysLeft(), 0u);
  EXPECT_EQ(textOf(DisplayCells(), 5, 39, 39), std::string(39, ' ')) << "the window is gone";
}

INSTANTIATE_TEST_SUITE_P(Pickers, PickerClosing, ::testing::Values(key::Escape, key::CtrlEsc),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == key::Escape ? std::string("Esc") : std::string("CtrlEsc");
                         });

TEST_F(SetupFixture, OtherKeysOnTheListDoNotClose) {
  for (int i = 1; i <= 8; ++i) addVerse(code(i));
  VERSES.ClearRecord();
  screen.press({key::Ins, key::Del, key::CtrlEnter, 'x', key::F5, key::Down, key::Enter});
  GLO.Action = 4;
  GET_VERSE();
  EXPECT_EQ(GLO.Action, 0);
  EXPECT_EQ(MCD.Code, "C02");
}

TEST_F(SetupFixture, EmptyFileClosesOnTheFirstKeyWithoutAPick) {
  recordWhileWaiting();
  screen.press('x');
  GLO.Action = 4;
  GET_NAME();
  EXPECT_EQ(GLO.Action, 4);
  EXPECT_EQ(screen.keysLeft(), 0u);
  EXPECT_EQ(screen.beeps(), 0) << "no message, no beep";
  ASSERT_FALSE(shots.empty());
  EXPECT_EQ(listRows(shots[0], kNameTop, kNameCol, kNameRows, 25), std::string(13, '|'));
}

TEST_F(SetupFixture, RecordsAddedToAnEmptyListAppearOnTheNextKey) {
  ObiRecord otherBuf;  // another program writing the file
  RecordFile other(kObiLayout, &otherBuf);
  other.OpenShared();
  recordWhileWaiting([&] {
    if (shots.size() == 1) {
      otherBuf.Name = "NEWCOMER";
      other.AddRecord();
    }
  });
  thenPress(key::PgDn);  // builds the first page instead of closing
  screen.press(key::Enter);
  GLO.Action = 4;
  GET_NAME();
  other.CloseFile();
  EXPECT_EQ(GLO.Action, 0);
  EXPECT_EQ(OBI.Name, "NEWCOMER");
}

// Equal keys read in record-number order, so paging over a run of one name neither repeats
// nor skips a record; the record delivered is the one under the bar.
struct SameNameCase {
  const char* name;
  friend void PrintTo(const SameNameCase& c, std::ostream* os) { *os << c.name; }
  std::vector<int> keys;
  std::int32_t picked;
};

std::vector<int> lastPageThenUps(int ups) {
  std::vector<int> keys{key::CtrlPgDn};
  keys.insert(keys.end(), static_cast<std::size_t>(ups), key::Up);
  return keys;
}

class SameNamePaging : public SetupFixture, public ::testing::WithParamInterface<SameNameCase> {};

TEST_P(SameNamePaging, PicksTheRecordUnderTheBar) {
  for (int i = 0; i < 20; ++i) addName("SMITH JOHN");
  OBITDATA.ClearRecord();
  for (int k : GetParam().keys) screen.press(k);
  screen.press(key::Enter);
  GLO.Action = 4;
  GET_NAME();
  EXPECT_EQ(GLO.Action, 0);
  EXPECT_EQ(OBITDATA.RecordNumber(), GetParam().picked);
}

INSTANTIATE_TEST_SUITE_P(
    Pickers, SameNamePaging,
    ::testing::Values(SameNameCase{"FirstPage", {}, 1},
                      SameNameCase{"PgDnShowsTheLastFourteen", {key::PgDn}, 7},
                      SameNameCase{"CtrlPgDn", {key::CtrlPgDn}, 20},
                      SameNameCase{"ScrollOneDown", std::vector<int>(14, key::Down), 15},
                      SameNameCase{"LastPageThenUpOnTheTopRow", lastPageThenUps(14), 6},
                      SameNameCase{"LastThenPgUp", {key::CtrlPgDn, key::PgUp}, 14}),
    [](const ::testing::TestParamInfo<SameNameCase>& p) { return std::string(p.param.name); });

// Another program changes the file while the list is shown.
std::string nameOf(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "N%02d", i);
  return buf;
}

// Names N<from>..N<to> as list rows.
std::string names(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += (i > from ? "|" : "") + nameOf(i);
  return out;
}

struct ChangeCase {
  const char* name;
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
  const char* openOn;   // "" = start of the file
  const char* target;   // name of the record the other program changes
  bool remove;          // delete it (else give it another name)
  std::vector<int> keys;
  std::string rows;     // list rows shown before Enter
  const char* picked;   // OBI.Name after Enter ("" = blank)
};

class ChangedWhileListed : public SetupFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedWhileListed, NeverPicksOrLosesTheWrongRecord) {
  const ChangeCase& c = GetParam();
  for (int i = 1; i <= 30; ++i) addName(nameOf(i));
  ObiRecord otherBuf;
  RecordFile other(kObiLayout, &otherBuf);
  other.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  recordWhileWaiting([&] {
    if (shots.size() != 1) return;
    otherBuf.Name = c.target;
    other.GetByKey();
    if (c.remove) {
      other.DeleteRecord();
    } else {
      otherBuf.Name = "ZZ MOVED";
      other.PutRecord();
    }
  });
  OBITDATA.ClearRecord();
  OBI.Name = c.openOn;
  if (*c.openOn != 0) OBITDATA.GetByKey();
  thenPress(key::Ins);  // the other program acts while the list waits for this key
  for (int k : c.keys) screen.press(k);
  thenPress(key::Enter);
  GLO.Action = 4;

  GET_NAME();
  other.CloseFile();

  EXPECT_EQ(listRows(shots.back(), kNameTop, kNameCol, kNameRows, 25), c.rows);
  EXPECT_EQ(GLO.Action, 0) << "Enter always reports a pick";
  EXPECT_EQ(OBI.Name, c.picked);
}

INSTANTIATE_TEST_SUITE_P(
    Pickers, ChangedWhileListed,
    ::testing::Values(
        ChangeCase{"DeletedRecordUnderTheBarComesBackBlank", "", "N01", true, {}, names(1, 14), ""},
        ChangeCase{"RenamedRecordUnderTheBarComesBackBlank", "", "N01", false, {}, names(1, 14), ""},
        ChangeCase{"LastRowDeletedThenPgDnLosesNothing", "", "N14", true, {key::PgDn}, names(15, 28), "N15"},
        ChangeCase{"FirstRowDeletedThenPgUpLosesNothing", "N15", "N15", true, {key::PgUp}, names(1, 14), "N01"},
        ChangeCase{"LastRowDeletedThenDownScrollsToTheNext", "", "N14", true, std::vector<int>(14, key::Down),
                   names(2, 15), "N15"}),
    [](const ::testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.name); });

// A list left waiting follows another program within a second (three runs of the idle task):
// a record added, renamed or deleted on the page shows, the bar stays on its record, and Enter
// picks what the bar shows; a record that went from under the bar stays as it was seen.
struct FollowCase {
  const char* name;
  friend void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }
  int count;  // names N01..Nnn
  const char* openOn;
  const char* target;  // the name the other program adds (after N02), renames or deletes
  enum { Add, Rename, Delete } change;
  std::string rows;  // list rows shown before Enter
  const char* picked;
};

class FollowedWhileListed : public SetupFixture, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowedWhileListed, ThePageFollowsAndEnterPicksWhatTheBarShows) {
  const FollowCase& c = GetParam();
  for (int i = 1; i <= c.count; ++i) addName(nameOf(i));
  ObiRecord otherBuf;
  RecordFile other(kObiLayout, &otherBuf);
  other.OpenShared();
  recordWhileWaiting([&] {
    if (shots.size() != 1) return;
    otherBuf.Name = c.target;
    if (c.change == FollowCase::Add) {
      other.AddRecord();
      return;
    }
    other.GetByKey();
    if (c.change == FollowCase::Delete) {
      other.DeleteRecord();
    } else {
      otherBuf.Name = "ZZ MOVED";
      other.PutRecord();
    }
  });
  OBITDATA.ClearRecord();
  OBI.Name = c.openOn;
  OBITDATA.GetByKey();
  thenPress(key::Ins);
  screen.pressAfterIdle(key::Enter, 4);
  GLO.Action = 4;
  GET_NAME();
  other.CloseFile();
  EXPECT_EQ(listRows(shots.back(), kNameTop, kNameCol, kNameRows, 25), c.rows);
  EXPECT_EQ(GLO.Action, 0);
  EXPECT_EQ(OBI.Name, c.picked);
}

INSTANTIATE_TEST_SUITE_P(
    Pickers, FollowedWhileListed,
    ::testing::Values(
        FollowCase{"AddedOnAPageThatFits", 5, "N03", "N02A", FollowCase::Add, "N01|N02|N02A|N03|N04|N05||||||||", "N03"},
        FollowCase{"DeletedBelowTheBar", 20, "N05", "N06", FollowCase::Delete, "N05|" + names(7, 19), "N05"},
        FollowCase{"DeletedAtTheEndFillsFromAbove", 20, "N10", "N20", FollowCase::Delete, names(6, 19), "N10"},
        // The row under the bar stays as the operator saw it: Enter there picks nothing.
        FollowCase{"RenamedUnderTheBarStaysAsSeenAndPicksNothing", 5, "N02", "N02", FollowCase::Rename,
                   "N01|N02|N03|N04|N05|ZZ MOVED||||||||", ""}),
    [](const ::testing::TestParamInfo<FollowCase>& p) { return std::string(p.param.name); });

// Paging over a file whose record numbers do not follow key order: every page is the slice of
// the key order that the keys lead to.
TEST_F(SetupFixture, PagesOfALargeFileFollowKeyOrder) {
  constexpr int kCount = 3000;
  std::vector<int> order(kCount);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<std::string> names;
  for (int i : order) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "P%05d", i);
    addName(buf);
    names.push_back(buf);
  }
  std::sort(names.begin(), names.end());
  auto page = [&](int first) {
    std::string out;
    for (int i = first; i < first + kNameRows; ++i) out += (i > first ? "|" : "") + names[static_cast<std::size_t>(i)];
    return out;
  };

  OBI.Name = "P01500";
  OBITDATA.GetByKey();
  recordWhileWaiting();
  for (int k : {key::PgDn, key::PgDn, key::PgUp, key::CtrlPgDn, key::PgUp, key::CtrlPgUp, key::Up,
                key::PgDn})
    thenPress(k);
  thenPress(key::Enter);
  GLO.Action = 4;
  GET_NAME();

  // shots[1] is the opening page, shots[i + 1] the page after the i-th key.
  ASSERT_EQ(shots.size(), 10u);
  const std::vector<int> firsts{1500, 1514, 1528, 1514, kCount - 14, kCount - 28, 0, 0, 14};
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    EXPECT_EQ(listRows(shots[i + 1], kNameTop, kNameCol, kNameRows, 25), page(firsts[i])) << "after key " << i;
  }
  EXPECT_EQ(OBI.Name, "P00014");
}

TEST_F(SetupFixture, TypedLettersJumpToTheFirstNameStartingWithThemAndEnterPicksIt) {
  for (const char* n : {"ABEL ANNA", "Delgado, Luis", "delgado, rosa", "DELGADO, ZOE", "Evans", "Ruiz"}) addName(n);
  OBITDATA.ClearRecord();
  recordWhileWaiting();
  // In key (byte) order "DELGADO, ZOE" is the first name that starts with "del" in any case;
  // "q" matches nothing, beeps and is dropped; "delgado, r" finds the one name it starts.
  for (int k : {'d', 'e', 'l', 'q', 'g', 'a', 'd', 'o', ',', ' ', 'r'}) thenPress(k);
  thenPress(key::Enter);
  GLO.Action = 4;
  GET_NAME();
  ASSERT_EQ(shots.size(), 13u);
  EXPECT_EQ(barText(shots[1], kNameTop, kNameCol, kNameRows, 25), "ABEL ANNA");
  EXPECT_EQ(barText(shots[4], kNameTop, kNameCol, kNameRows, 25), "DELGADO, ZOE");
  EXPECT_EQ(barText(shots[12], kNameTop, kNameCol, kNameRows, 25), "delgado, rosa");
  EXPECT_EQ(screen.beeps(), 1);
  EXPECT_EQ(GLO.Action, 0);
  EXPECT_EQ(OBI.Name, "delgado, rosa");
}

// Type-ahead compares the whole key, without regard to case or accents, in the three pickers.
struct TypeAheadCase {
  const char* name;
  friend void PrintTo(const TypeAheadCase& c, std::ostream* os) { *os << c.name; }
  void (*picker)();
  const char* typed;   // UTF-8
  const char* picked;  // the key Enter then picks, UTF-8
};

class PickerTypeAhead : public SetupFixture, public ::testing::WithParamInterface<TypeAheadCase> {};

TEST_P(PickerTypeAhead, EnterPicksTheFirstKeyThatStartsWithWhatWasTyped) {
  const TypeAheadCase& c = GetParam();
  for (const char* f : {"Cream Stock", "Lower Half", "Memorial Folder - One Card", "Memorial Folder - Two Cards Per Sheet",
                        "Single Card - Lower Half", "Single Card - Upper Half"}) {
    addForm(f);
  }
  for (const char* v : {"PSALM23", "psalm91", "ROSE"}) addVerse(v);
  for (const char* n : {"ABEL ANNA", "Zimmer, Karl", "Zoë Adler", "zoe brandt", "Évelyne Roux"}) addName(cp437::fromUtf8(n).value_or("?"));
  FORMS.ClearRecord();
  VERSES.ClearRecord();
  OBITDATA.ClearRecord();
  const std::string typed = cp437::fromUtf8(c.typed).value_or("?");
  for (const char ch : typed) screen.press(static_cast<unsigned char>(ch));
  screen.press(key::Enter);
  GLO.Action = 4;
  c.picker();
  EXPECT_EQ(GLO.Action, 0);
  EXPECT_EQ(screen.beeps(), 0);
  const std::string picked = c.picker == GET_FORM ? FOR.Name.str() : c.picker == GET_VERSE ? MCD.Code.str() : OBI.Name.str();
  EXPECT_EQ(cp437::toUtf8(picked), c.picked);
}

INSTANTIATE_TEST_SUITE_P(
    Pickers, PickerTypeAhead,
    ::testing::Values(
        TypeAheadCase{"LaterWordInSmallLetters", GET_FORM, "memorial folder - t", "Memorial Folder - Two Cards Per Sheet"},
        TypeAheadCase{"LaterWordInCapitals", GET_FORM, "SINGLE CARD - U", "Single Card - Upper Half"},
        TypeAheadCase{"OtherLaterWord", GET_FORM, "single card - l", "Single Card - Lower Half"},
        TypeAheadCase{"VerseCodeInSmallLetters", GET_VERSE, "psalm9", "psalm91"},
        TypeAheadCase{"PlainLettersFindAccentedOnes", GET_NAME, "zoe a", "Zoë Adler"},
        TypeAheadCase{"AccentedFirstLetter", GET_NAME, "evel", "Évelyne Roux"},
        TypeAheadCase{"AccentTypedFindsPlainLetters", GET_NAME, "zoë b", "zoe brandt"}),
    [](const ::testing::TestParamInfo<TypeAheadCase>& p) { return std::string(p.param.name); });

// GET_NAME's blank row above its key line: window row 19, screen row 22 from column 49.
constexpr int kNameTypedRow = 22;

TEST_F(SetupFixture, TypedLettersShowInTheWindowUntilTheBarMoves) {
  for (const char* n : {"ABEL ANNA", "BRANDT", "Zimmer, Karl", "Zoe Adler"}) addName(n);
  OBITDATA.ClearRecord();
  recordWhileWaiting();
  for (int k : std::vector<int>{'z', 'o', key::Up, 'a', key::Backspace}) thenPress(k);
  thenPress(key::Enter);
  GLO.Action = 4;
  GET_NAME();
  // shots[n + 1] is the display after n keys.
  ASSERT_EQ(shots.size(), 7u);
  const std::string blank(25, ' ');
  EXPECT_EQ(textOf(shots[1], kNameTypedRow, 49, 25), blank) << "nothing typed: the row is as drawn";
  EXPECT_EQ(textOf(shots[3], kNameTypedRow, 49, 25), "Find: zo" + std::string(17, ' '));
  EXPECT_EQ(barText(shots[3], kNameTop, kNameCol, kNameRows, 25), "Zoe Adler");
  // Up moves the bar and clears the letters: "a" then starts afresh.
  EXPECT_EQ(textOf(shots[4], kNameTypedRow, 49, 25), blank);
  EXPECT_EQ(barText(shots[4], kNameTop, kNameCol, kNameRows, 25), "Zimmer, Karl");
  EXPECT_EQ(textOf(shots[5], kNameTypedRow, 49, 25), "Find: a" + std::string(18, ' '));
  EXPECT_EQ(barText(shots[5], kNameTop, kNameCol, kNameRows, 25), "ABEL ANNA");
  EXPECT_EQ(textOf(shots[6], kNameTypedRow, 49, 25), blank);
  EXPECT_EQ(attrOf(shots[6], kNameTypedRow, 49), 0x4F);
  EXPECT_EQ(OBI.Name, "ABEL ANNA");
}

TEST_F(SetupFixture, BackspaceKeepsTheLettersLeftWhenTheirRecordWentMeanwhile) {
  for (const char* n : {"ABEL ANNA", "Zoe Adler"}) addName(n);
  ObiRecord otherBuf;  // another program writing the file
  RecordFile other(kObiLayout, &otherBuf);
  other.OpenShared();
  recordWhileWaiting([&] {
    if (shots.size() == 4) {  // "zo" typed
      otherBuf.Name = "Zoe Adler";
      other.GetByKey();
      other.DeleteRecord();
    }
  });
  for (int k : std::vector<int>{'z', 'o', key::Backspace, key::Escape}) thenPress(k);
  OBITDATA.ClearRecord();
  GLO.Action = 4;
  GET_NAME();
  other.CloseFile();
  ASSERT_EQ(shots.size(), 5u);
  EXPECT_EQ(textOf(shots[4], kNameTypedRow, 49, 7), "Find: z");
  EXPECT_EQ(screen.beeps(), 1) << "the letters left find nothing now, which is said by a beep";
}

// The windows' fixed texts, where the description places them (screen coordinates).
struct DrawCase {
  const char* name;
  friend void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }
  void (*picker)();
  int row, col;
  const char* text;
  Attr attr;
};

class PickerWindow : public SetupFixture, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(PickerWindow, DrawsItsFixedTexts) {
  const DrawCase& c = GetParam();
  recordWhileWaiting();
  screen.press(key::Escape);
  GLO.Action = 4;
  c.picker();
  ASSERT_FALSE(shots.empty());
  const int cells = static_cast<int>(cp437::fromUtf8(c.text).value_or("").size());
  EXPECT_EQ(textOf(shots[0], c.row, c.col, cells), c.text);
  EXPECT_EQ(attrOf(shots[0], c.row, c.col), c.attr);
}

INSTANTIATE_TEST_SUITE_P(
    Pickers, PickerWindow,
    ::testing::Values(
        DrawCase{"FormTitle", GET_FORM, 4, 38, "╡  PRINT ON WHICH FORM? ╞", 0x4F},
        DrawCase{"FormTitleColour", GET_FORM, 4, 41, "PRINT ON WHICH FORM?", 0x0E},
        DrawCase{"FormHeading", GET_FORM, 6, 27, "Form Description", 0x4F},
        DrawCase{"FormArrows", GET_FORM, 10, 74, "▲", 0x4F},
        DrawCase{"FormKeyLine", GET_FORM, 14, 28, "[ESC]Exit                       [ENTER]Select", 0x4F},
        DrawCase{"FormBottomShadow", GET_FORM, 16, 28, "░░░░", 0x07},
        DrawCase{"VerseTitle", GET_VERSE, 5, 47, "╡  USE WHICH VERSE? ╞", 0x4F},
        DrawCase{"VerseDivider", GET_VERSE, 13, 39, "╟───", 0x4F},
        DrawCase{"VerseDown", GET_VERSE, 12, 75, "▼░░", 0x4F},
        DrawCase{"NameTitle", GET_NAME, 4, 50, "╡  PRINT WHICH NAME? ╞", 0x4F},
        DrawCase{"NameHeading", GET_NAME, 6, 49, "Name", 0x4F},
        DrawCase{"NameArrows", GET_NAME, 18, 74, "▲", 0x4F},
        DrawCase{"NameDown", GET_NAME, 19, 74, "▼", 0x4F},
        DrawCase{"NameDivider", GET_NAME, 21, 48, "╟─────────────────────────╢", 0x4F},
        DrawCase{"NameKeyLine", GET_NAME, 23, 49, "[ESC]Exit   [ENTER]Select", 0x4F},
        DrawCase{"NameRightShadow", GET_NAME, 5, 75, "░░", 0x07},
        DrawCase{"NameListArea", GET_NAME, 8, 49, "                         ", 0x0F}),
    [](const ::testing::TestParamInfo<DrawCase>& p) { return std::string(p.param.name); });

TEST_F(SetupFixture, VersePickerMatchesItsPicture) {
  addVerse("23RD", "P", "   The Lord is my shepherd; I shall not want");
  addVerse("FOOTSTEP", "M", "One night I dreamed a dream");
  addVerse("ROSE", "P", "");
  VERSES.ClearRecord();
  recordWhileWaiting();
  screen.press(key::Escape);
  GLO.Action = 4;
  GET_VERSE();
  ASSERT_FALSE(shots.empty());
  const std::string expected = TempInstall::read(std::string(TALVORIN_FIXTURES) + "/setup/verse_picker.txt");
  EXPECT_EQ(pictureOf(shots[0], 5, 39, 13, 39), expected);
  EXPECT_EQ(attrOf(shots[0], 5, 50), 0x0E);   // title
  EXPECT_EQ(attrOf(shots[0], 8, 40), kBar);   // bar on the first record
  EXPECT_EQ(attrOf(shots[0], 9, 45), 0x0F);   // list area
  EXPECT_EQ(attrOf(shots[0], 17, 41), 0x07);  // shadow
}

// The database server gone while a list is read: the list says so on the message row instead
// of opening empty, and the empty-file check tells an empty file from one it cannot read.
class ServerGone final : public ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  std::optional<KeyPosition> step(Direction dir, const std::optional<KeyPosition>& from, Row* out) override {
    if (gone) throw BackendError(FileError::Other, "VERSES.DAT: server closed the connection unexpectedly");
    return inner_->step(dir, from, out);
  }
  static inline bool gone = false;
};

TEST_F(SetupFixture, AListThatCannotBeReadSaysSoOnTheMessageRow) {
  addVerse("C01");
  setStoreWrapper([](std::unique_ptr<RecordBackend> store, const RecordLayout& layout) -> std::unique_ptr<RecordBackend> {
    if (layout.fileName != std::string_view("VERSES.DAT")) return store;
    return std::make_unique<ServerGone>(std::move(store));
  });
  VERSES.CloseFile();
  VERSES.OpenShared();
  EXPECT_TRUE(VERSES.HasRecords());
  ServerGone::gone = true;
  EXPECT_FALSE(VERSES.HasRecords());
  EXPECT_EQ(LastErrorCode(), FileError::Other);

  screen.press(key::CtrlEsc);
  GLO.Action = 4;
  VERSES.ClearRecord();
  GET_VERSE();
  ServerGone::gone = false;
  setStoreWrapper({});
  VERSES.CloseFile();
  VERSES.OpenShared();
  ASSERT_EQ(recording.atPause.size(), 1u);  // once, however many reads failed
  EXPECT_EQ(trimmedRight(textOf(recording.atPause[0], 24, 2, 78)),
            "Cannot Read The List - VERSES.DAT: server closed the connection unexpectedly");
  EXPECT_EQ(screen.beeps(), 1);
  EXPECT_NE(GLO.Action, 0);
}

}  // namespace
}  // namespace talvorin::testing
