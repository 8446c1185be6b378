// The last run's record against the files on disk, read through the file environment.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/paths.hpp"
#include "jobs/last_run.hpp"
#include "support/last_run_fixture.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

// The host's files, handed out a few bytes at a time, as a slow pipe or a network drive may;
// counts the files opened for reading so a read that goes around it shows.
class ShortReads final : public Env {
 public:
  std::unique_ptr<ReadableFile> openReadable(const std::string& path, int& err) override {
    auto file = Env::host().openReadable(path, err);
    if (!file) return nullptr;
    ++opened;
    return std::make_unique<Piecewise>(std::move(file));
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    ++listed;
    return Env::host().listDirectory(path, names);
  }
  std::unique_ptr<WritableFile> openWritable(const std::string& path, WriteMode mode, int& err) override {
    return Env::host().openWritable(path, mode, err);
  }
  int rename(const std::string& from, const std::string& to) override { return Env::host().rename(from, to); }
  int remove(const std::string& path) override { return Env::host().remove(path); }
  std::int64_t nowMicros() override { return Env::host().nowMicros(); }
  void sleepMicros(std::int64_t micros) override { Env::host().sleepMicros(micros); }

  int opened = 0;
  int listed = 0;

 private:
  // Reads of 1, 2, ... 13 bytes in turn: never a whole number of the digest's 8-byte words.
  class Piecewise final : public ReadableFile {
   public:
    explicit Piecewise(std::unique_ptr<ReadableFile> file) : file_(std::move(file)) {}
    long read(char* data, std::size_t size, int& err) override {
      next_ = next_ % 13 + 1;
      return file_->read(data, std::min(size, next_), err);
    }

   private:
    std::unique_ptr<ReadableFile> file_;
    std::size_t next_ = 0;
  };
};

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

TEST(LastRun, FilesReadInShortPiecesMatchTheirRecordAndAChangedByteDoesNot) {
  testing::TempInstall install;
  const std::string page = pattern(70001);  // more than one 64 KB piece, not whole words
  ASSERT_TRUE(testing::makeFinishedRun("copies\r\n", page, pattern(13)));
  ShortReads reads;
  {
    ScopedEnv use(reads);
    EXPECT_EQ(lastRunState(), LastRunState::Finished);
    EXPECT_GT(reads.opened, 0) << "the files were read around the environment";

    std::string changed = page;
    changed[65540] = static_cast<char>(changed[65540] ^ 1);
    testing::TempInstall::write(hostPath(kPageJobFile), changed);
    EXPECT_EQ(lastRunState(), LastRunState::NotFinished);
  }
}

TEST(HostEnv, ReadsAFileToItsEndAndListsADirectoryWithoutItsDotEntries) {
  testing::TempDir dir;
  testing::TempInstall::write(dir.root() / "A.TXT", "abc");
  testing::TempInstall::write(dir.root() / "B.TXT", "");
  Env& env = Env::host();

  int err = -1;
  auto file = env.openReadable((dir.root() / "A.TXT").string(), err);
  ASSERT_TRUE(file);
  char buffer[8];
  EXPECT_EQ(file->read(buffer, sizeof buffer, err), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(file->read(buffer, sizeof buffer, err), 0);
  EXPECT_FALSE(env.openReadable((dir.root() / "MISSING.TXT").string(), err));
  EXPECT_EQ(err, ENOENT);

  std::vector<std::string> names{"left over"};
  EXPECT_EQ(env.listDirectory(dir.root().string(), names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(env.listDirectory((dir.root() / "MISSING").string(), names), ENOENT);
}

}  // namespace
}  // namespace talvorin
