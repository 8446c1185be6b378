// The photo store on either side (SQLite here; the same tests on the test server in the build
// with TALVORIN_TEST_POSTGRES), and the person's photo made from a file into it.
#include "records/photo_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "photos/image_decoder.hpp"
#include "photos/person_photo.hpp"
#include "photos/photo_follow.hpp"
#include "support/image_files.hpp"
#include "support/temp_install.hpp"
#ifdef TALVORIN_TEST_POSTGRES
#include "support/pg_test_db.hpp"
#endif

namespace talvorin {
namespace {

class PhotoStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef TALVORIN_TEST_POSTGRES
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
    store_ = makePostgresPhotoStore(testing::PgTestDb::kService);
#else
    store_ = makeSqlitePhotoStore(install_.at("VELDRANE/DATA/PHOTOS.DB"));
#endif
  }

  static PhotoEntry entry(const std::string& name, const std::string& image) {
    return PhotoEntry{name, image, name + ".jpg", 1767225600};
  }

#ifdef TALVORIN_TEST_POSTGRES
  testing::PgTestDb db_;
#endif
  testing::TempInstall install_;
  std::unique_ptr<PhotoStore> store_;
};

TEST_F(PhotoStoreTest, ANewInstallationHasNoPhotosAndNoStoreUntilTheFirst) {
  EXPECT_FALSE(store_->exists());
  EXPECT_EQ(store_->get("Rosa Delgado"), std::nullopt);
  EXPECT_TRUE(store_->names().empty());
  EXPECT_FALSE(store_->remove("Rosa Delgado"));
  EXPECT_FALSE(store_->exists());
  store_->put(entry("Rosa Delgado", "one"));
  EXPECT_TRUE(store_->exists());
}

TEST_F(PhotoStoreTest, PutReplacesRemoveForgetsAndNamesAreInByteOrder) {
  // Bytes of every value, a NUL among them, come back exactly.
  const std::string binary("\x89PNG\0\xFF\x01", 7);
  store_->put(entry("Zoë Aubin", binary));
  store_->put(entry("Rosa Delgado", "first"));
  store_->put(entry("Rosa Delgado", "second"));
  store_->put(entry("rosa delgado", "another person"));
  EXPECT_EQ(store_->names(), (std::vector<std::string>{"Rosa Delgado", "Zoë Aubin", "rosa delgado"}));
  ASSERT_TRUE(store_->get("Zoë Aubin"));
  EXPECT_EQ(store_->get("Zoë Aubin")->image, binary);
  const std::optional<PhotoEntry> rosa = store_->get("Rosa Delgado");
  ASSERT_TRUE(rosa);
  EXPECT_EQ(rosa->image, "second");
  EXPECT_EQ(rosa->source, "Rosa Delgado.jpg");
  EXPECT_EQ(rosa->addedAt, 1767225600);
  EXPECT_TRUE(store_->remove("Rosa Delgado"));
  EXPECT_FALSE(store_->remove("Rosa Delgado"));
  EXPECT_EQ(store_->get("Rosa Delgado"), std::nullopt);
  std::vector<std::string> scanned;
  store_->scan([&](const PhotoEntry& e) { scanned.push_back(e.name + "=" + e.image.substr(0, 3)); });
  EXPECT_EQ(scanned, (std::vector<std::string>{"Zoë Aubin=" + binary.substr(0, 3), "rosa delgado=ano"}));
}

TEST_F(PhotoStoreTest, ReplaceAllIsAllOrNothing) {
  store_->put(entry("Old One", "old"));
  store_->replaceAll([](const auto& add) {
    add(entry("A", "a"));
    add(entry("B", "b"));
  });
  EXPECT_EQ(store_->names(), (std::vector<std::string>{"A", "B"}));
  // A failure while the new entries arrive leaves the old ones.
  EXPECT_THROW(store_->replaceAll([](const auto& add) {
    add(entry("C", "c"));
    throw std::runtime_error("the folder went away");
  }),
               std::runtime_error);
  EXPECT_EQ(store_->names(), (std::vector<std::string>{"A", "B"}));
  store_->replaceAll([](const auto&) {});
  EXPECT_TRUE(store_->names().empty());
}

