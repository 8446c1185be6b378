// Every screen and question of the records program as a whole picture, compared cell by cell
// with its picture file in tests/fixtures/screens/ (text and colours): the main menu, each
// file's list and edit screen, and the questions on leaving an unsaved change and on deleting.
// TALVORIN_REWRITE_PICTURES=1 rewrites the files after a deliberate change of a screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "entry/screens.hpp"
#include "entry_fixture.hpp"
#include "support/image_files.hpp"
#include "support/screen_picture.hpp"

namespace talvorin::testing {
namespace {

using key::Del, key::Enter, key::Escape, key::Down, key::Tab;

class Pictures;

struct PictureCase {
  const char* name;  // the picture file, tests/fixtures/screens/NAME.screen
  void (*screen)();
  std::function<void(Pictures&)> keys;  // the keys that lead to the picture
};

class Pictures : public EntryFixture, public ::testing::WithParamInterface<PictureCase> {
 public:
  using EntryFixture::press;
  using EntryFixture::type;
  // A picture in the photo intake folder.
  void bring(const std::string& name, const std::string& bytes) {
    const std::filesystem::path intake = install.root() / "VELDRANE" / "PHOTOS" / "NEW";
    std::filesystem::create_directories(intake);
    TempInstall::write(intake / name, bytes);
  }

 protected:
  void SetUp() override {
    EntryFixture::SetUp();
    // The printer status the screens show, the same on every machine.
    TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", "LPT1=offline\r\n");
    addCard("ANDERSON MARY", "In Loving Memory", "Born in Galway");
    addCard("SMITH JOHN", "In Memory Of");
    addVerse("FOOTSTEP", "One night I dreamed a dream.");
    addVerse("PSALM23", "The Lord is my shepherd;");
    TITLES.ClearRecord();
    TIT.Title = "Beloved Mother";
    TITLES.AddRecord();
  }
  static void addVerse(std::string_view code, std::string_view line1) {
    VERSES.ClearRecord();
    MCD.Code = code;
    MCD.Font = 1;
    MCD.Kind = "V";
    MCD.Line[1] = line1;
    VERSES.AddRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  }
};

TEST_P(Pictures, ScreenMatchesItsPicture) {
  const PictureCase& c = GetParam();
  c.keys(*this);
  runUntilKeysEnd(c.screen);
  EXPECT_TRUE(matchesPicture(lastShown, c.name));
}

void none(Pictures&) {}

// Opens the record under the bar, changes a text field and leaves it: the question. The
// card's first field is a font number; the verse's is its code.
void cardChangedAndLeft(Pictures& t) {
  t.press({Enter, Tab});
  t.type(" Changed");  // added at the end of the line
  t.press({Escape});
}
void verseChangedAndLeft(Pictures& t) {
  t.press({Enter});
  for (int i = 0; i < 8; ++i) t.press({key::Backspace});  // the code entered, then taken away
  t.type("CHANGED");
  t.press({Escape});
}

// F6 on a card, "Type the file's path", and a path longer than the field: the end of it shows,
// inside the window's border.
void photoPathTyped(Pictures& t) {
  t.press({Down, Enter, key::F6, Down, Enter});
  t.type("/home/office/Pictures/Intake/2026/Whitaker family/portrait scanned at 600 dpi.jpg");
}

// A new person typed and given a photo from the intake folder, with keys only: the photo line
// and the message say what the save will keep.
void newPersonWithPhoto(Pictures& t) {
  t.bring("anna.jpg", makeJpeg(uniformPicture(600, 800, {120, 120, 120})));
  t.press({key::Ins, Tab, Tab, Tab});
  t.type("NEW PERSON");
  t.press({Enter, key::F6, Enter, Enter});
}

// Two long names that differ only near their end: the list keeps their ends, so they can be
// told apart.
void photoPickList(Pictures& t) {
  const std::string picture = makeJpeg(uniformPicture(40, 40, {120, 120, 120}));
  t.bring("Margaret Holloway funeral portrait from the family scan of March, final.jpg", picture);
  t.bring("Margaret Holloway funeral portrait from the family scan of March, draft.png", picture);
  t.press({Down, Enter, key::F6, Enter});
}

// A damaged JPEG chosen: the photo window comes back with the whole reason.
void photoRefused(Pictures& t) {
  t.bring("cut.jpg", makeJpeg(uniformPicture(400, 300, {120, 120, 120})).substr(0, 600));
  t.press({Down, Enter, key::F6, Enter, Enter});
}

void enter(Pictures& t) { t.press({Enter}); }
void del(Pictures& t) { t.press({Del}); }

const PictureCase kPictures[] = {
    {"main_menu", MAIN_MENU, none},
    {"card_texts_list", CARD_TEXTS, none},
    {"card_text_edit", CARD_TEXTS, [](Pictures& t) { t.press({Down, Enter}); }},
    {"card_text_not_saved", CARD_TEXTS, cardChangedAndLeft},
    {"card_text_delete", CARD_TEXTS, del},
    {"card_photo_path", CARD_TEXTS, photoPathTyped},
    {"card_text_new_photo", CARD_TEXTS, newPersonWithPhoto},
    {"card_photo_pick_list", CARD_TEXTS, photoPickList},
    {"card_photo_refused", CARD_TEXTS, photoRefused},
    {"verses_list", VERSE_TEXTS, none},
    {"verse_edit", VERSE_TEXTS, enter},
    {"verse_not_saved", VERSE_TEXTS, verseChangedAndLeft},
    {"verse_delete", VERSE_TEXTS, del},
    {"forms_list", FORM_RECORDS, none},
    {"form_edit", FORM_RECORDS, enter},
    {"fonts_list", FONT_RECORDS, none},
    {"font_edit", FONT_RECORDS, enter},
    {"settings", SETTINGS, none},
    {"titles_list", TITLE_RECORDS, none},
    {"title_edit", TITLE_RECORDS, enter},
    {"printers", PRINTERS, none},
};

INSTANTIATE_TEST_SUITE_P(RecordsProgram, Pictures, ::testing::ValuesIn(kPictures),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace talvorin::testing
