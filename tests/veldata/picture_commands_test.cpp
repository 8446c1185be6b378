// The forms' picture boxes in the data tool: export and import of FORMS carry them (and the
// artwork pictures) in a folder beside the file, an import keeps the boxes it replaced beside
// its backup, and a bad folder changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "jobs/picture_boxes.hpp"
#include "support/tool_run.hpp"
#include "veldata/data_store.hpp"

namespace talvorin::veldata {
namespace {

namespace fs = std::filesystem;
using testing::ToolRun;

std::string artworkBytes(int width, int height, std::uint8_t grey) {
  GreyImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width * height), grey);
  return pgmBytes(image);
}

// Two forms with boxes, one of them with artwork, as the Forms screen keeps them.
const char* const kBoxes =
    "Memorial Card\tphoto\t0.25\t0.40\t2\t2.5\tin\tfill\n"
    "Memorial Card\tartwork\t0\t0\t4.25\t5.5\tin\tfit\t\\VELDRANE\\ART\\CROSS.PGM\n"
    "Bookmark\tphoto\t5\t10\t40\t50\tmm\tfit\n";

class PictureCommands : public testing::ToolTest {
 protected:
  void SetUp() override {
    dir_ = demo();
    cross_ = artworkBytes(30, 40, 120);
    fs::create_directories(fs::path(dir_) / "VELDRANE" / "ART");
    write(fs::path(dir_) / "VELDRANE" / "ART" / "CROSS.PGM", cross_);
    write(boxesFile(dir_), kBoxes);
  }
  static fs::path boxesFile(const std::string& dir) { return fs::path(dir) / "VELDRANE" / "DATA" / "PICBOXES.TXT"; }
  static PictureBoxTable boxesOf(const std::string& dir) {
    const DriveRootScope root(dir);
    return loadPictureBoxes();
  }

  std::string dir_;
  std::string cross_;
};

TEST_F(PictureCommands, ExportAndImportCarryTheBoxesAndTheArtwork) {
  const std::string out = at("forms.json");
  ToolRun r = run({"export", dir_, "FORMS", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PICTURES: 3 picture boxes exported to " + at("forms.pictures")), std::string::npos) << r.out;

  // Into another installation: the forms, their boxes and the artwork at the place it names.
  const std::string other = init("other");
  r = run({"import", other, "FORMS", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PICTURES: 3 picture boxes imported"), std::string::npos) << r.out;
  EXPECT_EQ(boxesOf(other).entries.size(), 2u);
  EXPECT_EQ(boxesOf(other).of("Memorial Card"), boxesOf(dir_).of("Memorial Card"));
  EXPECT_EQ(boxesOf(other).of("Bookmark"), boxesOf(dir_).of("Bookmark"));
  EXPECT_EQ(read(fs::path(other) / "VELDRANE" / "ART" / "CROSS.PGM"), cross_);

  // Back into the first after its boxes changed: the boxes replaced are kept beside the backup
  // of the records (the artwork of another picture set aside, not lost), and importing that
  // backup puts them back.
  write(boxesFile(dir_), "Memorial Card\tartwork\t0\t0\t1\t1\tin\tfill\t\\VELDRANE\\ART\\CROSS.PGM\n");
  const std::string newer = artworkBytes(2, 2, 7);
  write(fs::path(dir_) / "VELDRANE" / "ART" / "CROSS.PGM", newer);
  r = run({"import", dir_, "FORMS", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(boxesFile(dir_)), read(boxesFile(other)));
  EXPECT_EQ(read(fs::path(dir_) / "VELDRANE" / "ART" / "CROSS.PGM"), cross_);
  bool setAside = false;
  for (const auto& e : fs::directory_iterator(fs::path(dir_) / "VELDRANE" / "BACKUP")) {
    if (e.path().filename().string().rfind("CROSS.PGM.", 0) == 0) setAside = read(e.path()) == newer;
  }
  EXPECT_TRUE(setAside) << "the artwork replaced was not kept in VELDRANE/BACKUP";
  const std::size_t from = r.out.find("The records it replaced are in ") + 31;
  const std::string backup = r.out.substr(from, r.out.find(' ', from) - from);
  ASSERT_TRUE(fs::is_directory(fs::path(backup).replace_extension(".pictures"))) << r.out;
  r = run({"import", dir_, "FORMS", backup});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(boxesOf(dir_).of("Memorial Card").artwork->width.format(), "1.00");
  EXPECT_FALSE(boxesOf(dir_).of("Bookmark").photo);
  EXPECT_EQ(read(fs::path(dir_) / "VELDRANE" / "ART" / "CROSS.PGM"), newer);
}

TEST_F(PictureCommands, AnImportWhosePicturesFolderIsBadChangesNothing) {
  const std::string out = at("forms.json");
  ASSERT_EQ(run({"export", dir_, "FORMS", out}).status, 0);
  const std::string records = read(out);
  const fs::path folder = at("forms.pictures");
  const std::string boxes = read(folder / "PICBOXES.TXT");
  const std::string index = read(folder / "artwork.txt");
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"an artwork picture cut short",
       [&] { write(folder / "artwork-001.pgm", read(folder / "artwork-001.pgm").substr(0, 20)); },
       "not an 8-bit grey picture"},
      {"an artwork placed outside the installation",
       [&] {
         std::string bad = boxes;
         bad.replace(bad.find("\\VELDRANE\\ART"), 13, "..\\..\\..\\tmp");
         write(folder / "PICBOXES.TXT", bad);
       },
       "outside the installation"},
      {"an index naming a file outside the folder",
       [&] {
         std::string bad = index;
         bad.replace(bad.find("artwork-001.pgm"), 15, "../forms.json");
         write(folder / "artwork.txt", bad);
       },
       "not a file of the folder itself"},
      {"a box that is not one", [&] { write(folder / "PICBOXES.TXT", "Card\tphoto\t1\n"); }, "PICBOXES.TXT line 1"},
      {"no index", [&] { fs::remove(folder / "artwork.txt"); }, "artwork.txt"},
  };
  const std::string boxesBefore = read(boxesFile(dir_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run({"export", dir_, "FORMS", out}).status, 0);
    c.spoil();
    write(out, "[]");  // an import that would empty the file, were it let through
    const ToolRun r = run({"import", dir_, "FORMS", out, "--allow-empty"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    EXPECT_EQ(read(boxesFile(dir_)), boxesBefore);
    write(out, records);
    ASSERT_EQ(run({"export", dir_, "FORMS", at("now.json")}).status, 0);
    EXPECT_EQ(read(at("now.json")), records);
  }
  EXPECT_FALSE(fs::exists("/tmp/CROSS.PGM") && read("/tmp/CROSS.PGM") == cross_);

  // The installation's own boxes cannot be read, so they could not be backed up: nothing changes.
  ASSERT_EQ(run({"export", dir_, "FORMS", out}).status, 0);
  write(boxesFile(dir_), "not a file of boxes\n");
  write(out, "[]");
  const ToolRun r = run({"import", dir_, "FORMS", out, "--allow-empty"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("the picture boxes there are now cannot be read"), std::string::npos) << r.err;
  EXPECT_EQ(read(boxesFile(dir_)), "not a file of boxes\n");
  run({"export", dir_, "FORMS", at("now.json")});  // the records are written before the boxes refuse
  EXPECT_EQ(read(at("now.json")), records);
}

}  // namespace
}  // namespace talvorin::veldata