// A photo following its person's name key around the record's write: the photos of every name
// afterwards ("name=image"), and the pictures kept aside in the backup folder.
struct FollowCase {
  const char* name;
  std::vector<PhotoEntry> before;
  std::string from, to;            // to "": the record is deleted
  std::set<std::string> stillUsed;  // names another record still has
  bool written;
  std::vector<std::string> after;
  std::vector<std::string> keptAside;
};

TEST_F(PhotoStoreTest, APhotoFollowsItsNameOrGoesWithItsPersonAndAFailedWriteChangesNothing) {
  const auto rosa = [] { return entry("Rosa Delgado", "rosa"); };
  const std::vector<FollowCase> cases = {
      {"renamed", {rosa()}, "Rosa Delgado", "Rosa Vance", {}, true, {"Rosa Vance=rosa"}, {}},
      {"renamed, the old name kept by another record", {rosa()}, "Rosa Delgado", "Rosa Vance", {"Rosa Delgado"}, true,
       {"Rosa Delgado=rosa", "Rosa Vance=rosa"}, {}},
      {"renamed to a name with a photo of its own", {rosa(), entry("Rosa Vance", "vance")}, "Rosa Delgado",
       "Rosa Vance", {}, true, {"Rosa Vance=vance"}, {"rosa"}},
      {"rename not written", {rosa()}, "Rosa Delgado", "Rosa Vance", {}, false, {"Rosa Delgado=rosa"}, {}},
      {"rename not written, the new name's own photo untouched", {rosa(), entry("Rosa Vance", "vance")},
       "Rosa Delgado", "Rosa Vance", {}, false, {"Rosa Delgado=rosa", "Rosa Vance=vance"}, {}},
      {"renamed without a photo", {entry("Other", "o")}, "Rosa Delgado", "Rosa Vance", {}, true, {"Other=o"}, {}},
      {"deleted", {rosa()}, "Rosa Delgado", "", {}, true, {}, {"rosa"}},
      {"deleted, another record of the name left", {rosa()}, "Rosa Delgado", "", {"Rosa Delgado"}, true,
       {"Rosa Delgado=rosa"}, {}},
      {"deletion not written", {rosa()}, "Rosa Delgado", "", {}, false, {"Rosa Delgado=rosa"}, {}},
  };
  const std::filesystem::path aside = install_.at("VELDRANE/BACKUP/PHOTOS");
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.name);
    store_->replaceAll([&](const auto& add) {
      for (const PhotoEntry& e : c.before) add(e);
    });
    std::error_code ec;
    std::filesystem::remove_all(aside, ec);
    {
      PhotoFollow follow(*store_, c.from, c.to, [&](std::string_view n) { return c.stillUsed.count(std::string(n)) > 0; });
      if (c.written) {
        follow.written();
      } else {
        follow.notWritten();
      }
    }
    std::vector<std::string> after;
    store_->scan([&](const PhotoEntry& e) { after.push_back(e.name + "=" + e.image); });
    EXPECT_EQ(after, c.after);
    std::vector<std::string> kept;
    for (const auto& f : std::filesystem::directory_iterator(aside, ec)) kept.push_back(testing::TempDir::read(f.path()));
    EXPECT_EQ(kept, c.keptAside);
  }
}

