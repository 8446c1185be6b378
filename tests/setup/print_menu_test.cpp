// The set-up screen on a headless screen over real record files, with the job generators
// replaced by recorders: the order of the steps, what a print run is handed, backing up with
// Esc, the failure table, the prayer-card warning, the screen's own keys and its picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "setup/handoff.hpp"
#include "textfiles/text_file.hpp"
#include "setup/print_menu.hpp"
#include "setup_fixture.hpp"
#include "support/screen_picture.hpp"
#include "support/last_run_fixture.hpp"

namespace talvorin::testing {
namespace {

// What one print run was handed by the set-up screen.
struct PrintRun {
  std::string generator, formType, quantity, name, verseFont, verse, person, reprint;
  int right, down, port;
};
std::vector<PrintRun> runs;

template <const char* Name>
void recordRun() {
  runs.push_back({Name, GLO.FormType.str(), std::string(GLO.Quantity.view()), GLO.Name.str(),
                  std::string(GLO.VerseFont.view()), MCD.Code.str(), OBI.Name.str(), GLO.Reprint.str(),
                  GLO.RightShift.hundredths(), GLO.DownShift.hundredths(), GLO.PrinterPort});
  testing::writeJobFile(pageJobFile(), Name);
}
// An empty verse job, so that the run is whole and is sent.
void noVerseJob() { testing::writeJobFile(verseJobFile(), ""); }
void noConversion(std::string_view) {}

constexpr char kPrintFile[] = "PRINT_FILE";
constexpr char kPrintFileA[] = "PRINT_FILE_A";
constexpr char kPrintFileE[] = "PRINT_FILE_E";
constexpr char kPrintFileF[] = "PRINT_FILE_F";
constexpr char kFileB[] = "FILE_B";

// Where the operator is, judged from the display when a key was taken.
std::string where(const CellGrid& g, bool cursor) {
  if (textOf(g, 4, 41, 20) == "PRINT ON WHICH FORM?") return "form list";
  if (textOf(g, 5, 50, 16) == "USE WHICH VERSE?") return "verse list";
  if (textOf(g, 4, 53, 17) == "PRINT WHICH NAME?") return "name list";
  if (textOf(g, 4, 47, 17) == "PRINTER ALIGNMENT") return "alignment";
  if (textOf(g, 5, 33, 17) == "PRINT RUN REPRINT") return "reprint";
  if (textOf(g, 1, 2, 16) == "PRINT RUN SET-UP") return cursor ? "pages" : "menu";
  return "?";
}

using key::CtrlEnter, key::CtrlEsc, key::Down, key::Enter, key::Escape, key::F5, key::Up, key::Backspace;

// FONTS.DAT holding font 1, every character 30 dots wide, open while this lives.
struct FontOfThirtyDots {
  FontOfThirtyDots() {
    FONTS.CreateFile();
    FONTS.OpenShared();
    FONTS.ClearRecord();
    FON.Number = 1;
    const std::string select = "\x1b(10U\x1b(s1p12v0s0b4101T";
    for (std::size_t i = 1; i <= select.size(); ++i) FON.Select[i] = static_cast<std::uint8_t>(select[i - 1]);
    for (std::size_t k = 1; k <= 92; ++k) FON.Width[k] = 30;
    FONTS.AddRecord();
  }
  ~FontOfThirtyDots() { FONTS.CloseFile(); }
  FontOfThirtyDots(const FontOfThirtyDots&) = delete;
  FontOfThirtyDots& operator=(const FontOfThirtyDots&) = delete;
};

class MenuTest : public SetupFixture {
 protected:
  void SetUp() override {
    runs.clear();
    SYSTEM.ClearRecord();
    SYS.PrinterPort = 1;
    SYS.Sound = "N";
    SYSTEM.AddRecord();
    std::filesystem::create_directories(install.root() / "VELDRANE" / "SPOOL");
    TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", "LPT1=spool:\\VELDRANE\\SPOOL\\\r\n");
    HandoffProcedures& p = handoffProcedures();
    p = {&recordRun<kPrintFile>, &recordRun<kPrintFileA>, &recordRun<kPrintFileE>, &recordRun<kPrintFileF>,
         &recordRun<kFileB>,     &noVerseJob,             &noVerseJob,             &noVerseJob,
         &noVerseJob,            &noConversion};
  }

