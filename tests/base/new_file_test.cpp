// Files written whole: created new under a name of their own and renamed into place, never
// written through a link planted under the final name, and never left behind half written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "base/env.hpp"
#include "base/new_file.hpp"
#include "support/temp_install.hpp"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

struct Planted {
  const char* name;
  // What lies under the target's name before the write; `outside` is a file elsewhere.
  std::function<void(const fs::path& target, const fs::path& outside)> plant;
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

const Planted kPlanted[] = {
    {"nothing", [](const fs::path&, const fs::path&) {}},
    {"an_earlier_file", [](const fs::path& t, const fs::path&) { TempInstall::write(t, "earlier"); }},
    {"a_link_to_a_file_elsewhere", [](const fs::path& t, const fs::path& o) { fs::create_symlink(o, t); }},
    {"a_dangling_link", [](const fs::path& t, const fs::path& o) { fs::create_symlink(o.string() + ".none", t); }},
    {"a_hard_link_to_a_file_elsewhere", [](const fs::path& t, const fs::path& o) { fs::create_hard_link(o, t); }},
};

class WrittenWhole : public ::testing::TestWithParam<Planted> {
 protected:
  TempDir dir_;
  fs::path target() const { return dir_.root() / "OUT.TXT"; }
  fs::path outside() const { return dir_.root() / "elsewhere.txt"; }
  void SetUp() override {
    TempInstall::write(outside(), "precious");
    GetParam().plant(target(), outside());
  }
  void expectWritten() const {
    struct stat st {};
    ASSERT_EQ(::lstat(target().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(TempInstall::read(target()), "new bytes");
    EXPECT_EQ(TempInstall::read(outside()), "precious");
    EXPECT_FALSE(fs::exists(outside().string() + ".none"));
    for (const auto& e : fs::directory_iterator(dir_.root())) {
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    }
  }
};

TEST_P(WrittenWhole, ThroughANewFile) {
  ASSERT_EQ(writeWholeFile(target().string(), "new bytes"), 0);
  expectWritten();
}

TEST_P(WrittenWhole, ThroughTheFileEnvironment) {
  int err = 0;
  auto file = Env::host().openWritable(target().string(), WriteMode::Replace, err);
  ASSERT_TRUE(file) << std::strerror(err);
  EXPECT_EQ(file->append("new bytes"), 0);
  EXPECT_EQ(file->close(), 0);
  expectWritten();
}

INSTANTIATE_TEST_SUITE_P(UnderTheName, WrittenWhole, ::testing::ValuesIn(kPlanted),
                         [](const ::testing::TestParamInfo<Planted>& p) { return std::string(p.param.name); });

TEST(NewFile, AddingToALinkIsRefused) {
  TempDir dir;
  TempInstall::write(dir.root() / "elsewhere.txt", "precious");
  fs::create_symlink(dir.root() / "elsewhere.txt", dir.root() / "LOG.TXT");
  int err = 0;
  EXPECT_FALSE(Env::host().openWritable((dir.root() / "LOG.TXT").string(), WriteMode::Append, err));
  EXPECT_NE(err, 0);
  EXPECT_EQ(TempInstall::read(dir.root() / "elsewhere.txt"), "precious");
}

TEST(NewFile, AFileNotCommittedLeavesNothingAndTheTargetAsItWas) {
  TempDir dir;
  const fs::path target = dir.root() / "OUT.TXT";
  TempInstall::write(target, "earlier");
  {
    NewFile file(target.string());
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(file.write("half"));
  }
  EXPECT_EQ(TempInstall::read(target), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), fs::directory_iterator()), 1);
}

// Two writers of one name at once never share a temporary file, and a name claimed with
// commitNew is never taken from another.
TEST(NewFile, NamesOfTheirOwnAndClaimsThatDoNotReplace) {
  TempDir dir;
  const std::string target = (dir.root() / "B.json").string();
  NewFile a(target), b(target);
  ASSERT_TRUE(a.isOpen() && b.isOpen());
  EXPECT_NE(a.partPath(), b.partPath());
  EXPECT_EQ(partNameProcess(fs::path(a.partPath()).filename().string()), static_cast<long>(::getpid()));
  EXPECT_EQ(partNameProcess("B.json"), 0);
  a.write("a");
  b.write("b");
  EXPECT_EQ(a.commitNew(), 0);
  EXPECT_EQ(b.commitNew(), EEXIST);
  EXPECT_EQ(b.commitNewAs(target + ".2"), 0);
  EXPECT_EQ(TempInstall::read(target), "a");
  EXPECT_EQ(TempInstall::read(target + ".2"), "b");
}

}  // namespace
}  // namespace talvorin::testing
