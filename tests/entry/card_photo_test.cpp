// The person's photo on the card texts' edit screen: chosen from the intake folder or by a typed
// path, kept under the name only when the card texts are saved, a bad picture refused at once,
// and the photo removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "entry/screens.hpp"
#include "entry_fixture.hpp"
#include "photos/image_decoder.hpp"
#include "records/photo_store.hpp"
#include "support/image_files.hpp"

namespace talvorin::testing {
namespace {

using key::Enter, key::Escape, key::Down, key::F2, key::F6, key::Ins, key::Tab;

class CardPhoto : public EntryFixture {
 protected:
  void SetUp() override {
    EntryFixture::SetUp();
    intake_ = install.root() / "VELDRANE" / "PHOTOS" / "NEW";
    std::filesystem::create_directories(intake_);
  }
  // A picture in the intake folder.
  void bring(const std::string& name, const std::string& bytes) { TempDir::write(intake_ / name, bytes); }
  static std::string portrait(int width, int height) { return makeJpeg(uniformPicture(width, height, {120, 120, 120})); }
  static std::string keptPicture() { return encodeGreyPng(GreyImage{10, 10, std::vector<std::uint8_t>(100, 128)}); }
  static std::optional<PhotoEntry> photoOf(const std::string& name) { return makePhotoStore()->get(name); }
  void typedPathReplaces(const std::string& typed, const std::string& file);
  // A new key script for another run of the screen in the same test.
  void restartScript() {
    scripted = 0;
    shots.clear();
    waits = 0;
  }

  std::filesystem::path intake_;
};

TEST_F(CardPhoto, ANewPersonGetsAPhotoFromTheIntakeFolderWithKeysOnly) {
  addCard("Abel");
  bring("notes.txt", "not a picture, not listed");
  bring("carl.jpg", portrait(1800, 2400));
  press({Ins, Tab, Tab, Tab});
  type("Carl Dahl");
  press({Enter, F6});
  const int window = keysSoFar();
  press({Enter});
  const int list = keysSoFar();
  press({Enter});
  const int chosen = keysSoFar();
  press({F2});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_NE(shot(window).find("The photo of Carl Dahl:"), std::string::npos) << shot(window);
  EXPECT_NE(shot(window).find("Photo: none"), std::string::npos) << shot(window);
  EXPECT_NE(shot(list).find("carl.jpg"), std::string::npos) << shot(list);
  EXPECT_EQ(shot(list).find("notes.txt"), std::string::npos) << shot(list);
  // The line under the card says what waits to be saved: 1800 x 2400 is scaled to cover 1500 x 2100.
  EXPECT_NE(shot(chosen).find(" Photo: new, 1575 x 2100 pixels (2.62 x 3.50 in at 600 dpi)"), std::string::npos)
      << shot(chosen);
  ASSERT_EQ(OBITDATA.RecordCount(), 2);
  const std::optional<PhotoEntry> kept = photoOf("Carl Dahl");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->source, (intake_ / "carl.jpg").string());
}

TEST_F(CardPhoto, ABadPictureIsRefusedAtOnceAndNothingIsKept) {
  addCard("Rosa Delgado");
  bring("cut.jpg", portrait(400, 300).substr(0, 600));
  press({Enter, F6, Enter, Enter});
  const int refused = keysSoFar();
  press({Escape, F2});
  runUntilKeysEnd(CARD_TEXTS);
  // The photo window comes back with the whole reason, on as many rows as it takes.
  EXPECT_NE(shot(refused).find("Not taken: cut.jpg: The JPEG"), std::string::npos) << shot(refused);
  EXPECT_NE(shot(refused).find(" damaged."), std::string::npos) << shot(refused);
  EXPECT_NE(shot(refused).find(" Photo: none"), std::string::npos) << shot(refused);
  EXPECT_FALSE(photoOf("Rosa Delgado"));
}

TEST_F(CardPhoto, AnEmptyIntakeFolderSaysWhatToDoInOneWholeLine) {
  addCard("Rosa Delgado");
  bring("notes.txt", "not a picture");
  press({Enter, F6, Enter});
  const int said = keysSoFar();
  press({Escape});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_NE(shot(said).find(" No JPEG or PNG in VELDRANE/PHOTOS/NEW/: copy the photo there or type its path"),
            std::string::npos)
      << shot(said);
}

// A picture of fewer pixels than the largest photo box needs at 300 dpi is taken with a word
// that it will print soft; while no form has a photo box nothing is said of its size.
TEST_F(CardPhoto, APictureTooSmallForTheBoxIsTakenWithAWarning) {
  const struct Case {
    const char* name;
    int width, height;
    const char* boxes;  // PICBOXES.TXT
    const char* says;   // "" when nothing is said of the size
  } cases[] = {
      {"no box", 30, 40, "", ""},
      {"a tiny picture", 30, 40, "Folder\tphoto\t0\t0\t1\t1\tin\tfill\n",
       "Small for the box: it will print soft (needs 300 x 300 px); [F2] saves it"},
      {"enough for the box", 400, 400, "Folder\tphoto\t0\t0\t1\t1\tin\tfill\n", ""},
      {"too short to fill the box", 400, 200, "Folder\tphoto\t0\t0\t1\t1\tin\tfill\n", "(needs 300 x 300 px)"},
      {"wide enough to fit the box", 400, 200, "Folder\tphoto\t0\t0\t1\t1\tin\tfit\n", ""},
      {"the largest of two boxes", 400, 400,
       "Card\tphoto\t0\t0\t1\t1\tin\tfill\nFolder\tphoto\t0\t0\t50\t50\tmm\tfill\n", "(needs 590 x 590 px)"},
  };
  addCard("Rosa Delgado");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir::write(install.root() / "VELDRANE" / "DATA" / "PICBOXES.TXT", c.boxes);
    const std::string file = std::string(c.name) + ".png";
    bring(file, makePng(uniformPicture(c.width, c.height, {90})));
    restartScript();
    press({Enter, F6, Enter});
    const int list = keysSoFar();
    press({Enter});
    const int chosen = keysSoFar();
    press({F2});
    runUntilKeysEnd(CARD_TEXTS);
    ASSERT_NE(shot(list).find(file), std::string::npos) << shot(list);
    if (*c.says == 0) {
      EXPECT_EQ(shot(chosen).find("Small for the box"), std::string::npos) << shot(chosen);
    } else {
      EXPECT_NE(shot(chosen).find(c.says), std::string::npos) << shot(chosen);
    }
    ASSERT_TRUE(photoOf("Rosa Delgado"));
    EXPECT_EQ(photoOf("Rosa Delgado")->source, (intake_ / file).string());
    std::filesystem::remove(intake_ / file);
  }
}