  // Two forms, three verses, two persons; the buffers blank as start-up leaves them.
  void addSample() {
    addForm("FOLDER", "A", 0, 0);
    addForm("PRAYER CARD", "C", 150, -25);
    addVerse("23RD", "P", "   The Lord is my shepherd", 3);
    addVerse("FOOTSTEP", "M", "One night I dreamed a dream", 12);
    addVerse("PSALM", "P", "Psalm line", 5);
    addName("DOE JANE");
    addName("SMITH JOHN");
    clearBuffers();
  }
  static void clearBuffers() {
    FORMS.ClearRecord();
    VERSES.ClearRecord();
    OBITDATA.ClearRecord();
  }

  void keys(std::initializer_list<int> ks) { screen.press(ks); }
  // Keys typed once a run has ended: a run drops the keys typed until its end message goes.
  void afterRun(std::initializer_list<int> ks) {
    bool first = true;
    for (const int k : ks) {
      if (first) screen.pressAfterIdle(k, 1);
      else screen.press(k);
      first = false;
    }
  }
  void type(std::string_view s) { screen.type(s); }

  // Where each key was taken.
  std::vector<std::string> trail() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < recording.atKey.size(); ++i) {
      out.push_back(where(recording.atKey[i], recording.cursorAtKey[i]));
    }
    return out;
  }
  const CellGrid& at(std::size_t i) const { return recording.atKey.at(i); }
  // The copies the Pages step wrote for this program's next run.
  static std::string copiesFile() { return TempInstall::read(hostPath(pendingCopiesFile())); }
};

using Trail = std::vector<std::string>;

TEST_F(MenuTest, FullRunHandsTheChoicesToThePrintRun) {
  addSample();
  // Form list on FOLDER; verse list on the first code after "NONE" (PSALM); name list at the
  // start; 7 pages; Start Printing Now; Return to Main Menu.
  keys({Enter, Enter, Enter});
  type("7");
  keys({Enter, Enter});
  afterRun({Up, Enter});

  PRINT_MENU();

  EXPECT_EQ(trail(), (Trail{"form list", "verse list", "name list", "pages", "pages", "menu", "menu", "menu"}));
  ASSERT_EQ(runs.size(), 1u);
  const PrintRun& r = runs[0];
  EXPECT_EQ(r.generator, "PRINT_FILE");
  EXPECT_EQ(r.formType, "A");
  EXPECT_EQ(r.quantity, "7 ");
  EXPECT_EQ(r.name, "DOE JANE");
  EXPECT_EQ(r.person, "DOE JANE");
  EXPECT_EQ(r.verse, "PSALM");
  EXPECT_EQ(r.verseFont, " 5");
  EXPECT_EQ(r.reprint, "N");
  EXPECT_EQ(r.port, 1);
  EXPECT_EQ(copiesFile(), "\r\r\x1b&l7X \r\n\r\r\r");
  ASSERT_FALSE(screen.commands().empty());
  EXPECT_EQ(screen.commands().back(), "\\VELDRANE\\LOADPCL.BAT 1");
  EXPECT_EQ(screen.keysLeft(), 0u);
}

// Another program deletes the chosen form (or verse) while the action menu waits: the run is
// not started with a blank record; its list opens again for a new pick.
class DeletedBeforeTheRun : public MenuTest {
 protected:
  void check(const std::function<void()>& remove, const char* reopened) {
    addSample();
    keys({Enter, Enter, Enter});
    type("1");
    keys({Enter});
    // The record goes while the Pages field waits for its Enter; "Start Printing Now" then
    // beeps and reopens the list, and Esc backs out of the program from there.
    int waits = 0;
    screen.setWaitHook([&] {
      ++waits;
      if (waits == 5) remove();
      if (waits > 200) throw ScriptExhausted("the screen went on waiting");
    });
    keys({Enter});
    // Keys typed ahead of the refusal are dropped: the Escapes come once the list is open.
    for (int i = 0; i < 3; ++i) screen.pressAfterIdle(Escape, 1);
    try {
      PRINT_MENU();
    } catch (const ScriptExhausted&) {
      ADD_FAILURE() << "still waiting after " << ::testing::PrintToString(trail()) << "\n" << screen.dump(true);
    }
    screen.setWaitHook({});
    EXPECT_TRUE(runs.empty()) << "a run was started without its record";
    const Trail t = trail();
    ASSERT_GE(t.size(), 7u) << ::testing::PrintToString(t);
    EXPECT_EQ(t[5], "menu");
    EXPECT_EQ(t[6], reopened);
    EXPECT_GE(screen.beeps(), 1);
  }
};

