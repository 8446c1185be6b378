// Text-line files, the text operations and DOS path mapping.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/paths.hpp"
#include "textfiles/text_file.hpp"
#include "support/temp_install.hpp"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

struct LinesCase {
  const char* what;
  // Held as a std::string so that the long cases can be built by repetition; the file gets exactly
  // these bytes.
  std::string bytes;
  std::vector<std::string> lines;  // without padding
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.what; }

class ReadLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ReadLines, SplitAtEveryLineEnd) {
  TempInstall install;
  TempInstall::write(install.data() / "IN.TXT", GetParam().bytes);
  // The trailing blanks are not part of the name, as the file written above is found without them.
  TextFile f("\\VELDRANE\\DATA\\IN.TXT   ");
  f.OpenTextFile();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  std::vector<std::string> got;
  std::string record;
  while (!f.TextFileAtEnd()) {
    f.ReadLine(record);
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    // A record is never shorter than the record width. Shorter lines are filled up with blanks,
    // and longer ones arrive whole, so a reader must not assume a fixed size.
    ASSERT_GE(record.size(), TextFile::kRecordWidth);
    // For a record of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // line becomes empty.
    const std::string line(record.substr(0, record.find_last_not_of(' ') + 1));
    // Padding is blanks only, and only up to the record width.
    if (line.size() < TextFile::kRecordWidth) {
      EXPECT_EQ(record.size(), TextFile::kRecordWidth);
    }
    got.push_back(line);
  }
  EXPECT_EQ(got, GetParam().lines);
  f.ReadLine(record);
  EXPECT_NE(LastErrorCode(), FileError::None);  // reading past the end is reported
  EXPECT_EQ(got, GetParam().lines);

  f.RewindTextFile();
  // An empty file must still be at its end after the rewind; for the other cases this condition
  // holds by itself.
  ASSERT_FALSE(GetParam().lines.empty() && !f.TextFileAtEnd());
  if (!GetParam().lines.empty()) {
    f.ReadLine(record);
    // Compared over the length of the expected line only, because the record carries padding.
    EXPECT_EQ(record.substr(0, GetParam().lines[0].size()), GetParam().lines[0]);
  }
  f.CloseTextFile();
}

