// The person's photo follows the card texts on the records program's screens: a name changed
// and saved takes it along, a record deleted takes it away (kept aside as a file) unless another
// record of the name still uses it, and a save that is not made leaves it where it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "entry/screens.hpp"
#include "entry_fixture.hpp"
#include "photos/image_decoder.hpp"
#include "records/photo_store.hpp"

namespace talvorin::testing {
namespace {

using key::Enter, key::Escape, key::Down, key::Del, key::F2, key::F8, key::F9;

class PhotoFollowsCard : public EntryFixture {
 protected:
  void SetUp() override {
    EntryFixture::SetUp();
    makePhotoStore()->put(PhotoEntry{"Rosa Delgado", picture(), "rosa.jpg", 0});
  }
  static std::string picture() { return encodeGreyPng(GreyImage{10, 10, std::vector<std::uint8_t>(100, 128)}); }
  static std::vector<std::string> photoNames() { return makePhotoStore()->names(); }
  // Opens the first record on the list and types a new name over the old.
  void rename(const std::string& to) {
    press({Enter, F9});
    type("n");
    press({Enter, F8});
    type(to);
    press({Enter});
  }
  std::vector<std::string> keptAside() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(install.root() / "VELDRANE" / "BACKUP" / "PHOTOS", ec))
      out.push_back(TempDir::read(f.path()));
    return out;
  }
};

TEST_F(PhotoFollowsCard, ARenameSavedTakesThePhotoAlong) {
  addCard("Rosa Delgado");
  rename("Rosa Vance");
  press({F2});
  const int saved = keysSoFar();
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(cardNumber(1).Name, "Rosa Vance");
  EXPECT_EQ(photoNames(), (std::vector<std::string>{"Rosa Vance"}));
  // Said on the list the screen goes back to.
  EXPECT_NE(shot(saved).find("Saved; the photo went with the name to Rosa Vance"), std::string::npos) << shot(saved);
}

TEST_F(PhotoFollowsCard, ARenameOfOneOfTwoRecordsOfTheNameLeavesTheOtherItsPhoto) {
  addCard("Rosa Delgado", "first");
  addCard("Rosa Delgado", "second");
  rename("Rosa Vance");
  press({F2});
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_EQ(photoNames(), (std::vector<std::string>{"Rosa Delgado", "Rosa Vance"}));
}

// Another program changes the record meanwhile; the operator goes on editing and then leaves
// without saving: the name stays, and so does the photo, with no copy under the new name.
TEST_F(PhotoFollowsCard, ARenameNotSavedLeavesThePhotoWhereItWas) {
  addCard("Rosa Delgado");
  OtherProgram<ObiRecord> other(kObiLayout);
  rename("Rosa Vance");
  atWaitNumber = keysSoFar() + 1;
  atWait = [&] {
    other.file().GetByNumber(1);
    other.rec.Line7 = "Their change";
    other.file().PutRecord();
  };
  press({F2});
  const int asked = keysSoFar();
  press({Enter});  // the question opens on "Go on editing"
  const int afterQuestion = keysSoFar();
  runUntilKeysEnd(CARD_TEXTS);
  EXPECT_NE(shot(asked).find("NOT SAVED"), std::string::npos) << shot(asked);
  EXPECT_EQ(cardNumber(1).Name, "Rosa Delgado");
  EXPECT_EQ(photoNames(), (std::vector<std::string>{"Rosa Delgado"})) << shot(afterQuestion);
}

TEST_F(PhotoFollowsCard, DeletingThePersonKeepsThePhotoAsideUnlessAnotherRecordUsesIt) {
  addCard("Rosa Delgado", "first");
  addCard("Rosa Delgado", "second");
  press({Del, Down, Enter});
  const int first = keysSoFar();
  runUntilKeysEnd(CARD_TEXTS);
  ASSERT_EQ(OBITDATA.RecordCount(), 1) << shot(first);
  EXPECT_EQ(photoNames(), (std::vector<std::string>{"Rosa Delgado"}));
  EXPECT_TRUE(keptAside().empty());

  press({Del, Down, Enter});
  const int second = keysSoFar();
  runUntilKeysEnd(CARD_TEXTS);
  ASSERT_EQ(OBITDATA.RecordCount(), 0) << shot(second);
  EXPECT_TRUE(photoNames().empty());
  EXPECT_EQ(keptAside(), (std::vector<std::string>{picture()}));
  EXPECT_NE(shot(second).find("Deleted; the photo of Rosa Delgado is kept in"), std::string::npos) << shot(second);
}

}  // namespace
}  // namespace talvorin::testing