TEST_F(DeletedBeforeTheRun, FormIsPickedAgain) {
  check([] {
    ForRecord other;
    RecordFile forms(kForLayout, &other);
    forms.OpenShared();
    other.Name = "FOLDER";
    forms.GetByKey();
    forms.DeleteRecord();
    forms.CloseFile();
  }, "form list");
}

TEST_F(DeletedBeforeTheRun, VerseIsPickedAgain) {
  check([] {
    McdRecord other;
    RecordFile verses(kMcdLayout, &other);
    verses.OpenShared();
    other.Code = "PSALM";
    verses.GetByKey();
    verses.DeleteRecord();
    verses.CloseFile();
  }, "verse list");
}

TEST_F(MenuTest, PickedFormGivesTypeShiftsAndTheVerseItsFont) {
  addSample();
  keys({Down, Enter});              // PRAYER CARD
  keys({Up, Up, Enter});            // from PSALM up to 23RD
  keys({Down, Enter});              // SMITH JOHN
  type("12");
  keys({Enter, Enter});
  afterRun({CtrlEsc});
  PRINT_MENU();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].generator, "FILE_B");
  EXPECT_EQ(runs[0].formType, "C");
  EXPECT_EQ(runs[0].right, 150);
  EXPECT_EQ(runs[0].down, -25);
  EXPECT_EQ(runs[0].verse, "23RD");
  EXPECT_EQ(runs[0].verseFont, " 3");
  EXPECT_EQ(runs[0].name, "SMITH JOHN");
  EXPECT_EQ(runs[0].quantity, "12");
  EXPECT_EQ(copiesFile(), "\r\r\x1b&l12X\r\n\r\r\r");
}

TEST_F(MenuTest, TemporaryAlignmentShiftsTheNextRunsUntilThePagesStepReloadsThem) {
  addSample();
  keys({Down, Enter, Enter, Enter, Enter});  // PRAYER CARD, PSALM, DOE JANE, 1 page
  keys({Down, Enter});                       // Temporary Alignment
  type("-2.5");
  keys({Enter, Enter, Enter});               // Right, Down, Continue
  keys({Up, Enter});                         // Start Printing Now
  afterRun({Enter});                         // and again: the shifts hold
  afterRun({Escape, Enter, Enter});          // back to Pages, complete it, Start Printing Now
  afterRun({CtrlEsc});
  PRINT_MENU();
  // The window opens on the form's own shifts (Right Shift being edited, Down Shift beside it).
  ASSERT_EQ(trail().at(7), "alignment");
  EXPECT_EQ(trimmedRight(std::string(trimLeft(textOf(at(7), 6, 45, 6)))), "1.50");
  EXPECT_EQ(textOf(at(7), 6, 68, 6), " -0.25");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].right, -250);
  EXPECT_EQ(runs[0].down, -25);
  EXPECT_EQ(runs[1].right, -250);
  EXPECT_EQ(runs[2].right, 150) << "the Pages step reloads the form's own shifts";
  EXPECT_EQ(screen.keysLeft(), 0u);
}

TEST_F(MenuTest, RowTwoShowsATemporaryAlignmentWhileItIsInEffect) {
  addSample();
  keys({Down, Enter, Enter, Enter, Enter});  // PRAYER CARD (1.50 / -0.25), PSALM, DOE JANE, 1 page
  keys({Down, Enter});                       // Temporary Alignment
  type("2");
  keys({Enter});
  type("-0.1");
  keys({Enter, Enter});                      // Continue
  keys({Escape, Enter});                     // back to Pages and through it: the form's own again
  keys({CtrlEsc});
  PRINT_MENU();
  const Trail t = trail();
  ASSERT_EQ(t.size(), 18u);
  EXPECT_EQ(t.at(15), "menu");
  EXPECT_EQ(trimmedRight(textOf(at(5), 2, 30, 36)), "") << "the form's own shifts";
  EXPECT_EQ(trimmedRight(textOf(at(15), 2, 30, 36)), "Temporary Alignment +2.00 / -0.10");
  EXPECT_EQ(attrOf(at(15), 2, 30), 0x1E);
  EXPECT_EQ(trimmedRight(textOf(at(17), 2, 30, 36)), "") << "the Pages step reloaded the form's shifts";
}