// CR LF and LF CR each end one line, and so does a CR or LF without its partner. In "b\n\n\rc" the
// first LF ends "b", and the following LF CR pair is one empty line. An end at the very end of the
// file adds no further line, and text after the last end is still delivered.
const LinesCase kLines[] = {
    {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
    {"LF CR", "one\n\rtwo\n\r", {"one", "two"}},
    {"lone CR and lone LF", "one\rtwo\nthree", {"one", "two", "three"}},
    {"pairs count once, doubled ends are empty lines", "a\r\n\r\nb\n\n\rc\r\r", {"a", "", "b", "", "c", ""}},
    {"final line without end", "one\r\ntwo", {"one", "two"}},
    {"empty file", "", {}},
    {"Ctrl+Z is data", "a\x1A" "b\r\n\x1A\r\n", {"a\x1A" "b", "\x1A"}},
    {"line of exactly 255", std::string(255, 'x') + "\r\n", {std::string(255, 'x')}},
    {"line longer than 255 delivered whole", std::string(300, 'y') + "\r\nz", {std::string(300, 'y'), "z"}},
    {"line longer than the read buffer", std::string(70000, 'q') + "\n", {std::string(70000, 'q')}},
    {"CP437 bytes kept", "\xB3\xC4\xDB\r\n", {"\xB3\xC4\xDB"}},
};

INSTANTIATE_TEST_SUITE_P(TextFile, ReadLines, ::testing::ValuesIn(kLines), [](const auto& tc) {
  std::string n = tc.param.what;
  // Test names take only letters, digits and underscores, so "CR LF" becomes "CR_LF". The cast
  // matters because isalnum must not be given a negative value.
  for (char& c : n) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(TextFile, AppendLineDropsTrailingBlanksAndEndsWithCrLf) {
  TempInstall install;
  TextFile f("\\VELDRANE\\DATA\\OUT.TXT");
  TempInstall::write(install.data() / "OUT.TXT", "old contents");
  f.CreateTextFile();  // replaces
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  // Only blanks are cut from the end: the tab stays in "tab\t ", the leading blank stays in "
  // lead", and a line of three blanks is written as an empty one.
  for (const char* line : {"first   ", "", "tab\t ", "   ", " lead", "\x1B&l1X"}) f.AppendLine(line);
  f.CloseTextFile();
  // Checked again after the close, because appended lines are buffered and a failed write may show
  // up only here.
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(TempInstall::read(install.data() / "OUT.TXT"),
            "first\r\n\r\ntab\t\r\n\r\n lead\r\n\x1B&l1X\r\n");
}

TEST(TextFile, CreateNewRefusesAnExistingName) {
  TempInstall install;
  TempInstall::write(install.data() / "TMP00001.TMP", "someone else's");
  TextFile f("\\VELDRANE\\DATA\\TMP00001.TMP");
  f.CreateNewTextFile();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  EXPECT_NE(LastErrorText().find("TMP00001.TMP"), std::string::npos) << LastErrorText();
  EXPECT_NE(LastErrorText().find("already exists"), std::string::npos) << LastErrorText();
  // The refusal must leave the other file's bytes as they were.
  EXPECT_EQ(TempInstall::read(install.data() / "TMP00001.TMP"), "someone else's");

  // The same object is usable again under a new name after the failure.
  f.setName("\\VELDRANE\\DATA\\TMP00002.TMP");
  f.CreateNewTextFile();
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  f.AppendLine("x");
  f.CloseTextFile();
  EXPECT_EQ(TempInstall::read(install.data() / "TMP00002.TMP"), "x\r\n");
}

TEST(TextFile, RenameReplacesTheTargetAndRemoveDeletes) {
  TempInstall install;
  TempInstall::write(install.data() / "NEW.TMP", "new");
  TempInstall::write(install.data() / "JOB.TXT", "old");
  TextFile f("\\VELDRANE\\DATA\\NEW.TMP");
  // The target exists already and is replaced; its trailing blanks are ignored, as in the other
  // names.
  f.RenameFile("\\VELDRANE\\DATA\\JOB.TXT  ");
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(TempInstall::read(install.data() / "JOB.TXT"), "new");
  EXPECT_FALSE(fs::exists(install.data() / "NEW.TMP"));

  // The object is given the new name explicitly before the removal, so the test does not rely on
  // its name following the rename.
  f.setName("\\VELDRANE\\DATA\\JOB.TXT");
  f.RemoveFile();
  EXPECT_EQ(LastErrorCode(), FileError::None);
  EXPECT_FALSE(fs::exists(install.data() / "JOB.TXT"));
}

struct FailureCase {
  const char* what;
  // A plain function pointer is enough because the lambdas capture nothing; each gets a fresh
  // TextFile named MISSING.TXT.
  void (*run)(TextFile&);
  FileError code;
};

TEST(TextFile, FailuresNameTheFile) {
  TempInstall install;
  const FailureCase cases[] = {
      {"open missing", [](TextFile& f) { f.OpenTextFile(); }, FileError::NotFound},
      {"remove missing", [](TextFile& f) { f.RemoveFile(); }, FileError::NotFound},
      {"rename missing", [](TextFile& f) { f.RenameFile("\\VELDRANE\\DATA\\B.TXT"); }, FileError::NotFound},
      {"create in a missing folder",
       [](TextFile& f) {
         // The folder is missing too, but the file name stays MISSING.TXT so that the shared check
         // of the error text fits this case as well.
         f.setName("\\VELDRANE\\NOPE\\MISSING.TXT");
         f.CreateTextFile();
       },
       FileError::NotFound},
      {"append to a file not open", [](TextFile& f) { f.AppendLine("x"); }, FileError::Other},
      {"read a file not open", [](TextFile& f) {
         std::string r;
         f.ReadLine(r);
       },
       FileError::Other},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextFile f("\\VELDRANE\\DATA\\MISSING.TXT");
    c.run(f);
    EXPECT_EQ(LastErrorCode(), c.code);
    EXPECT_NE(LastErrorText().find("MISSING.TXT"), std::string::npos) << LastErrorText();
  }
}

// Appends are buffered: a disk that fills up is still reported, as a failed write, by the
// append whose bytes met it or at the latest by the close, and no append after it succeeds.
TEST(TextFile, FullDiskIsReportedByAnAppendOrTheClose) {
  // Each line takes 62 bytes with its CR LF. Three lines make 186 bytes, more than either limit,
  // yet few enough to wait in the buffer until the close; 5000 lines make 310000, so the failure
  // is met while appending.
  const std::pair<const char*, int> cases[] = {{"a few lines", 3}, {"more than the buffer holds", 5000}};
  for (const auto& [what, lines] : cases) {
    for (const std::size_t fitted : {std::size_t{0}, std::size_t{100}}) {
      SCOPED_TRACE(std::string(what) + ", full after " + std::to_string(fitted) + " bytes");
      TempInstall install;
      FailingEnv full(FailingEnv::fullDiskAt("FULL.TXT", fitted));
      // Declared after the environment it installs, so it is destroyed first and the failing
      // environment is never in use after its own end.
      ScopedEnv use(full);
      TextFile f("\\VELDRANE\\DATA\\FULL.TXT");
      f.CreateTextFile();
      ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
      // Number of the first append that failed, or 0 while none has. It stays 0 when only the
      // close meets the full disk.
      int failedAt = 0;
      for (int i = 1; i <= lines; ++i) {
        f.AppendLine(std::string(60, 'x'));
        if (LastErrorCode() != FileError::None && failedAt == 0) failedAt = i;
        if (failedAt != 0) {
          EXPECT_EQ(LastErrorCode(), FileError::Other) << "append " << i << " after a failed one";
        }
      }
      f.CloseTextFile();
      // The close must report the failure even when an append has reported it already.
      EXPECT_EQ(LastErrorCode(), FileError::Other);
      EXPECT_NE(LastErrorText().find("FULL.TXT: write failed: disk full"), std::string::npos) << LastErrorText();
      // What fitted is on the disk, nothing after it.
      EXPECT_EQ(fs::file_size(install.data() / "FULL.TXT"), fitted);
    }
  }
}

TEST(TextOperations, IsNumeric) {
  // Blanks around a number are allowed but not inside it; a sign or a point needs a digit with it,
  // and a second point spoils the number.
  const std::pair<const char*, bool> cases[] = {
      {"1", true},    {" 12 ", true}, {"99", true},  {"-3", true},  {"+3", true}, {"2.5", true},
      {".5", true},   {"", false},    {"  ", false}, {"1 2", false}, {"1a", false}, {"-", false},
      {".", false},   {"1.2.3", false}, {"x", false},
  };
  for (const auto& [text, numeric] : cases) EXPECT_EQ(IsNumeric(text), numeric) << '"' << text << '"';
}

TEST(TextOperations, LeftAlignedKeepsTheWidth) {
  // Leading blanks move to the end, so the length stays at 8: three blanks, "ab c" and one blank
  // become "ab c" and four blanks.
  EXPECT_EQ(LeftAligned("   ab c "), "ab c    ");
  EXPECT_EQ(LeftAligned("abc"), "abc");
  EXPECT_EQ(LeftAligned("    "), "    ");
  EXPECT_EQ(LeftAligned(""), "");
}

TEST(Paths, DosPathsMapBelowTheDriveRoot) {
  // The drive root is shared by the whole process, so it is saved here and put back at the end.
  // The checks between are EXPECTs, which do not leave the test early and skip that.
  const std::string saved = driveRoot();
  setDriveRoot("/srv/inst/");
  // A drive letter and trailing blanks are dropped, a path without a leading backslash still
  // starts at the root, and upper and lower case are kept. The slash ending the root is not
  // doubled.
  const std::pair<const char*, const char*> cases[] = {
      {"\\VELDRANE\\DATA\\OBITDATA.DAT", "/srv/inst/VELDRANE/DATA/OBITDATA.DAT"},
      {"\\VELDRANE\\LOADPCL.BAT   ", "/srv/inst/VELDRANE/LOADPCL.BAT"},
      {"C:\\VELDRANE\\X.TXT", "/srv/inst/VELDRANE/X.TXT"},
      {"VELDRANE\\X.TXT", "/srv/inst/VELDRANE/X.TXT"},
      {"\\veldrane\\Mixed.Txt", "/srv/inst/veldrane/Mixed.Txt"},
  };
  for (const auto& [dos, host] : cases) EXPECT_EQ(hostPath(dos), host) << dos;
  setDriveRoot("/");
  EXPECT_EQ(hostPath("\\VELDRANE\\A.DAT"), "/VELDRANE/A.DAT");
  setDriveRoot(saved);
}

}  // namespace
}  // namespace talvorin::testing
