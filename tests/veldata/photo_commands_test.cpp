// The people's photos in the data tool: add and update with --photo, export and import with the
// photos folder beside the file, the backups of an import, the check, and the photo following
// a renamed or deleted person.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "base/paths.hpp"
#include "records/photo_store.hpp"
#include "support/image_files.hpp"
#include "support/tool_run.hpp"
#include "veldata/data_store.hpp"

namespace talvorin::veldata {
namespace {

namespace fs = std::filesystem;
using testing::ToolRun;

class PhotoCommands : public testing::ToolTest {
 protected:
  void SetUp() override {
    dir_ = demo();
    {
      // Without the demo's own photo, so that each test sees the photos it makes.
      const DriveRootScope root(dir_);
      const std::unique_ptr<PhotoStore> store = makePhotoStore();
      for (const std::string& name : store->names()) store->remove(name);
    }
    portrait_ = at("portrait.jpg");
    write(portrait_, talvorin::testing::makeJpeg(talvorin::testing::uniformPicture(300, 400, {90, 90, 90})));
  }

  // The names of the people with a photo, as the installation keeps them.
  std::vector<std::string> photoNames() const {
    const DriveRootScope root(dir_);
    return makePhotoStore()->names();
  }
  std::string photoOf(const std::string& name) const {
    const DriveRootScope root(dir_);
    const std::optional<PhotoEntry> e = makePhotoStore()->get(name);
    return e ? e->image : std::string();
  }
  void putPhoto(const std::string& name, const std::string& image) const {
    const DriveRootScope root(dir_);
    makePhotoStore()->put(PhotoEntry{name, image, "x", 0});
  }

