// The verses, forms, fonts, settings and titles screens and the main menu on the headless
// screen: their pictures, what each field refuses, the shifts in inches and millimetres, the
// temporary alignment taken into a form, the select command with its ESC shown, and the widths
// filled from a font file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "entry/font_widths.hpp"
#include "printer/pcl_faces.hpp"
#include "entry/look.hpp"
#include "entry/screen_help.hpp"
#include "entry/screens.hpp"
#include "entry/shift_units.hpp"
#include "entry_fixture.hpp"
#include "jobs/form_types.hpp"
#include "jobs/picture_boxes.hpp"

namespace talvorin::testing {
namespace {

using key::Enter, key::Escape, key::Down, key::Up, key::F2, key::F6, key::F7, key::Ins, key::Tab;

class Screens : public EntryFixture {
 protected:
  // A new key script for another run of a screen in the same test.
  void restartScript() {
    scripted = 0;
    shots.clear();
    waits = 0;
  }
};

TEST_F(Screens, MainMenuPicture) {
  runUntilKeysEnd(MAIN_MENU);
  EXPECT_EQ(rows(1, 1).substr(0, 10), " MAIN MENU");
  EXPECT_EQ(rows(6, 18),
            "                          ┌────┤ Records Program ├─┐\n"
            "                          │                        │\n"
            "                          │  Print Cards           │\n"
            "                          │  Card Texts            │\n"
            "                          │  Verses                │\n"
            "                          │  Forms                 │\n"
            "                          │  Fonts                 │\n"
            "                          │  Settings              │\n"
            "                          │  Titles                │\n"
            "                          │  Printers              │\n"
            "                          │  Exit                  │\n"
            "                          │                        │\n"
            "                          └────────────────────────┘\n");
  EXPECT_EQ(rows(25, 25), " [ESC]Exit  [ENTER]Select  [UP][DOWN]Move  [LETTER]Go To\n");
  EXPECT_EQ(attrAt(8, 30), 0x70);  // the bar on Print Cards
}

TEST_F(Screens, MainMenuOpensEachScreenAndComesBackToIt) {
  press({Down, Enter});  // Card Texts
  const int cards = keysSoFar();
  press({Escape, Down, Down, Down, Down, Enter});  // Settings
  const int settings = keysSoFar();
  press({Escape});
  const int back = keysSoFar();
  press({Up, Up, Up, Up, Up, Enter});  // Print Cards: the set-up screen, its form list open
  const int printing = keysSoFar();
  press({Escape});                     // Esc in the form list leaves the set-up screen
  const int returned = keysSoFar();
  runUntilKeysEnd(MAIN_MENU);
  EXPECT_EQ(shot(cards).substr(0, 12), " CARD TEXTS\n");
  EXPECT_EQ(shot(settings).substr(0, 10), " SETTINGS\n");
  EXPECT_EQ(shot(back).substr(0, 11), " MAIN MENU ");
  EXPECT_EQ(shot(printing).substr(0, 17), " PRINT RUN SET-UP");
  EXPECT_NE(shot(printing).find("PRINT ON WHICH FORM?"), std::string::npos);
  EXPECT_EQ(shot(returned).substr(0, 11), " MAIN MENU ");
}

// The menu's bar stops at its ends: Up from Print Cards stays there, so a following Enter opens
// the set-up screen rather than quitting; Down stops on Exit.
TEST_F(Screens, MainMenuBarStopsAtItsEnds) {
  struct Case {
    std::vector<int> keys;
    int barRow;
  };
  for (const Case& c : {Case{{Up}, 8}, Case{{key::End, Down}, 16}, Case{{Down, Up, Up}, 8}}) {
    restartScript();
    for (const int k : c.keys) press({k});
    runUntilKeysEnd(MAIN_MENU);
    EXPECT_EQ(attrAt(c.barRow, 30), 0x70) << last;
  }
  restartScript();
  press({Up, Enter});  // still Print Cards: the set-up screen, not the end of the program
  runUntilKeysEnd(MAIN_MENU);
  EXPECT_EQ(rows(1, 1).substr(0, 17), " PRINT RUN SET-UP");
}

// Letters move the bar to the next item that starts with them, going round; Esc asks before
// the program ends, and Esc in the question stays in the menu.
TEST_F(Screens, MainMenuLettersMoveTheBarAndEscAsksBeforeLeaving) {
  struct Case {
    std::vector<int> keys;
    int barRow;
  };
  for (const Case& c : {Case{{'f'}, 11}, Case{{'F', 'f'}, 12}, Case{{'p'}, 15}, Case{{'p', 'P'}, 8}, Case{{'x', 's'}, 13},
                        Case{{'e', 'p'}, 8}}) {
    restartScript();
    for (const int k : c.keys) press({k});
    runUntilKeysEnd(MAIN_MENU);
    EXPECT_EQ(attrAt(c.barRow, 30), 0x70) << last;
  }
  restartScript();
  press({Escape});
  const int asked = keysSoFar();
  press({Escape});
  const int stayed = keysSoFar();
  press({Escape, Enter});
  bool ended = false;
  runUntilKeysEnd([&] {
    MAIN_MENU();
    ended = true;
  });
  EXPECT_NE(shot(asked).find("Leave the records program?"), std::string::npos) << shot(asked);
  EXPECT_EQ(shot(stayed).find("Leave the records program?"), std::string::npos) << shot(stayed);
  EXPECT_TRUE(ended);
}

TEST_F(Screens, VerseEditPictureAndKindRefusal) {
  VERSES.ClearRecord();
  MCD.Code = "PSALM23";
  MCD.Font = 3;
  MCD.Kind = "S";
  MCD.Line[1] = "Psalm 23";
  MCD.Line[2] = "The Lord is my shepherd;";
  VERSES.AddRecord();
  entry::sessionFit().loadFonts();
  entry::sessionFit().setForm("Memorial Folder - Two Cards Per Sheet", 'A', Decimal2(), Decimal2());
  press({Enter});
  const int opened = keysSoFar();
  press({Tab, Tab, Tab});
  const int onLine1 = keysSoFar();
  press({key::ShiftTab});
  type("P");
  press({Enter});
  runUntilKeysEnd(VERSE_TEXTS);
  // Line 1, the heading: 8 characters of the verse's font 3 (30 dots each) on the folder's
  // verse panels.
  last = shot(onLine1);
  EXPECT_EQ(rows(22, 22).substr(0, 38), " Line 1, upper verse: 0.80 of 3.67 in ") << last;
  EXPECT_NE(shot(0).find("   PSALM23    S       3  The Lord is my shepherd;\n"), std::string::npos) << shot(0);
  last = shot(opened);
  EXPECT_EQ(rows(1, 6),
            " VERSES\n"
            " Fit check on Memorial Folder - Two Cards Per Sheet (type A)\n"
            " Code PSALM23   Font 3     Times Bold 18 pt          Kind S S single, M multi-up\n"
            " 1   Psalm 23\n"
            " 2   The Lord is my shepherd;\n"
            " 3\n");
  last = shot(keysSoFar());
  EXPECT_EQ(rows(24, 24), " The kind is S (a single verse) or M (multi-up: may not fit on a prayer card)\n");
}

// The settings' "Measure in" unit, as the Settings screen stores it.
void setMeasureUnit(const char* unit) {
  SYSTEM.ClearRecord();
  if (SYSTEM.RecordCount() == 0) {
    SYS.Flag08 = unit;
    SYSTEM.AddRecord();
  } else {
    SYSTEM.GetByNumber(1);
    SYS.Flag08 = unit;
    SYSTEM.PutRecord();
  }
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
}

// The shifts are shown, read (a number alone) and explained on row 2 in the settings' unit; a
// length typed with its unit is read in that unit. The form stores tenths and sixths.
TEST_F(Screens, FormShiftsAreTypedInTheSettingsUnitOrWithTheirOwnAndStoredInTenthsAndSixths) {
  struct Case {
    const char* unit;
    const char* typedDown;  // after "6 mm" for the right shift
    const char* fields;     // rows 15-16 once the right shift is taken
    const char* row2;
    int down;               // the stored down shift, hundredths of a sixth
    const char* list;       // the list's row of the saved form, from the type letter on
  };
  const Case cases[] = {
      {"I", "-0.1", " Right shift  0.236 in\n Down shift   0.000 in\n",
       " Right 0.236 in = 71 dots; down 0.000 in = 0 dots\n", -60, "A  0.236 in    -0.100 in"},
      {"M", "-2.54", " Right shift  5.99 mm\n Down shift   0.00 mm\n",
       " Right 5.99 mm = 71 dots; down 0.00 mm = 0 dots\n", -60, "A  5.99 mm     -2.54 mm"},
      {"M", "-0.1 in", " Right shift  5.99 mm\n Down shift   0.00 mm\n",
       " Right 5.99 mm = 71 dots; down 0.00 mm = 0 dots\n", -60, "A  5.99 mm     -2.54 mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.unit) + ", down typed " + c.typedDown);
    restartScript();
    setMeasureUnit(c.unit);
    FORMS.GetByNumber(1);
    FOR.RightShift = Decimal2();
    FOR.DownShift = Decimal2();
    FORMS.PutRecord();
    press({Enter, Tab, Tab});
    type("6 mm");
    press({Enter});
    const int right = keysSoFar();
    type(c.typedDown);
    press({Enter, F2});
    const int saved = keysSoFar();
    press({Escape});
    runUntilKeysEnd(FORM_RECORDS);
    last = shot(right);
    EXPECT_EQ(rows(15, 16), c.fields);
    EXPECT_EQ(rows(2, 2), c.row2);
    last = shot(saved);
    EXPECT_NE(last.find(c.list), std::string::npos) << last;
    FORMS.GetByNumber(1);
    EXPECT_EQ(FOR.RightShift.hundredths(), 236);
    EXPECT_EQ(FOR.DownShift.hundredths(), c.down);
  }
}

// Row 2 keeps what ends it: a form name as long as the field holds is shortened before the
// list's "!" note, and shifts as large as the page allows keep both dot counts.
TEST_F(Screens, RowTwoKeepsItsEndWithALongFormNameOrTheLargestShifts) {
  const std::string longName = "Memorial Folder With Photo Two Cards Per Sheet";  // 46 characters
  addForm(longName, "A");
  entry::sessionFit().loadFonts();
  entry::sessionFit().setForm(longName, 'A', Decimal2(), Decimal2());
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_LE(rows(2, 2).size(), 80u) << rows(2, 2);
  EXPECT_NE(rows(2, 2).find("(type A); ! = a line runs over\n"), std::string::npos) << rows(2, 2);

  restartScript();
  FORMS.GetByNumber(1);
  FOR.RightShift = Decimal2::fromHundredths(-8500);
  FOR.DownShift = Decimal2::fromHundredths(-6600);
  FORMS.PutRecord();
  press({Enter});
  runUntilKeysEnd(FORM_RECORDS);
  EXPECT_EQ(rows(2, 2), " Right -8.500 in = -2550 dots; down -11.000 in = -3300 dots\n");
  restartScript();
  setMeasureUnit("M");
  press({Enter});
  runUntilKeysEnd(FORM_RECORDS);
  EXPECT_EQ(rows(2, 2), " Right -215.90 mm = -2550 dots; down -279.40 mm = -3300 dots\n");
}

// F5 on the verses list writes the verse chart where the data tool writes it, and says where;
// with no verse it says why there is none.
TEST_F(Screens, F5OnTheVersesListWritesTheVerseChart) {
  const auto pdf = install.root() / "VELDRANE" / "PREVIEW" / "VERSES.PDF";
  press({key::F5});
  runUntilKeysEnd(VERSE_TEXTS);
  EXPECT_EQ(rows(24, 24).rfind(" No verse chart: ", 0), 0u) << last;
  EXPECT_FALSE(std::filesystem::exists(pdf));

  restartScript();
  VERSES.ClearRecord();
  MCD.Code = "PSALM23";
  MCD.Font = 1;
  MCD.Kind = "S";
  MCD.Line[1] = "Psalm 23";
  MCD.Line[2] = "The Lord is my shepherd;";
  VERSES.AddRecord();
  press({key::F5});
  press({Down});
  runUntilKeysEnd(VERSE_TEXTS);
  EXPECT_EQ(rows(24, 24),
            " Verse chart of 1 verse written: open or print VELDRANE\\PREVIEW\\VERSES.PDF\n")
      << last;
  ASSERT_TRUE(std::filesystem::exists(pdf));
  std::ifstream in(pdf, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
}

TEST_F(Screens, FormFieldsRefuseATypeThatIsNoLetterAndAShiftBeyondThePage) {
  press({Enter, Tab});
  type("7");
  press({Enter});
  const int type7 = keysSoFar();
  press({key::Backspace});
  type("C");
  press({Enter});
  type("9 in");
  press({Enter});
  runUntilKeysEnd(FORM_RECORDS);
  last = shot(type7);
  EXPECT_EQ(rows(24, 24), " The type is one letter: A, B, C, D or F (any other letter prints as C)\n");
  last = shot(keysSoFar());
  EXPECT_EQ(rows(24, 24), " Beyond the page: a right shift moves at most 8.5 in (215.9 mm) either way\n");
  FORMS.GetByNumber(1);
  EXPECT_EQ(FOR.Type, "A");  // nothing is written before a save
}

TEST_F(Screens, TemporaryAlignmentOfThePrintProgramIsOfferedAndTakenIntoTheForm) {
  GLO.FormName = "Memorial Folder - Two Cards Per Sheet";
  GLO.RightShift = Decimal2::fromHundredths(20);
  GLO.DownShift = Decimal2::fromHundredths(-10);
  press({Enter});
  const int opened = keysSoFar();
  press({F6, F2});
  runUntilKeysEnd(FORM_RECORDS);
  last = shot(opened);
  EXPECT_EQ(rows(2, 2), " Temporary Alignment +0.20 / -0.10: [F6] Save temporary alignment to the form\n");
  FORMS.GetByNumber(1);
  EXPECT_EQ(FOR.RightShift.hundredths(), 20);
  EXPECT_EQ(FOR.DownShift.hundredths(), -10);
}

TEST_F(Screens, PicturesOfAFormAreTypedWithKeysAndKeptUnderItsName) {
  // A box that is no box is refused on its line; Esc leaves the window with nothing kept.
  press({Enter, key::F10});
  type("2 2.5 in");
  press({Enter});
  const int refused = keysSoFar();
  press({Escape, key::F10});
  type("0.25 0.40 2 2.5 in fill");
  press({Enter, Enter, Enter});
  const int saved = keysSoFar();
  press({Escape});
  runUntilKeysEnd(FORM_RECORDS);
  last = shot(refused);
  EXPECT_NE(rows(15, 15).find("Type left top width height in|mm fill|fit, e.g. 0.25 0.4 2 2.5 in fill"), std::string::npos) << last;
  last = shot(saved);
  EXPECT_NE(rows(24, 24).find("The pictures of the form are saved"), std::string::npos) << last;
  const FormPictures p = loadPictureBoxes().of("Memorial Folder - Two Cards Per Sheet");
  ASSERT_TRUE(p.photo);
  EXPECT_EQ(boxText(*p.photo), "0.25 0.40 2.00 2.50 in fill");
  EXPECT_FALSE(p.artwork);
}

// Measuring in millimetres, F10 shows a box kept in inches in millimetres, keeps it exactly
// as kept when its line is left as shown, and reads a box typed without a unit in millimetres.
TEST_F(Screens, PicturesOfAFormAreShownAndTypedInTheSettingsUnit) {
  const std::string form = "Memorial Folder - Two Cards Per Sheet";
  setMeasureUnit("M");
  PictureBox kept;
  kept.left = Decimal2::fromHundredths(25);
  kept.top = Decimal2::fromHundredths(40);
  kept.width = Decimal2::fromInt(2);
  kept.height = Decimal2::fromHundredths(250);
  FormPictures p;
  p.photo = kept;
  std::string error;
  ASSERT_TRUE(saveFormPictures(form, p, error)) << error;
  press({Enter, key::F10});
  const int shown = keysSoFar();
  press({Enter, Enter, Enter});  // every line as shown
  const int unchanged = keysSoFar();
  press({Escape});
  runUntilKeysEnd(FORM_RECORDS);
  last = shot(shown);
  EXPECT_NE(last.find("6.35 10.16 50.80 63.50 mm fill"), std::string::npos) << last;
  EXPECT_NE(last.find("mm or in, fill (cut to the box) or fit (whole): 6 10 50 64 mm fill"), std::string::npos) << last;
  EXPECT_NE(shot(unchanged).find("The pictures of the form are saved"), std::string::npos) << shot(unchanged);
  EXPECT_EQ(loadPictureBoxes().of(form).photo, kept);

  restartScript();
  press({Enter, key::F10});
  type("6 10 50 64");
  press({Enter, Enter, Enter, Escape});
  runUntilKeysEnd(FORM_RECORDS);
  const std::optional<PictureBox> typed = loadPictureBoxes().of(form).photo;
  ASSERT_TRUE(typed);
  EXPECT_EQ(boxText(*typed), "6.00 10.00 50.00 64.00 mm fill");
}

// The box left as shown is the box as kept, not its millimetres rounded back.
TEST(PictureBoxUnits, ConvertToTheHundredthBothWays) {
  PictureBox inches;
  inches.left = Decimal2::fromHundredths(25);
  inches.width = Decimal2::fromHundredths(1);
  EXPECT_EQ(boxText(boxInUnit(inches, BoxUnit::Millimetres)), "6.35 0.00 0.25 0.00 mm fill");
  PictureBox mm;
  mm.unit = BoxUnit::Millimetres;
  mm.left = Decimal2::fromInt(6);
  mm.top = Decimal2::fromHundredths(-127);
  EXPECT_EQ(boxText(boxInUnit(mm, BoxUnit::Inches)), "0.24 -0.05 0.00 0.00 in fill");
  EXPECT_EQ(boxInUnit(mm, BoxUnit::Millimetres), mm);
}

TEST(ShiftUnits, ReadsInchesAndMillimetresAndRefusesTheRest) {
  struct Case {
    const char* typed;
    entry::ShiftAxis axis;
    int hundredths;  // -99999: refused
  } cases[] = {
      {"0.25", entry::ShiftAxis::Right, 250},   {"0.25 in", entry::ShiftAxis::Down, 150},
      {"-0.1\"", entry::ShiftAxis::Right, -100}, {"25.4mm", entry::ShiftAxis::Right, 1000},
      {"-3 MM", entry::ShiftAxis::Down, -71},    {"", entry::ShiftAxis::Right, 0},
      {"8.5", entry::ShiftAxis::Right, 8500},    {"8.6", entry::ShiftAxis::Right, -99999},
      {"11 in", entry::ShiftAxis::Down, 6600},   {"abc", entry::ShiftAxis::Right, -99999},
      {"0.12345", entry::ShiftAxis::Right, -99999}};
  for (const Case& c : cases) {
    const entry::ShiftReading r = entry::readShift(c.typed, c.axis);
    if (c.hundredths == -99999) {
      EXPECT_FALSE(r.value) << c.typed;
      EXPECT_FALSE(r.error.empty()) << c.typed;
    } else {
      ASSERT_TRUE(r.value) << c.typed << ": " << r.error;
      EXPECT_EQ(r.value->hundredths(), c.hundredths) << c.typed;
    }
  }
  EXPECT_EQ(entry::shiftInches(Decimal2::fromHundredths(-60), entry::ShiftAxis::Down), "-0.100 in");
  EXPECT_EQ(entry::signedShift(Decimal2::fromHundredths(20)), "+0.20");
}

TEST_F(Screens, FontSelectCommandShowsEachEscAndIsLimitedTo25Characters) {
  press({Enter});
  const int opened = keysSoFar();
  press({Tab, Tab, key::End});
  type(std::string(22, 'x'));
  press({Enter});
  runUntilKeysEnd(FONT_RECORDS);
  last = shot(opened);
  EXPECT_EQ(rows(3, 5), " Number  1\n Name    Times Roman 12 pt\n Select  <ESC>(8U\n");
  EXPECT_EQ(rows(8, 8), " A  20     a  20     B  20     b  20     C  20     c  20     D  20     d  20\n");
  last = shot(keysSoFar());
  EXPECT_EQ(rows(24, 24), " Too long: at most 25 characters (each <ESC> counts as one); this is 26\n");
}

TEST_F(Screens, WidthsFilledFromAnAfmFileMatchTheOpenTypeFileOfTheSameFace) {
  const std::string afm = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.afm";
  const std::string otf = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
  if (!std::filesystem::exists(afm) || !std::filesystem::exists(otf)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  const entry::MeasuredWidths a = entry::measureFontFile(afm, Decimal2::fromInt(12));
  const entry::MeasuredWidths o = entry::measureFontFile(otf, Decimal2::fromInt(12));
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(o.error, "");
  // Times 12 pt: "A" is 722/1000 em = 36 dots, the blank 250/1000 em = 13 dots (12.5 rounded up).
  EXPECT_EQ(a.widths[1], 36);
  EXPECT_EQ(a.widths[69], 13);
  EXPECT_EQ(a.widths[90], 0);
  for (std::size_t k = 1; k <= 92; ++k) EXPECT_NEAR(a.widths[k], o.widths[k], 1) << "slot " << k;
  EXPECT_NE(entry::measureFontFile("/nonexistent.ttf", Decimal2::fromInt(12)).error, "");
  EXPECT_NE(entry::measureFontFile(afm, Decimal2()).error, "");
}

TEST_F(Screens, FillWidthsKeyMeasuresTheFileIntoTheFont) {
  const std::string afm = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.afm";
  if (!std::filesystem::exists(afm)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  press({Enter, F6});
  type(afm);
  press({Enter});
  type("12");
  press({Enter, F2});
  runUntilKeysEnd(FONT_RECORDS);
  FONTS.GetByNumber(1);
  EXPECT_EQ(FON.Width[1], 36);
  EXPECT_EQ(FON.Width[69], 13);
}

TEST_F(Screens, PrinterFaceKeyWritesTheSelectCommandAndFillsTheFacesWidths) {
  const std::string bold = "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf";
  if (!std::filesystem::exists(bold)) GTEST_SKIP() << "fonts-liberation is not installed";
  // Times New Roman (first in the list), Bold (second), 14 points, symbol set as offered.
  press({Enter, F7, Enter, Down, Enter});
  type("14");
  press({Enter, Enter});
  const int filled = keysSoFar();
  press({F2});
  runUntilKeysEnd(FONT_RECORDS);
  last = shot(filled);
  EXPECT_EQ(rows(2, 2).substr(0, 58), " Font 1: Times Roman 12 pt - Times New Roman: widths exact");
  EXPECT_EQ(rows(5, 5), " Select  <ESC>(10U<ESC>(s1p14v0s3b16901T\n");
  FONTS.GetByNumber(1);
  const entry::MeasuredWidths m = entry::measureFontFile(bold, Decimal2::fromInt(14));
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(FON.Width, m.widths);
  std::string select;
  for (std::size_t i = 1; i <= 25; ++i) select += static_cast<char>(FON.Select[i]);
  EXPECT_EQ(select, "\x1b(10U\x1b(s1p14v0s3b16901T  ");
}

TEST_F(Screens, AFaceWithoutItsOwnWidthsIsMarkedAnEstimate) {
  if (!std::filesystem::exists("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.afm"))
    GTEST_SKIP() << "fonts-urw-base35 is not installed";
  int cgTimes = 0;
  for (std::size_t i = 0; i < residentFaces().size(); ++i)
    if (residentFaces()[i].typeface == 4101) cgTimes = static_cast<int>(i);
  press({Enter, F7});
  for (int i = 0; i < cgTimes; ++i) press({Down});
  press({Enter, Enter, Enter, Enter});
  const int filled = keysSoFar();
  press({F2});
  runUntilKeysEnd(FONT_RECORDS);
  last = shot(filled);
  EXPECT_EQ(rows(2, 2).substr(0, 61), " Font 1: Times Roman 12 pt - CG Times: widths are an estimate");
  EXPECT_EQ(rows(24, 24), " CG Times: widths estimated from NimbusRoman-Regular.afm. [F2] saves them\n");
}

// The unit of the fit line: I or M, in either case; anything else is refused with the choices.
TEST_F(Screens, SettingsTakeTheUnitOfTheFitLine) {
  SYSTEM.ClearRecord();
  SYS.Sound = SYS.Color = SYS.PageRule = SYS.VerseBorder = "N";
  SYS.PrinterPort = 1;
  SYSTEM.AddRecord();
  for (int i = 0; i < 6; ++i) press({Tab});
  type("x");
  press({Enter});
  const int refused = keysSoFar();
  press({key::Backspace});
  type("m");
  press({key::F2});
  runUntilKeysEnd(SETTINGS);
  last = shot(refused);
  EXPECT_EQ(rows(24, 24), " Type I (inches) or M (millimetres)\n") << last;
  SYSTEM.GetByNumber(1);
  EXPECT_EQ(SYS.Flag08, "M");
}

TEST_F(Screens, SettingsPictureAndPortWithItsPrinterMapTarget) {
  TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", "LPT2=spool:\\VELDRANE\\SPOOL\\\n");
  SYSTEM.ClearRecord();
  SYS.Text01 = "Grace Chapel";
  SYS.Sound = "Y";
  SYS.Color = "Y";
  SYS.PageRule = "N";
  SYS.VerseBorder = "N";
  SYS.PrinterPort = 1;
  SYS.LastName = "Rosa Delgado";
  SYSTEM.AddRecord();
  for (int i = 0; i < 5; ++i) press({Tab});
  type("2");
  const int typed = keysSoFar();
  press({Enter, Enter, Tab});  // past the unit, back at the first field, then to Sound
  type("x");
  press({Enter});
  const int refused = keysSoFar();
  // The refused value is not saved; Esc drops it and asks about the port changed before.
  press({Escape, Enter});
  runUntilKeysEnd(SETTINGS);
  last = shot(typed);
  EXPECT_EQ(rows(1, 13),
            " SETTINGS\n"
            " Last printed: \"Rosa Delgado\", verse none\n"
            "\n"
            " Funeral home        Grace Chapel\n"
            "\n"
            " Sound               Y  Y: the tone signals of a print run\n"
            " Colour display      Y  Y: colour, N: monochrome (read when a program starts)\n"
            " Page rule           N  Y: a rule across each page of card texts\n"
            " Verse border        N  Y: a border round the verse of the lower-card form\n"
            "\n"
            " Printer port LPT    2\n"
            " Measure in          I  I: inches, M: millimetres, for the fit line\n"
            " Which printer a port stands for is written in \\VELDRANE\\PRINTERS.CFG.\n");
  EXPECT_EQ(rows(22, 22), " LPT2 saves each job in \\VELDRANE\\SPOOL\\\n");
  last = shot(refused);
  EXPECT_EQ(rows(24, 24), " Type Y (yes) or N (no)\n");
  SYSTEM.GetByNumber(1);
  EXPECT_EQ(SYS.PrinterPort, 2);
  EXPECT_EQ(SYS.Sound, "Y");
  EXPECT_EQ(SYS.LastName, "Rosa Delgado");
}

// A copy saved without a new key, or a new record given a key already stored, would be a
// second record that the set-up screen and the print run, which look records up by key, could
// never reach: the save is refused on the message row and nothing is written.
TEST_F(Screens, ASaveThatWouldStoreAKeyTwiceIsRefused) {
  struct Case {
    const char* what;
    void (*proc)();
    RecordFile* file;
    std::vector<int> keys;
    std::string typed;
    std::string message;
  };
  VERSES.ClearRecord();
  MCD.Code = "PSALM23";
  MCD.Font = 1;
  MCD.Kind = "S";
  VERSES.AddRecord();
  TITLES.ClearRecord();
  TIT.Title = "Beloved Mother";
  TITLES.AddRecord();
  const std::vector<Case> cases = {
      {"form copied", FORM_RECORDS, &FORMS, {F2, F2}, "",
       " Not saved: record 1 has this form name; type another form name\n"},
      {"font copied", FONT_RECORDS, &FONTS, {F2, F2}, "",
       " Not saved: record 1 has font number 1; type another font number\n"},
      {"title typed again", TITLE_RECORDS, &TITLES, {Ins}, "Beloved Mother",
       " Not saved: record 1 has title \"Beloved Mother\"; type another title\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t before = c.file->RecordCount();
    restartScript();
    for (const int k : c.keys) press({k});
    if (!c.typed.empty()) {
      type(c.typed);
      press({Enter, F2});
    }
    runUntilKeysEnd(c.proc);
    EXPECT_EQ(rows(24, 24), c.message) << last;
    EXPECT_EQ(c.file->RecordCount(), before);
  }
}

// A verse may be several records of one code (the verse job prints every record of the chosen
// code, in key order), as a person may be several card texts of one name: a copy is stored.
TEST_F(Screens, AVerseCopiedUnderItsCodeIsASecondRecord) {
  VERSES.ClearRecord();
  MCD.Code = "PSALM23";
  MCD.Font = 1;
  MCD.Kind = "S";
  VERSES.AddRecord();
  const std::int32_t before = VERSES.RecordCount();
  press({F2, F2});
  const int asked = keysSoFar();
  press({Up, Enter});  // "Save it beside the other record"
  runUntilKeysEnd(VERSE_TEXTS);
  EXPECT_NE(shot(asked).find("Record 1 already has the verse code \"PSALM23\"."), std::string::npos) << shot(asked);
  EXPECT_EQ(VERSES.RecordCount(), before + 1) << last;
}

// A font is named by the font fields of the card texts, which hold 0 to 255 (0 prints as
// font 1): the fonts screen takes no number a line could not name, and the font list of a line
// shows none that an older file may hold.
TEST_F(Screens, FontNumbersAreOneTo255AndTheFontListShowsNoOther) {
  for (const char* typed : {"300", "0", "x"}) {
    SCOPED_TRACE(typed);
    restartScript();
    press({Ins});
    type(typed);
    press({Enter});
    runUntilKeysEnd(FONT_RECORDS);
    EXPECT_EQ(rows(24, 24), " Font numbers go from 1 to 255: a card text's font field names no other\n");
    EXPECT_EQ(FONTS.RecordCount(), 2);
  }
  addFont(300, "Too Far 9 pt", 20);
  entry::sessionFit().loadFonts();
  OBITDATA.ClearRecord();
  OBI.Name = "Abel";
  OBI.Line1Font = 1;
  OBITDATA.AddRecord();
  restartScript();
  press({Enter, key::F3});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(rows(1, 1), " PICK A FONT\n");
  EXPECT_NE(last.find("Times Bold 18 pt"), std::string::npos) << last;
  EXPECT_EQ(last.find("Too Far"), std::string::npos) << last;
}

// Columns taken by each of rows 1 to 24 of a display (UTF-8, trailing blanks trimmed).
std::vector<std::size_t> rowWidths(const std::string& display) {
  std::vector<std::size_t> out(1, 0);
  for (const char c : display) {
    if (c == '\n') {
      out.push_back(0);
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++out.back();
    }
  }
  out.resize(24);
  return out;
}

// What the forms screen and the form list of the fit check say ends inside the screen, a long
// text shortened after a whole word; a refused shift is said once, on the message row.
TEST_F(Screens, FormTextsEndInsideTheScreenAndARefusalIsSaidOnce) {
  press({Enter, Tab});
  type("X");
  const int typeX = keysSoFar();
  press({Enter});
  type("abc");
  press({Enter});
  const int refused = keysSoFar();
  runUntilKeysEnd(FORM_RECORDS);
  for (const int at : {typeX, refused}) {
    const std::vector<std::size_t> widths = rowWidths(shot(at));
    for (std::size_t r = 0; r < widths.size(); ++r) EXPECT_LE(widths[r], 78U) << "row " << r + 1 << "\n" << shot(at);
  }
  last = shot(typeX);
  EXPECT_EQ(rows(22, 22).substr(0, 44), " X has no layout of its own and prints as C:") << last;
  last = shot(refused);
  EXPECT_EQ(rows(24, 24).substr(0, 15), " Not a number: ") << last;
  EXPECT_EQ(rows(22, 22), "\n") << last;

  addForm("Prayer Cards Eight Up", "C");
  restartScript();
  press({key::F4});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(rows(1, 1), " FORM FOR THE FIT CHECK\n");
  // The description in the room of its column, cut after a whole word.
  const std::string prints = entry::shortened(formKindOf('C').prints, 24);
  EXPECT_LE(prints.size(), 24U);
  EXPECT_NE(last.find(" C     " + prints + "\n"), std::string::npos) << last;
  if (prints.size() > 3 && prints.ends_with("...")) {
    const std::string kept = prints.substr(0, prints.size() - 3);
    const std::string_view whole = formKindOf('C').prints;
    EXPECT_TRUE(whole.starts_with(kept));
    EXPECT_TRUE(whole.size() == kept.size() || whole[kept.size()] == ' ' || whole[kept.size()] == ',') << prints;
  }
  for (const std::size_t w : rowWidths(last)) EXPECT_LE(w, 79U) << last;
}

TEST_F(Screens, TitlesAreListedAddedAndDeleted) {
  press({Ins});
  type("Beloved Mother");
  press({Enter, F2});
  press({Ins});
  type("Beloved Father");
  press({Enter, F2});
  const int added = keysSoFar();
  press({key::Del, Down, Enter});
  runUntilKeysEnd(TITLE_RECORDS);
  last = shot(added);
  EXPECT_EQ(rows(1, 6), " TITLES\n\n   Title\n   Beloved Father\n   Beloved Mother\n\n");
  EXPECT_EQ(TITLES.RecordCount(), 1);
  TITLES.GetByNumber(1);
  EXPECT_EQ(TIT.Title, "Beloved Mother");
}

}  // namespace
}  // namespace talvorin::testing

namespace talvorin::testing {
namespace {

// F1 on each screen of the records program (and on the print program's, reached by Print
// Cards) lists that screen's keys; once closed, the screen is exactly as it was.
TEST_F(Screens, HelpKeyListsTheKeysOfTheScreenOnTopAndLeavesItAsItWas) {
  entry::installRecordsProgramHelp();
  struct Case {
    std::vector<int> keys;  // to the screen, before F1
    const char* help;
    const char* says = "";  // a line of that help
  };
  const Case cases[] = {
      {{}, "HELP: MAIN MENU"},
      {{Down, Enter}, "HELP: A LIST"},
      {{Down, Enter, key::Ins}, "HELP: AN EDIT SCREEN"},
      {{'p', Enter}, "HELP: PRINTERS"},
      {{Enter}, "HELP: THE FORM LIST"},
      {{Escape}, "HELP: A QUESTION"},
      {{'f', 'f', Enter, Enter, key::F6}, "HELP: FILL WIDTHS"},
      {{Down, Enter, key::Ins, key::F9}, "HELP: GO TO LINE"},
      {{Down, Enter, key::Ins, key::F3}, "HELP: A PICK LIST"},
      {{Down, Enter, key::Ins, Tab, Tab, Tab, 'A', Enter, key::F6}, "HELP: THE PHOTO WINDOW", "Remove the photo"},
      {{'f', Enter, Enter, key::F10}, "HELP: PICTURES OF THE FORM", "F10 on the form's edit screen"},
  };
  for (const Case& c : cases) {
    restartScript();
    for (const int k : c.keys) press({k});
    const int before = keysSoFar();
    press({key::F1});
    const int during = keysSoFar();
    press({'x'});
    const int after = keysSoFar();
    press({'x'});  // the run ends at this key's wait
    runUntilKeysEnd(MAIN_MENU);
    EXPECT_NE(shot(during).find(c.help), std::string::npos) << shot(during);
    EXPECT_NE(shot(during).find(c.says), std::string::npos) << shot(during);
    EXPECT_EQ(shot(after), shot(before)) << c.help;
  }
  SetHelpHandler(nullptr);
}

}  // namespace
}  // namespace talvorin::testing
