// The records program on a database server, as two workstations use one installation: a save
// is refused after the other workstation changed the record, and a search, made by the server
// through its word index, finds the other workstation's change; and a person renamed there takes
// the photo along while the program's files stay as they were.

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <thread>
#include <sstream>
#include <string>

#include "base/paths.hpp"
#include "base/program_state.hpp"
#include "entry/record_list.hpp"
#include "entry/record_save.hpp"
#include "jobs/photo_of_record.hpp"
#include "jobs/picture_boxes.hpp"
#include "photos/person_photo.hpp"
#include "photos/photo_follow.hpp"
#include "records/photo_store.hpp"
#include "screen/headless.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "shell/records.hpp"
#include "shell/talvorin.hpp"
#include "support/pg_test_db.hpp"
#include "support/temp_install.hpp"
#include "veldata/installation.hpp"
#include "veldata/migrate.hpp"

namespace talvorin {
namespace {

namespace fs = std::filesystem;
using testing::PgTestDb;
using testing::TempInstall;

// Builds a demo installation in a temporary directory, migrates its data to Postgres and points
// the program at the result. The globals OBITDATA and OBI then act as one workstation, and a
// second RecordFile with a buffer of its own acts as the other. The test reads a record, changes
// it through the second file, tries to save its own edit of the older copy, and last searches for
// the word the second file wrote. Without a database the setup skips the test.
class OnTheServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
    std::ostringstream log;
    root_ = install_.root() / "shared";
    veldata::demoInstallation(root_, log);
    const auto moved = veldata::migrateInstallation(root_.string(), veldata::StoreKind::Postgres, PgTestDb::kService);
    ASSERT_TRUE(moved.ok) << moved.message;
    // The local data directory is emptied once the migration has succeeded, so a record found
    // later cannot come from files left behind there.
    fs::remove_all(root_ / "VELDRANE" / "DATA");
    fs::create_directory(root_ / "VELDRANE" / "DATA");
    resetProgramState();
    InstallHeadless();
    setDriveRoot(root_.string());
    G_OPENFILES();
  }
  void TearDown() override { resetProgramState(); }

  PgTestDb db_;
  TempInstall install_;
  fs::path root_;
};

TEST_F(OnTheServer, SaveAfterTheOtherWorkstationsChangeIsRefusedAndSearchFindsTheChange) {
  OBITDATA.ClearRecord(ClearMode::Lowest);
  OBITDATA.PositionByKey();
  OBITDATA.NextRecord();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  const std::int32_t n = OBITDATA.RecordNumber();
  const ObiRecord original = OBI;
  ObiRecord edited = original;
  edited.Line7 = "Mine";
  {
    ObiRecord theirs;
    RecordFile other(kObiLayout, &theirs);
    other.OpenShared();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    other.GetByNumber(n);
    theirs.Line1 = "Theirs";
    other.PutRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    other.CloseFile();
  }
  std::int32_t recno = n;
  const entry::SaveOutcome refused = entry::saveRecord(OBITDATA, recno, original, edited, false);
  EXPECT_EQ(refused.kind, entry::SaveOutcome::ChangedElsewhere);
  EXPECT_EQ(refused.changed, std::vector<std::string>{"Line1"});
  OBITDATA.GetByNumber(n);
  EXPECT_EQ(OBI.Line1, "Theirs");
  EXPECT_EQ(OBI.Line7, original.Line7);

  entry::ListSpec desc;
  desc.file = &OBITDATA;
  desc.rowText = [] { return std::string(OBI.Name.view()); };
  desc.words = [] { return std::string(OBI.Name.view()) + " " + std::string(OBI.Line1.view()); };
  desc.indexedSearch = true;
  entry::RecordList list(std::move(desc));
  const auto found = OBITDATA.SearchWords({"theirs"}, 0, 18);
  ASSERT_TRUE(found.has_value()) << "the server searches its own word index";
  EXPECT_EQ(*found, std::vector<std::int32_t>{n});
  list.searchFor("THEIRS");
  EXPECT_EQ(list.pageRecords(), std::vector<std::int32_t>{n});
}