// A store that refuses to be written: the rename must stop before the record is written.
TEST_F(PhotoStoreTest, AStoreThatCannotBeWrittenStopsTheRenameBeforeAnythingChanges) {
  struct Refusing final : PhotoStore {
    PhotoStore& inner;
    explicit Refusing(PhotoStore& s) : inner(s) {}
    std::string describe() const override { return inner.describe(); }
    bool exists() override { return inner.exists(); }
    std::optional<PhotoEntry> get(std::string_view n) override { return inner.get(n); }
    void put(const PhotoEntry&) override { throw BackendError(FileError::Other, "the disk is full"); }
    bool remove(std::string_view n) override { return inner.remove(n); }
    std::vector<std::string> names() override { return inner.names(); }
    void scan(const std::function<void(const PhotoEntry&)>& fn) override { inner.scan(fn); }
    void replaceAll(const PhotoFill& fill) override { inner.replaceAll(fill); }
  } refusing(*store_);
  store_->put(entry("Rosa Delgado", "rosa"));
  EXPECT_THROW(PhotoFollow(refusing, "Rosa Delgado", "Rosa Vance", {}), BackendError);
  EXPECT_EQ(store_->names(), (std::vector<std::string>{"Rosa Delgado"}));
}

#ifndef TALVORIN_TEST_POSTGRES
TEST_F(PhotoStoreTest, AFileThatIsNotAStoreOfPhotosIsReportedAndLeftAlone) {
  const std::string path = install_.at("VELDRANE/DATA/PHOTOS.DB");
  testing::TempDir::write(path, "this is no database, but somebody's notes");
  EXPECT_THROW(store_->get("A"), BackendError);
  try {
    store_->put(entry("A", "a"));
    ADD_FAILURE() << "written";
  } catch (const BackendError& e) {
    EXPECT_NE(std::string(e.what()).find("PHOTOS.DB is not a database file of photos"), std::string::npos) << e.what();
  }
  EXPECT_EQ(testing::TempDir::read(path), "this is no database, but somebody's notes");
}

// Attaching decodes first: a file that is no good leaves the person's photo as it was.
TEST_F(PhotoStoreTest, AttachingKeepsAnUprightGreyPictureAndABadFileChangesNothing) {
  const std::string good = install_.at("portrait.jpg");
  testing::TempDir::write(good, testing::makeJpeg(testing::uniformPicture(3000, 4000, {200, 150, 120}),
                                                  testing::JpegOptions().turned(6)));
  const PhotoSummary summary = attachPersonPhoto(*store_, "Rosa Delgado", good, "PHOTOS/NEW/portrait.jpg");
  // 3000 x 4000 turned on its side is 4000 x 3000; it covers 2100 x 1500 at 2100 x 1575.
  EXPECT_EQ(summary.width, 2100);
  EXPECT_EQ(summary.height, 1575);
  EXPECT_TRUE(describePhotoSize(summary).starts_with("2100 x 1575 pixels (3.50 x 2.62 in at 600 dpi), ")) << describePhotoSize(summary);
  const std::optional<PhotoEntry> kept = store_->get("Rosa Delgado");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->source, "PHOTOS/NEW/portrait.jpg");

  const std::string bad = install_.at("cut.jpg");
  testing::TempDir::write(bad, testing::makeJpeg(testing::uniformPicture(300, 400, {0})).substr(0, 500));
  EXPECT_THROW(attachPersonPhoto(*store_, "Rosa Delgado", bad, "cut.jpg"), ImageError);
  EXPECT_EQ(store_->get("Rosa Delgado")->image, kept->image);

  std::string problem = "unset";
  const std::optional<GreyImage> loaded = loadPersonPhoto("Rosa Delgado                 ", &problem);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(loaded->width, 2100);
  EXPECT_NEAR(pixelAt(*loaded, 1000, 700), 160, 4);
  EXPECT_EQ(loadPersonPhoto("Nobody", &problem), std::nullopt);
  EXPECT_EQ(problem, "");

  store_->put(PhotoEntry{"Broken", "\x89PNG not really", "x.png", 0});
  EXPECT_EQ(loadPersonPhoto("Broken", &problem), std::nullopt);
  EXPECT_NE(problem.find("The photo of Broken cannot be read"), std::string::npos) << problem;
}
#endif

}  // namespace
}  // namespace talvorin