  std::string dir_;
  std::string portrait_;
};

TEST_F(PhotoCommands, AddAndUpdateKeepThePhotoUnderTheRecordsName) {
  ToolRun r = run({"add", dir_, "OBITDATA", R"({"Name": "Zoë Aubin", "NameFont": 1})", "--photo", portrait_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PHOTOS: the photo of Zoë Aubin is 300 x 400 pixels"), std::string::npos) << r.out;
  EXPECT_EQ(photoNames(), (std::vector<std::string>{"Zoë Aubin"}));

  // Found by key, the photo replaced; then removed.
  const std::string before = photoOf("Zoë Aubin");
  write(portrait_, talvorin::testing::makePng(talvorin::testing::uniformPicture(50, 60, {200})));
  r = run({"update", dir_, "OBITDATA", R"({"Name": "Zoë Aubin", "Line1": "In loving memory"})", "--photo", portrait_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(photoOf("Zoë Aubin"), before);
  // The photo replaced, and then the one removed, are each kept as a file of the backup folder.
  const auto keptFile = [](const std::string& out) {
    const std::string lead = "PHOTOS: the photo Zoë Aubin had is kept in ";
    const std::size_t at = out.find(lead);
    return at == std::string::npos ? std::string() : out.substr(at + lead.size(), out.find('\n', at) - at - lead.size());
  };
  const std::string replaced = keptFile(r.out);
  ASSERT_FALSE(replaced.empty()) << r.out;
  EXPECT_EQ(read(replaced), before);
  const std::string second = photoOf("Zoë Aubin");
  r = run({"update", dir_, "OBITDATA", R"({"Name": "Zoë Aubin"})", "--no-photo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("the photo of Zoë Aubin was removed"), std::string::npos) << r.out;
  EXPECT_TRUE(photoNames().empty());
  const std::string removed = keptFile(r.out);
  ASSERT_FALSE(removed.empty()) << r.out;
  EXPECT_EQ(read(removed), second);
}

TEST_F(PhotoCommands, ABadPictureChangesNeitherTheRecordsNorThePhotos) {
  const std::string export1 = at("before.json");
  ASSERT_EQ(run({"export", dir_, "OBITDATA", export1}).status, 0);
  struct Case {
    const char* name;
    std::string file;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"cut short", talvorin::testing::makeJpeg(talvorin::testing::uniformPicture(64, 64, {1, 2, 3})).substr(0, 400),
       "cut short or damaged"},
      {"CMYK", talvorin::testing::makeJpeg(talvorin::testing::uniformPicture(16, 16, {0, 0, 0, 50})), "CMYK"},
      {"not a picture", "GIF89a....", "not a JPEG or PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(at("bad"), c.file);
    const ToolRun r = run({"add", dir_, "OBITDATA", R"({"Name": "Nobody New"})", "--photo", at("bad")});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
  }
  const std::string export2 = at("after.json");
  ASSERT_EQ(run({"export", dir_, "OBITDATA", export2}).status, 0);
  EXPECT_EQ(read(export1), read(export2));
  EXPECT_TRUE(photoNames().empty());
  EXPECT_EQ(run({"add", dir_, "FORMS", R"({"Name": "X"})", "--photo", portrait_}).status, 1);
}

TEST_F(PhotoCommands, ExportAndImportCarryThePhotosInAFolderBesideTheFile) {
  ASSERT_EQ(run({"update", dir_, "OBITDATA", R"({"Name": "Rosa Delgado"})", "--photo", portrait_}).status, 0);
  const std::string kept = photoOf("Rosa Delgado");
  const std::string out = at("cards.json");
  ToolRun r = run({"export", dir_, "OBITDATA", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PHOTOS: 1 photo exported to " + at("cards.photos")), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(at("cards.photos/photos.json")));

  // Into another installation: records and photos together.
  const std::string other = init("other");
  r = run({"import", other, "OBITDATA", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PHOTOS: 1 photo imported"), std::string::npos) << r.out;
  {
    const DriveRootScope root(other);
    const std::optional<PhotoEntry> e = makePhotoStore()->get("Rosa Delgado");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->image, kept);
  }

  // Back into the first: the photos replaced are kept beside the backup of the records, and
  // importing that backup puts them back.
  putPhoto("Harold Brennan", kept);
  r = run({"import", dir_, "OBITDATA", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(photoNames(), (std::vector<std::string>{"Rosa Delgado"}));
  const std::size_t from = r.out.find("The records it replaced are in ") + 31;
  const std::string backup = r.out.substr(from, r.out.find(' ', from) - from);
  EXPECT_TRUE(fs::is_directory(fs::path(backup).replace_extension(".photos"))) << r.out;
  r = run({"import", dir_, "OBITDATA", backup});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(photoNames(), (std::vector<std::string>{"Harold Brennan", "Rosa Delgado"}));
}

TEST_F(PhotoCommands, AnImportWhosePhotosFolderIsBadChangesNothing) {
  const std::string out = at("cards.json");
  ASSERT_EQ(run({"update", dir_, "OBITDATA", R"({"Name": "Rosa Delgado"})", "--photo", portrait_}).status, 0);
  ASSERT_EQ(run({"export", dir_, "OBITDATA", out}).status, 0);
  const std::string records = read(out);
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string says;
  };
  const fs::path folder = at("cards.photos");
  const std::string index = read(folder / "photos.json");
  const std::vector<Case> cases = {
      {"a picture cut short", [&] { write(folder / "00001.png", read(folder / "00001.png").substr(0, 100)); },
       "cut short or damaged"},
      {"a file outside the folder",
       [&] {
         std::string bad = index;
         bad.replace(bad.find("00001.png"), 9, "../portrait.jpg");
         write(folder / "photos.json", bad);
       },
       "not a file of the folder itself"},
      {"no index", [&] { fs::remove(folder / "photos.json"); }, "photos.json"},
      {"an index cut short", [&] { write(folder / "photos.json", index.substr(0, index.size() / 2)); },
       "photos.json is not an index of photos (not valid JSON at line "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run({"export", dir_, "OBITDATA", out}).status, 0);
    c.spoil();
    write(out, "[]");  // an import that would empty the file, were it let through
    const ToolRun r = run({"import", dir_, "OBITDATA", out, "--allow-empty"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(photoNames(), (std::vector<std::string>{"Rosa Delgado"}));
    write(out, records);
    ASSERT_EQ(run({"export", dir_, "OBITDATA", at("now.json")}).status, 0);
    EXPECT_EQ(read(at("now.json")), records);
  }
}

TEST_F(PhotoCommands, CheckReportsPhotosThatCannotBeReadAndThoseOfNobody) {
  ASSERT_EQ(run({"update", dir_, "OBITDATA", R"({"Name": "Rosa Delgado"})", "--photo", portrait_}).status, 0);
  ToolRun r = run({"check", dir_});
  EXPECT_EQ(r.out.find("photo"), std::string::npos) << r.out;
  putPhoto("Harold Brennan", "\x89PNG\r\n\x1a\n broken");
  putPhoto("Harold Brennan Sr", photoOf("Rosa Delgado"));
  putPhoto("Eleanor Whitaker", "");
  r = run({"check", dir_});
  EXPECT_EQ(r.status, 1);
  const std::string all = r.out + r.err;
  EXPECT_NE(all.find("the photo of Harold Brennan cannot be read"), std::string::npos) << all;
  EXPECT_NE(all.find("the photo of Eleanor Whitaker is missing"), std::string::npos) << all;
  EXPECT_NE(all.find("the photo of Harold Brennan Sr belongs to nobody"), std::string::npos) << all;
  EXPECT_EQ(all.find("the photo of Rosa Delgado"), std::string::npos) << all;
}

// The record number an update of the person by name reports ("record 12 updated").
std::string recordNumberOf(const std::string& dir, const std::string& name) {
  const ToolRun r = testing::runTool({"update", dir, "OBITDATA", "{\"Name\": \"" + name + "\"}"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t at = r.out.find("record ") + 7;
  return r.out.substr(at, r.out.find(' ', at) - at);
}

TEST_F(PhotoCommands, ARenamedPersonTakesThePhotoAlongAndADeletedOneLeavesNoneOfNobody) {
  ASSERT_EQ(run({"update", dir_, "OBITDATA", R"({"Name": "Rosa Delgado"})", "--photo", portrait_}).status, 0);
  const std::string kept = photoOf("Rosa Delgado");
  const std::string number = recordNumberOf(dir_, "Rosa Delgado");
  ToolRun r = run({"update", dir_, "OBITDATA", "{\"RecordNumber\": " + number + ", \"Name\": \"Rosa Vance\"}"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PHOTOS: the photo went with the name to Rosa Vance"), std::string::npos) << r.out;
  EXPECT_EQ(photoNames(), (std::vector<std::string>{"Rosa Vance"}));
  EXPECT_EQ(photoOf("Rosa Vance"), kept);
  r = run({"check", dir_});
  EXPECT_EQ((r.out + r.err).find("belongs to nobody"), std::string::npos) << r.out;

  r = run({"delete", dir_, "OBITDATA", R"({"Name": "Rosa Vance"})"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(photoNames().empty());
  const fs::path aside = fs::path(dir_) / "VELDRANE" / "BACKUP" / "PHOTOS";
  ASSERT_TRUE(fs::is_directory(aside)) << r.out;
  EXPECT_NE(r.out.find("the photo of Rosa Vance is kept in " + aside.string()), std::string::npos) << r.out;
  for (const auto& f : fs::directory_iterator(aside)) EXPECT_EQ(read(f.path()), kept);
}

// A restore of the version before a rename gives the name back, and the photo goes back with it.
TEST_F(PhotoCommands, ARestoreOfTheEarlierNameBringsThePhotoBack) {
  ASSERT_EQ(run({"update", dir_, "OBITDATA", R"({"Name": "Rosa Delgado"})", "--photo", portrait_}).status, 0);
  const std::string kept = photoOf("Rosa Delgado");
  const std::string number = recordNumberOf(dir_, "Rosa Delgado");
  ASSERT_EQ(run({"update", dir_, "OBITDATA", "{\"RecordNumber\": " + number + ", \"Name\": \"Rosa Vance\"}"}).status, 0);
  ToolRun r = run({"history", dir_, "OBITDATA"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string id = r.out.substr(1, r.out.find(' ') - 1);  // the newest: "#12  ..."
  r = run({"restore", dir_, "OBITDATA", id});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PHOTOS: the photo went with the name to Rosa Delgado"), std::string::npos) << r.out;
  EXPECT_EQ(photoNames(), (std::vector<std::string>{"Rosa Delgado"}));
  EXPECT_EQ(photoOf("Rosa Delgado"), kept);
}

// A write the store refuses (the file holds a trigger another program made, so it is read only)
// leaves the photo under the old name alone, with no copy under the new one.
TEST_F(PhotoCommands, ARenameTheFileRefusesLeavesThePhotoWhereItWas) {
  ASSERT_EQ(run({"update", dir_, "OBITDATA", R"({"Name": "Rosa Delgado"})", "--photo", portrait_}).status, 0);
  const std::string number = recordNumberOf(dir_, "Rosa Delgado");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((fs::path(dir_) / "VELDRANE" / "DATA" / "OBITDATA.DAT").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "CREATE VIEW spy AS SELECT 1", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const ToolRun r = run({"update", dir_, "OBITDATA", "{\"RecordNumber\": " + number + ", \"Name\": \"Rosa Vance\"}"});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(photoNames(), (std::vector<std::string>{"Rosa Delgado"}));
}

}  // namespace
}  // namespace talvorin::veldata