// A list that fits on one page shows a record the other workstation added, with no key
// pressed: its change announcement reaches the list's next idle run.
TEST_F(OnTheServer, AListShowsARecordTheOtherWorkstationAddedWithoutAKey) {
  HeadlessBackend& screen = InstallHeadless();
  entry::ListSpec desc;
  desc.file = &OBITDATA;
  desc.rowText = [] { return std::string(OBI.Name.view()); };
  entry::RecordList list(std::move(desc));
  RegisterIdle([] {}, 0.33);
  const std::string name = "AAA FROM THE OTHER WORKSTATION";
  bool added = false;
  std::string shown;
  // The announcement travels over the network: the list is given up to ten seconds of real time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  screen.setWaitHook([&] {
    if (screen.keysLeft() > 0) return;
    if (!added) {
      added = true;
      ASSERT_TRUE(db_.sql("INSERT INTO \"OBITDATA\" (\"Name\") VALUES ('" + name + "')"));
      return;
    }
    shown = screen.dump(true);
    if (shown.find(name) != std::string::npos || std::chrono::steady_clock::now() > deadline) {
      screen.press(key::Escape);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  list.run();
  EXPECT_NE(shown.find("\n " + name + "\n"), std::string::npos) << shown;
}

// The save of a changed name as the card-text screen makes it, on the server: the photo copied
// before the write, the old name's dropped after it, while the program's own open files (and
// their connection) go on as before.
TEST_F(OnTheServer, ARenamedPersonTakesThePhotoAlongBesideTheOpenFiles) {
  OBITDATA.ClearRecord(ClearMode::Lowest);
  OBITDATA.PositionByKey();
  OBITDATA.NextRecord();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  std::int32_t recno = OBITDATA.RecordNumber();
  const ObiRecord original = OBI;
  const std::string from = photoName(original.Name.view());
  const std::unique_ptr<PhotoStore> photos = makePhotoStore();
  std::vector<std::string> after = photos->names();  // the demo's own photos stay as they are
  photos->put(PhotoEntry{from, "the picture", "p.png", 0});
  ObiRecord edited = original;
  edited.Name = "ZZ RENAMED ON THE SERVER";
  {
    PhotoFollow follow(*photos, from, photoName(edited.Name.view()), personNameInUse);
    const entry::SaveOutcome r = entry::saveRecord(OBITDATA, recno, original, edited, false);
    ASSERT_EQ(r.kind, entry::SaveOutcome::Saved) << r.error;
    follow.written();
  }
  after.push_back("ZZ RENAMED ON THE SERVER");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(photos->names(), after);
  EXPECT_EQ(photos->get("ZZ RENAMED ON THE SERVER")->image, "the picture");
  OBITDATA.GetByNumber(recno);
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(OBI.Name, "ZZ RENAMED ON THE SERVER");
  OBI.Line7 = "written after the rename";
  OBITDATA.PutRecord();
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
}

// The boxes of the forms read from the server while a screen is up (the fit check, a print run)
// leave the screen's files where they were: current record, reading position, error state.
TEST_F(OnTheServer, ReadingThePictureBoxesLeavesTheScreensFilesAsTheyWere) {
  FormPictures boxes;
  std::string error;
  boxes.photo = readBoxText("0.25 0.40 2 2.5 in fill", error);
  ASSERT_TRUE(saveFormPictures("Any Form", boxes, error)) << error;
  OBITDATA.ClearRecord(ClearMode::Lowest);
  OBITDATA.PositionByKey();
  OBITDATA.NextRecord();
  const std::int32_t first = OBITDATA.RecordNumber();
  const std::string name(OBI.Name.view());
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(loadPictureBoxes().of("Any Form"), boxes);
  EXPECT_EQ(photoBoxesToKeepClear('A', "Any Form", Decimal2{}, Decimal2{}).size(), 2u);
  EXPECT_EQ(OBITDATA.RecordNumber(), first);
  EXPECT_EQ(std::string(OBI.Name.view()), name);
  EXPECT_EQ(LastErrorCode(), FileError::None);
  OBITDATA.NextRecord();
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_NE(OBITDATA.RecordNumber(), first);
}

}  // namespace
}  // namespace talvorin
