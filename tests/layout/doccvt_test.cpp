// DOCCVT: the temporary name, the rewrite as clean lines, and a job file that is never lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "jobs/job_test_data.hpp"
#include "layout/doccvt.hpp"

namespace talvorin {
namespace {

using testing::JobInstall;
using testing::TempInstall;

TEST(DoccvtNames, DirectoryPartIsUpToTheRightmostBackslashElseColon) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\VELDRANE\\DATA\\PCLPRINT.TXT", "\\VELDRANE\\DATA\\"},
      {"PCLPRINT.TXT", ""},
      {"\\PCLPRINT.TXT", "\\"},
      {"C:PCLPRINT.TXT", "C:"},
      {"C:\\DATA\\A:B.TXT", "C:\\DATA\\"},
      {"", ""},
  };
  for (const auto& [name, directory] : cases) EXPECT_EQ(doccvtDirectory(name), directory) << name;
}

TEST(DoccvtNames, TemporaryNameHasFiveDigits) {
  EXPECT_EQ(doccvtTempName("\\VELDRANE\\DATA\\", 42), "\\VELDRANE\\DATA\\TMP00042.TMP");
  EXPECT_EQ(doccvtTempName("", 0), "TMP00000.TMP");
  EXPECT_EQ(doccvtTempName("C:", 99999), "C:TMP99999.TMP");
}

class Doccvt : public ::testing::Test {
 protected:
  std::filesystem::path job() const { return in.install.data() / "PCLPRINT.TXT"; }
  // The files of the data directory other than the data files and their journals.
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(in.install.data())) {
      std::string name = e.path().filename().string();
      if (name.find(".DAT") == std::string::npos) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  JobInstall in;
};

TEST_F(Doccvt, RewritesEveryLineWithoutTrailingBlanksEndedByCrLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"\r\rab  \n\rcd\r\n\r\r\r", "\r\n\r\nab\r\ncd\r\n\r\n\r\n\r\n"},
      {"   \r\n", "\r\n"},
      {"one\ntwo\rthree", "one\r\ntwo\r\nthree\r\n"},
      {"a\n\nb", "a\r\n\r\nb\r\n"},                // LF LF is two line ends, not a pair
      {"a\x1a b \t \r\n", "a\x1a b \t\r\n"},       // Ctrl+Z is data; only blanks are trimmed
      {std::string(300, 'x') + "  \r\n", std::string(300, 'x') + "\r\n"},  // never split
  };
  for (const auto& [input, output] : cases) {
    TempInstall::write(job(), input);
    DOCCVT("\\VELDRANE\\DATA\\PCLPRINT.TXT");
    EXPECT_EQ(TempInstall::read(job()), output) << ::testing::PrintToString(input);
    EXPECT_EQ(others(), std::vector<std::string>{"PCLPRINT.TXT"});
  }
}

TEST_F(Doccvt, JobFileBecomesOneLinePerTemplateLineAndOneEmptyLinePerMark) {
  const std::string generated = JobInstall::fixture("type_d_page_one_record.pcl");
  TempInstall::write(job(), generated);
  const std::string before = in.screen.dump();
  DOCCVT("\\VELDRANE\\DATA\\PCLPRINT.TXT");
  // Marks, copies line, set-up and name line (its blanks stand before the form feed), the
  // CR after the block end, closing mark, footer.
  const std::string nameLine = generated.substr(10, 113);
  EXPECT_EQ(TempInstall::read(job()), "\r\n\r\n\x1b&l1X\r\n" + nameLine + "\r\n\r\n\r\n\r\n");
  EXPECT_EQ(in.screen.dump(), before);  // its window is closed again
}

TEST_F(Doccvt, TemporaryNameOfAnotherFileIsPassedOverAndLeftAlone) {
  TempInstall::write(in.install.data() / "TMP00042.TMP", "not ours");
  TempInstall::write(job(), "line  \r\n");
  std::vector<int> numbers{42, 42, 7};
  std::size_t next = 0;
  DOCCVT("\\VELDRANE\\DATA\\PCLPRINT.TXT", [&] { return numbers.at(next++); });
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(TempInstall::read(in.install.data() / "TMP00042.TMP"), "not ours");
  EXPECT_EQ(TempInstall::read(job()), "line\r\n");
  EXPECT_EQ(others(), (std::vector<std::string>{"PCLPRINT.TXT", "TMP00042.TMP"}));
}

TEST_F(Doccvt, MissingJobFileStopsAndCreatesNothing) {
  in.screen.press('N');  // the operator goes on after the stop message
  DOCCVT("\\VELDRANE\\DATA\\PCLPRINT.TXT");
  EXPECT_EQ(in.screen.keysLeft(), 0u);
  EXPECT_TRUE(others().empty());
}

TEST_F(Doccvt, NoFreeTemporaryNameStopsAndLeavesEveryFileAsItWas) {
  TempInstall::write(in.install.data() / "TMP00042.TMP", "not ours");
  TempInstall::write(job(), "kept  \r\n");
  in.screen.press('N');
  DOCCVT("\\VELDRANE\\DATA\\PCLPRINT.TXT", [] { return 42; });
  EXPECT_EQ(in.screen.keysLeft(), 0u);
  EXPECT_EQ(TempInstall::read(job()), "kept  \r\n");
  EXPECT_EQ(TempInstall::read(in.install.data() / "TMP00042.TMP"), "not ours");
  EXPECT_EQ(others(), (std::vector<std::string>{"PCLPRINT.TXT", "TMP00042.TMP"}));
}

TEST_F(Doccvt, FolderThatDoesNotExistStops) {
  in.screen.press('N');
  DOCCVT("\\VELDRANE\\NOPE\\PCLPRINT.TXT");
  EXPECT_EQ(in.screen.keysLeft(), 0u);
  EXPECT_FALSE(std::filesystem::exists(in.install.root() / "VELDRANE" / "NOPE"));
}

}  // namespace
}  // namespace talvorin