TEST_F(MenuTest, EscBacksUpThroughEveryStepAndLeaves) {
  addSample();
  keys({Enter, Enter, Down, Enter, Enter});  // ... SMITH JOHN, 1 page; now on the menu
  keys({Escape, Escape, Escape, Escape, Escape});
  PRINT_MENU();
  EXPECT_EQ(trail(), (Trail{"form list", "verse list", "name list", "name list", "pages", "menu", "pages",
                            "name list", "verse list", "form list"}));
  // The name list opens again on the chosen person.
  EXPECT_EQ(trimmedRight(textOf(at(7), 8, 49, 25)), "SMITH JOHN");
  EXPECT_EQ(attrOf(at(7), 8, 49), 0x70);
  // Leaving the name list without a pick leaves the name bar blank.
  EXPECT_EQ(trimmedRight(textOf(at(8), 14, 30, 9)), "");
  EXPECT_EQ(screen.keysLeft(), 0u);
  EXPECT_TRUE(runs.empty());
}

TEST_F(MenuTest, CtrlEscInTheFormListOpensItAgain) {
  addSample();
  keys({CtrlEsc, Escape});
  PRINT_MENU();
  EXPECT_EQ(trail(), (Trail{"form list", "form list"}));
  EXPECT_EQ(screen.keysLeft(), 0u);
}

TEST_F(MenuTest, CtrlEscOnTheScreenItselfLeaves) {
  addSample();
  keys({Enter, Enter, Enter, CtrlEsc});
  PRINT_MENU();
  EXPECT_EQ(trail(), (Trail{"form list", "verse list", "name list", "pages"}));
  EXPECT_EQ(screen.keysLeft(), 0u);
}

// A picked record whose key is blank is refused with a beep, and the same list opens again.
struct BlankCase {
  const char* name;
  friend void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }
  void (*addBlank)();
  std::vector<int> keys;
  Trail trail;
};

class BlankKeyPicked : public MenuTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankKeyPicked, BeepsAndOpensTheSameList) {
  addSample();
  GetParam().addBlank();
  clearBuffers();
  for (int k : GetParam().keys) screen.press(k);
  PRINT_MENU();
  EXPECT_EQ(trail(), GetParam().trail);
  EXPECT_EQ(screen.beeps(), 1);
  EXPECT_EQ(screen.keysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, BlankKeyPicked,
    ::testing::Values(
        BlankCase{"Form", [] { MenuTest::addForm(""); }, {Enter, Escape}, {"form list", "form list"}},
        BlankCase{"Verse", [] { MenuTest::addVerse(""); }, {Enter, key::CtrlPgUp, Enter, Escape, Escape},
                  {"form list", "verse list", "verse list", "verse list", "form list"}},
        BlankCase{"Name", [] { MenuTest::addName(""); }, {Enter, Enter, Enter, Escape, Escape, Escape},
                  {"form list", "verse list", "name list", "name list", "verse list", "form list"}}),
    [](const ::testing::TestParamInfo<BlankCase>& p) { return std::string(p.param.name); });

// What the Pages field takes as a number of pages.
struct PagesCase {
  const char* name;
  friend void PrintTo(const PagesCase& c, std::ostream* os) { *os << c.name; }
  std::vector<int> keys;  // typed into the Pages field, Enter included
  const char* typed;      // typed first
  bool accepted;
  const char* quantity;   // GLO.Quantity handed to the run when accepted
};

class PagesField : public MenuTest, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(PagesField, TakesANumberAndRefusesTheRest) {
  addSample();
  const PagesCase& c = GetParam();
  keys({Enter, Enter, Enter});
  type(c.typed);
  for (int k : c.keys) screen.press(k);
  if (c.accepted) {
    keys({Enter});  // Start Printing Now
    afterRun({CtrlEsc});
  } else {
    keys({CtrlEsc});
  }
  PRINT_MENU();
  EXPECT_EQ(screen.beeps(), c.accepted ? 0 : 1);
  EXPECT_EQ(trail().back(), c.accepted ? "menu" : "pages");
  if (c.accepted) {
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].quantity, c.quantity);
  } else {
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(std::filesystem::exists(hostPath(pendingCopiesFile()))) << "no copies file for a refused count";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Menu, PagesField,
    ::testing::Values(PagesCase{"Digit", {Enter}, "7", true, "7 "},
                      PagesCase{"TwoDigits", {Enter}, "99", true, "99"},
                      PagesCase{"ZeroHasNoRangeCheck", {Enter}, "0", true, "0 "},
                      PagesCase{"InitialValue", {Enter}, "", true, "1 "},
                      PagesCase{"Letters", {Enter}, "ab", false, ""},
                      PagesCase{"Emptied", {Backspace, Enter}, "", false, ""}),
    [](const ::testing::TestParamInfo<PagesCase>& p) { return std::string(p.param.name); });