TEST_F(CardPhoto, LeavingWithoutSavingDropsTheChoice) {
  addCard("Rosa Delgado");
  bring("rosa.png", makePng(uniformPicture(60, 80, {40})));
  // Esc asks (the screen holds a photo not saved); the second item discards.
  press({Enter, F6, Enter, Enter, Escape});
  const int asked = keysSoFar();
  press({Down, Enter});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_NE(shot(asked).find("Discard"), std::string::npos) << shot(asked);
  EXPECT_FALSE(photoOf("Rosa Delgado"));
}

// F6, "Type the file's path", `typed`, Enter and F2 on the card of a person who has a photo:
// the file at `file` (host path) becomes it.
void CardPhoto::typedPathReplaces(const std::string& typed, const std::string& file) {
  addCard("Rosa Delgado");
  makePhotoStore()->put(PhotoEntry{"Rosa Delgado", keptPicture(), "old.jpg", 0});
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  TempDir::write(file, makePng(uniformPicture(90, 120, {200})));
  press({Enter});
  const int opened = keysSoFar();
  press({F6, Down, Enter});
  type(typed);
  press({Enter, F2});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_NE(shot(opened).find(" Photo: 10 x 10 pixels"), std::string::npos) << shot(opened);
  ASSERT_TRUE(photoOf("Rosa Delgado"));
  EXPECT_EQ(photoOf("Rosa Delgado")->source, file);
  EXPECT_NE(photoOf("Rosa Delgado")->image, keptPicture());
}

TEST_F(CardPhoto, ATypedPathReplacesThePhoto) {
  typedPathReplaces("scan.png", install.root().string() + "/scan.png");
}

// A path far longer than the window's field: the field scrolls, the path is taken whole.
TEST_F(CardPhoto, ATypedPathLongerThanTheFieldIsTakenWhole) {
  const std::string deep =
      (install.root() / "intake" / "scans of the family, brought in on the day of the service" / "scan.png").string();
  ASSERT_GT(deep.size(), 70u);
  typedPathReplaces(deep, deep);
}

TEST_F(CardPhoto, RemoveTakesThePhotoAwayWhenSaved) {
  addCard("Rosa Delgado");
  makePhotoStore()->put(PhotoEntry{"Rosa Delgado", keptPicture(), "old.jpg", 0});
  press({Enter, F6, Down, Down, Enter});
  const int removed = keysSoFar();
  press({F2});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_NE(shot(removed).find(" Photo: removed when saved"), std::string::npos) << shot(removed);
  EXPECT_FALSE(photoOf("Rosa Delgado"));
}

}  // namespace
}  // namespace talvorin::testing
