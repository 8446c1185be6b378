// The forms' picture boxes on a database server: a move takes PICBOXES.TXT and the artwork
// pictures it names into the server's table and brings them back; a second workstation prints a
// form with the boxes and the artwork the first one set, without the artwork file on its disk;
// the check names an artwork the server cannot print; and a person renamed on the server takes
// the photo along.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "jobs/picture_boxes.hpp"
#include "records/photo_store.hpp"
#include "support/demo_install.hpp"
#include "support/pg_test_db.hpp"
#include "support/tool_run.hpp"
#include "veldata/check.hpp"
#include "veldata/data_store.hpp"

namespace talvorin::veldata {
namespace {

namespace fs = std::filesystem;
using talvorin::testing::PgTestDb;
using testing::ToolRun;

std::string artworkBytes(int width, int height, std::uint8_t grey) {
  GreyImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width * height), grey);
  return pgmBytes(image);
}

class PicturesOnServer : public testing::ToolTest {
 protected:
  void SetUp() override {
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
    dir_ = demo();
    picks_ = talvorin::testing::demoPicks(dir_);
    cross_ = artworkBytes(40, 50, 30);
  }
  fs::path art(const std::string& dir) const { return fs::path(dir) / "VELDRANE" / "ART" / "CROSS.PGM"; }
  static fs::path boxesFile(const std::string& dir) { return fs::path(dir) / "VELDRANE" / "DATA" / "PICBOXES.TXT"; }
  void putArtwork(const std::string& dir) const {
    fs::create_directories(art(dir).parent_path());
    write(art(dir), cross_);
  }
  // The form's boxes as the Forms screen's F10 saves them.
  static FormPictures boxes(bool withPhoto) {
    FormPictures p;
    std::string error;
    if (withPhoto) p.photo = readBoxText("0.25 0.40 2 2.5 in fill", error);
    p.artwork = readBoxText("0 0 3 4 in fit", error);
    p.artwork->file = "\\VELDRANE\\ART\\CROSS.PGM";
    return p;
  }
  void migrate(const std::string& dir, const char* to) {
    const ToolRun r = to == std::string("sqlite")
                          ? run({"migrate", dir, "--to", "sqlite"})
                          : run({"migrate", dir, "--to", "postgresql", "--service", PgTestDb::kService});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // The page job a print of the type-A form writes on a workstation.
  std::string pageJob(const std::string& dir) {
    const ToolRun r = run({"print", dir, "--form", picks_.formOfType.at('A'), "--verse", picks_.verse, "--name",
                           picks_.person, "--no-send"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read(fs::path(dir) / "VELDRANE" / "DATA" / "PCLPRINT.TXT");
  }

  PgTestDb db_;
  std::string dir_;
  talvorin::testing::DemoPicks picks_;
  std::string cross_;
};

// An installation that kept its boxes on disk before its first move: they go to the server and
// are read there (not from the stale file); F10's save on the server comes back with the move.
TEST_F(PicturesOnServer, AMoveCarriesTheBoxesAndTheArtworkBothWays) {
  const std::string formA = picks_.formOfType.at('A'), formB = picks_.formOfType.at('B');
  putArtwork(dir_);
  {
    const DriveRootScope root(dir_);
    PictureBoxTable table;
    table.set(formA, boxes(true));
    std::string error;
    ASSERT_TRUE(savePictureBoxes(table, error)) << error;
  }
  migrate(dir_, "postgresql");
  write(boxesFile(dir_), "not a file of boxes");
  fs::remove(art(dir_));
  {
    const DriveRootScope root(dir_);
    const PictureBoxTable onServer = loadPictureBoxes();
    ASSERT_TRUE(onServer.problem.empty()) << onServer.problem;
    EXPECT_EQ(onServer.of(formA), boxes(true));
    std::string error;
    const std::optional<GreyImage> picture = formArtwork(formA, *boxes(true).artwork, error);
    ASSERT_TRUE(picture) << error;
    EXPECT_EQ(pgmBytes(*picture), cross_);
    // F10 on the server: another form, its artwork on this disk again.
    putArtwork(dir_);
    ASSERT_TRUE(saveFormPictures(formB, boxes(false), error)) << error;
    fs::remove(art(dir_));
  }
  migrate(dir_, "sqlite");
  const DriveRootScope root(dir_);
  const PictureBoxTable back = loadPictureBoxes();
  ASSERT_TRUE(back.problem.empty()) << back.problem;
  EXPECT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.of(formA), boxes(true));
  EXPECT_EQ(back.of(formB), boxes(false));
  EXPECT_EQ(read(art(dir_)), cross_);
  bool setAside = false;
  for (const auto& e : fs::directory_iterator(fs::path(dir_) / "VELDRANE" / "BACKUP")) {
    if (e.path().filename().string().rfind("PICBOXES.TXT.", 0) == 0) setAside = read(e.path()) == "not a file of boxes";
  }
  EXPECT_TRUE(setAside) << "the stale PICBOXES.TXT was not kept in VELDRANE/BACKUP";
}

TEST_F(PicturesOnServer, ASecondWorkstationPrintsTheBoxesTheFirstSet) {
  migrate(dir_, "postgresql");
  const std::string second = at("second");
  ASSERT_EQ(run({"join", second, "--service", PgTestDb::kService}).status, 0);
  // The join makes an installation without the kit's job files; the demo's are the same.
  for (const char* f : {"PCLPRINT.TXT", "PCLVERSE.TXT"}) {
    std::error_code ec;
    fs::copy_file(fs::path(dir_) / "VELDRANE" / "DATA" / f, fs::path(second) / "VELDRANE" / "DATA" / f,
                  fs::copy_options::skip_existing, ec);
  }
  const std::string without = pageJob(second);
  EXPECT_EQ(without.find("\x1b*b"), std::string::npos);

  putArtwork(dir_);
  {
    const DriveRootScope root(dir_);
    std::string error;
    ASSERT_TRUE(saveFormPictures(picks_.formOfType.at('A'), boxes(false), error)) << error;
  }
  ASSERT_FALSE(fs::exists(art(second)));
  const std::string with = pageJob(second);
  EXPECT_NE(with.find("\x1b*b"), std::string::npos) << "the second workstation printed no artwork";
  EXPECT_GT(with.size(), without.size());
  EXPECT_EQ(pageJob(dir_), with);
  // Both read the same boxes.
  const DriveRootScope root(second);
  EXPECT_EQ(loadPictureBoxes().of(picks_.formOfType.at('A')), boxes(false));
}

TEST_F(PicturesOnServer, CheckNamesAnArtworkTheServerCannotPrint) {
  const std::string formA = picks_.formOfType.at('A');
  {
    const DriveRootScope root(dir_);
    PictureBoxTable table;
    table.set(formA, boxes(false));
    std::string error;
    ASSERT_TRUE(savePictureBoxes(table, error)) << error;
  }
  // The artwork file was never there: the box goes with the move, without its picture.
  migrate(dir_, "postgresql");
  struct Case {
    const char* name;
    std::string sql;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"missing", "", "the server holds no picture for \\VELDRANE\\ART\\CROSS.PGM"},
      {"unreadable", "UPDATE talvorin_picture_boxes SET picture = '\\x50350a'::bytea",
       "is not an 8-bit grey picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.sql.empty()) {
      ASSERT_TRUE(db_.sql(c.sql)) << db_.unavailable();
    }
    const CheckResult r = checkInstallation(dir_);
    std::string all;
    for (const std::string& p : r.problems) all += p + "\n";
    EXPECT_NE(all.find("the artwork of the form"), std::string::npos) << all;
    EXPECT_NE(all.find(c.says), std::string::npos) << all;
  }
}

TEST_F(PicturesOnServer, ARenameOnTheServerTakesThePhotoAlong) {
  migrate(dir_, "postgresql");
  {
    const DriveRootScope root(dir_);
    makePhotoStore()->put(PhotoEntry{picks_.person, "the picture", "p.png", 0});
  }
  ToolRun r = run({"update", dir_, "OBITDATA", "{\"Name\": \"" + picks_.person + "\"}"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t at = r.out.find("record ") + 7;
  const std::string number = r.out.substr(at, r.out.find(' ', at) - at);
  r = run({"update", dir_, "OBITDATA", "{\"RecordNumber\": " + number + ", \"Name\": \"Someone Renamed\"}"});
  ASSERT_EQ(r.status, 0) << r.err;
  const DriveRootScope root(dir_);
  const std::unique_ptr<PhotoStore> photos = makePhotoStore();
  ASSERT_TRUE(photos->get("Someone Renamed"));
  EXPECT_EQ(photos->get("Someone Renamed")->image, "the picture");
  // The demo has one record of each name: the old name's photo is gone with it.
  EXPECT_FALSE(photos->get(picks_.person));
}

}  // namespace
}  // namespace talvorin::veldata