TEST_F(MenuTest, EmptyVerseFileShowsItsMessageAndTheEmptyList) {
  addForm("FOLDER");
  addName("DOE JANE");
  clearBuffers();
  keys({Enter, Enter, Escape});  // pick the form; any key closes the empty verse list; leave
  PRINT_MENU();
  EXPECT_EQ(trail(), (Trail{"form list", "verse list", "form list"}));
  EXPECT_EQ(textOf(at(1), 24, 2, 39), "No Verses Entered Yet, Please Enter One");
  EXPECT_EQ(trimmedRight(textOf(at(1), 12, 30, 8)), "NONE");
  EXPECT_EQ(screen.tones(), (std::vector<Tone>{{0, 0, true}, {0, 300, false}}));
  EXPECT_EQ(textOf(at(2), 24, 2, 39), "No Verses Entered Yet, Please Enter One") << "the message stays";
}

TEST_F(MenuTest, EmptyPersonFileShowsItsMessageAndLeaves) {
  addForm("FOLDER");
  addVerse("23RD");
  clearBuffers();
  keys({Enter, Enter});
  PRINT_MENU();
  EXPECT_EQ(screen.keysLeft(), 0u) << "left the screen without waiting again";
  EXPECT_EQ(screen.tones(), (std::vector<Tone>{{0, 0, true}, {0, 300, false}}));
  EXPECT_EQ(textOf(DisplayCells(), 24, 2, 39), std::string(39, ' ')) << "the screen is closed";
}

TEST_F(MenuTest, PrayerCardWarningFollowsTheFormAndVerse) {
  addSample();
  // Measured lines: a name in the printer's own font would start at its anchor and run past
  // the small card's edge.
  const FontOfThirtyDots fonts;
  keys({Down, Enter, Up, Enter, Enter});  // PRAYER CARD (type C), FOOTSTEP (kind M), DOE JANE
  keys({Escape, Escape});                 // 5: Pages; back through the name list to the verses
  keys({Down, Enter, Enter});             // PSALM, DOE JANE
  keys({Escape, Escape, Escape});         // 10: Pages; back to the form list
  keys({Up, Enter, Up, Enter, Enter});    // FOLDER (type A), FOOTSTEP, DOE JANE
  keys({Escape, Escape, Escape, Escape}); // 18: Pages; back out and leave
  PRINT_MENU();
  const Trail t = trail();
  ASSERT_EQ(t.size(), 22u);
  const auto warning = [&](std::size_t i) { return trimmedRight(textOf(at(i), 12, 40, 40)); };
  EXPECT_EQ(t[5], "pages");
  EXPECT_EQ(warning(5), "1 Line Runs Past The Card: Verse Line 2") << "what the fit check found, not a guess";
  EXPECT_EQ(attrOf(at(5), 12, 40), 0x1E);
  EXPECT_EQ(t[10], "pages");
  EXPECT_EQ(warning(10), "") << "another verse clears it";
  EXPECT_EQ(t[18], "pages");
  EXPECT_EQ(warning(18), "") << "a kind M verse on a type A form: no warning";
  EXPECT_EQ(screen.keysLeft(), 0u);
}

// A kind M verse on a type C form whose lines all fit: the warning can only say it may not.
TEST_F(MenuTest, PrayerCardWarningWithNothingConcreteIsTheFixedText) {
  // Aligned so that the verse lines, placed a tenth of an inch left of the alignment, start on
  // their small cards.
  addForm("PRAYER CARD", "C", 150, 0);
  addVerse("AMEN", "M", "Amen", 1);
  addName("DOE JANE");
  const FontOfThirtyDots fonts;
  clearBuffers();
  keys({Enter, Enter, Enter});  // PRAYER CARD, AMEN, DOE JANE
  keys({Escape, Escape, Escape, Escape});
  PRINT_MENU();
  ASSERT_GE(trail().size(), 4u);
  EXPECT_EQ(trail()[3], "pages");
  EXPECT_EQ(trimmedRight(textOf(at(3), 12, 40, 40)), "Verse May Not Fit On A Prayer Card");
}

// Lines of the chosen person that run past their card on the chosen form are counted in the
// warning field once the name step completes; a form they fit on clears it.
TEST_F(MenuTest, LinesPastTheCardAreWarnedOfAfterTheNameStep) {
  addForm("FOLDER", "A", 0, 0);
  addForm("PRAYER CARD", "C", 0, 0);
  addVerse("PSALM", "P", "Psalm line", 1);
  const FontOfThirtyDots fonts;
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  OBITDATA.ClearRecord();
  OBI.Name = "DOE JANE";
  OBI.Line1 = std::string(30, 'W');  // 900 dots: wider than a small card, narrower than a folder's
  OBI.Line1Font = 1;
  OBITDATA.AddRecord();
  clearBuffers();
  keys({Down, Enter, Enter, Enter});    // PRAYER CARD (type C), PSALM, DOE JANE
  keys({Escape, Escape, Escape});       // 4: Pages; back to the form list
  keys({Up, Enter, Enter, Enter});      // FOLDER (type A), PSALM, DOE JANE
  keys({Escape, Escape, Escape, Escape});  // 11: Pages; back out and leave
  PRINT_MENU();
  const Trail t = trail();
  const auto warning = [&](std::size_t i) { return trimmedRight(textOf(at(i), 12, 40, 40)); };
  ASSERT_GE(t.size(), 12u);
  EXPECT_EQ(t[4], "pages");
  // The wide line: one record line, though it runs past all eight cards. The verse's heading,
  // which the multi-up run places a tenth of an inch left of the alignment, stays on the small
  // cards, which stand where the alignment puts the texts.
  EXPECT_EQ(warning(4), "1 Line Runs Past The Card: Line 1");
  EXPECT_EQ(attrOf(at(4), 12, 40), 0x1E);
  EXPECT_EQ(t[11], "pages");
  EXPECT_EQ(warning(11), "") << "it fits the folder's card";
}

// The verse step's check is worked out once the name list is shown: by the list's first wait
// the warning beside the verse is in place, where the list leaves it visible.
TEST_F(MenuTest, VerseThatRunsPastTheCardIsWarnedOfByTheNameListsFirstWait) {
  addForm("PRAYER CARD", "C", 0, 0);
  addVerse("PSALM", "P", std::string(30, 'W'), 1);
  addName("DOE JANE");
  const FontOfThirtyDots fonts;
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  clearBuffers();
  keys({Enter, Enter, Escape, Escape, Escape});  // PRAYER CARD, PSALM; back out of the name list and leave
  PRINT_MENU();
  const Trail t = trail();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[2], "name list");
  EXPECT_EQ(textOf(at(2), 12, 40, 8), "1 Line R") << "the list covers the rest of the field";
  EXPECT_EQ(attrOf(at(2), 12, 40), 0x1E);
}

TEST_F(MenuTest, CtrlEnterInPagesCompletesTheFieldAndReachesTheMenu) {
  addSample();
  keys({Enter, Enter, Enter});
  type("4");
  keys({CtrlEnter, Enter});
  afterRun({CtrlEsc});
  PRINT_MENU();
  EXPECT_EQ(trail(), (Trail{"form list", "verse list", "name list", "pages", "pages", "menu", "menu"}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].quantity, "4 ");
  EXPECT_EQ(copiesFile(), "\r\r\x1b&l4X \r\n\r\r\r");
}

TEST_F(MenuTest, F5InPagesTakesTheTypedCountButWritesNoCopiesFile) {
  addSample();
  keys({Enter, Enter, Enter});
  type("5");
  keys({F5, Escape, CtrlEsc});  // the reprint window, left with Esc; back in Pages; leave
  GLO.Action = 9;
  PRINT_MENU();
  EXPECT_EQ(trail(), (Trail{"form list", "verse list", "name list", "pages", "pages", "reprint", "pages"}));
  EXPECT_EQ(GLO.Quantity, "5");
  EXPECT_EQ(GLO.Reprint, "N");
  EXPECT_EQ(GLO.Action, 9) << "saved and restored around the reprint window";
  EXPECT_FALSE(std::filesystem::exists(hostPath(pendingCopiesFile())));
}

TEST_F(MenuTest, F5ReprintSendsTheFilesOnDiskWithoutGenerating) {
  addSample();
  ASSERT_TRUE(testing::makeFinishedRun("copies", "page", "verse"));
  keys({Enter, Enter, Enter, Enter});  // ... 1 page, on the menu
  // An Enter typed while the reprint's message shows is dropped: it does not start the run
  // the action menu holds (a second print of the same job).
  keys({F5, 'Y', Enter});
  screen.pressAfterIdle(CtrlEsc, 1);
  PRINT_MENU();
  EXPECT_TRUE(runs.empty()) << "a reprint generates nothing";
  ASSERT_EQ(screen.commands().size(), 1u);
  EXPECT_EQ(screen.commands()[0], "\\VELDRANE\\LOADPCL.BAT 1");
  EXPECT_EQ(GLO.Reprint, "N");
}

// A run stopped by a printer that is not ready leaves the set-up screen as it was: its own
// bottom row again, not the run's message.
TEST_F(MenuTest, PrinterNotReadyGivesTheScreenItsBottomRowBack) {
  addSample();
  TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", "LPT1=offline\r\n");
  keys({Enter, Enter, Enter, Enter});  // ... 1 page, on the menu
  keys({Enter});                       // Start Printing Now: the problem window
  keys({Enter, CtrlEsc});              // [ENTER] Continue; back on the menu, leave
  PRINT_MENU();
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(screen.commands().empty());
  ASSERT_EQ(trail().back(), "menu");
  EXPECT_EQ(textOf(recording.atKey.back(), 25, 1, 80), textOf(at(trail().size() - 3), 25, 1, 80));
}

TEST_F(MenuTest, ScreenMatchesItsPicture) {
  addSample();
  keys({Down, Enter, Up, Enter, Down, Enter});  // PRAYER CARD, FOOTSTEP, SMITH JOHN
  type("3");
  keys({Enter, CtrlEsc});
  PRINT_MENU();
  const CellGrid& g = recording.atKey.back();
  // Rows 1 and 2 beyond the title belong to the clock and printer status.
  EXPECT_EQ(textOf(g, 1, 1, 20), " PRINT RUN SET-UP   ");
  const std::string expected = TempInstall::read(std::string(TALVORIN_FIXTURES) + "/setup/setup_screen.txt");
  EXPECT_EQ(pictureOf(g, 3, 1, 23, 80), expected);
  struct Colour {
    int row, col;
    Attr attr;
  };
  for (const Colour& c : std::vector<Colour>{
           {25, 2, 0x4F}, {25, 7, 0x4E}, {25, 15, 0x4E}, {25, 72, 0x4E}, {25, 68, 0x4F},  // key line
           {4, 4, 0x7F}, {4, 10, 0x70}, {3, 2, 0x70},                                     // summary
           {10, 13, 0x1B}, {16, 4, 0x1B}, {11, 20, 0x1B},                                 // labels
           {10, 29, 0x71}, {10, 30, 0x71}, {10, 76, 0x18}, {11, 30, 0x18}, {17, 32, 0x18},  // bars
           {12, 40, 0x1E},                                                                 // warning
           {19, 2, 0x1B}, {20, 4, 0x1E},                                                   // help box
           {19, 53, 0x1B}, {19, 58, 0x0E}, {20, 55, 0x70}, {21, 55, 0x1F}, {22, 53, 0x1B}}) {  // menu
    EXPECT_EQ(attrOf(g, c.row, c.col), c.attr) << "at " << c.row << "," << c.col;
  }
}

// The whole screen, cell by cell with its colours, on a printer that is not ready (so the
// status row is the same on every machine).
TEST_F(MenuTest, WholeScreenMatchesItsPicture) {
  addSample();
  TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", "LPT1=offline\r\n");
  keys({Down, Enter, Up, Enter, Down, Enter});  // PRAYER CARD, FOOTSTEP, SMITH JOHN
  type("3");
  keys({Enter, CtrlEsc});
  PRINT_MENU();
  EXPECT_TRUE(matchesPicture(recording.atKey.back(), "setup_screen"));
}

}  // namespace
}  // namespace talvorin::testing
