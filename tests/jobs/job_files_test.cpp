// Whole job files written by the nine generators, compared byte for byte with worked-out
// files, and what a run leaves behind: settings note, record buffer, report name, abandonment.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/env.hpp"
#include "base/paths.hpp"
#include "jobs/last_run.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "job_test_data.hpp"
#include "layout/doccvt.hpp"

namespace talvorin {
namespace {

using testing::addPerson;
using testing::addVerse;
using testing::JobInstall;
using testing::TempInstall;

// Runs the print generators against a temporary installation and checks the job files they write,
// either byte for byte against a stored fixture or by size and content. A run starts from the
// globals: GLO holds the choices, and the buffers of OBITDATA and VERSES hold the chosen records,
// so every test fills the data first and positions the files afterwards. Later tests cover what a
// run leaves in those globals, how keys and failed writes end it, and what the screen shows
// meanwhile.
struct FileCase {
  const char* fixture;
  const char* formType;
  const char* quantity;
  const char* pageRule;
  const char* verseBorder;
  bool twoRecords;
  void (*generator)();
  bool verse;
};

// GoogleTest finds this function by its name and shows the fixture in messages; without it the
// struct would be printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.fixture; }

class JobFiles : public ::testing::TestWithParam<FileCase> {};

// The data, choices and buffers the worked-out files were made for.
void prepare(const FileCase& c, JobInstall& in) {
  in.settings(c.pageRule, c.verseBorder);
  addPerson("Adam Ant");
  const std::int32_t chosen = addPerson("Jane Doe");
  addPerson("Jane Doeson");
  if (c.twoRecords) addPerson("Jane Doe", "Second card");
  const std::int32_t verse = addVerse("PSALM23");
  addVerse("PSALM24");

  GLO.FormType = c.formType;
  GLO.Quantity = c.quantity;
  GLO.Name = "Jane Doe";
  GLO.VerseCode = "PSALM23";
  GLO.VerseFont = "2";
  GLO.JobKind = c.verse ? 2 : 1;
  OBITDATA.GetByNumber(chosen);
  VERSES.GetByNumber(verse);
}

// The host's files, counting the opens of files whose path holds `watched`.
class CountingEnv final : public Env {
 public:
  explicit CountingEnv(std::string watched) : watched_(std::move(watched)) {}
  std::unique_ptr<ReadableFile> openReadable(const std::string& path, int& err) override {
    reads += path.find(watched_) != std::string::npos;
    return Env::host().openReadable(path, err);
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return Env::host().listDirectory(path, names);
  }
  std::unique_ptr<WritableFile> openWritable(const std::string& path, WriteMode mode, int& err) override {
    writes += path.find(watched_) != std::string::npos || path.ends_with(".TMP");
    return Env::host().openWritable(path, mode, err);
  }
  int rename(const std::string& from, const std::string& to) override { return Env::host().rename(from, to); }
  int remove(const std::string& path) override { return Env::host().remove(path); }
  std::int64_t nowMicros() override { return Env::host().nowMicros(); }
  void sleepMicros(std::int64_t micros) override { Env::host().sleepMicros(micros); }
  int reads = 0, writes = 0;

 private:
  std::string watched_;
};

TEST_P(JobFiles, MatchTheWorkedOutFileByteForByte) {
  const FileCase& c = GetParam();
  JobInstall in;
  prepare(c, in);
  c.generator();

  const std::string expected = JobInstall::fixture(c.fixture);
  ASSERT_FALSE(expected.empty()) << c.fixture;
  const std::string written = c.verse ? in.verseJob() : in.pageJob();
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "first difference at byte "
                                   << std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first - written.begin();
  EXPECT_FALSE(GLO.RunAbandoned);
}

// In a print run the job file is written once, already in the clean lines the rewrite would
// make of the worked-out file; the rewrite then leaves it alone and the run's record takes its
// size and digest without reading it back.
TEST_P(JobFiles, InARunAreWrittenOnceInTheLinesTheRewriteMakes) {
  const FileCase& c = GetParam();
  JobInstall in;
  prepare(c, in);
  const std::string scratch = "\\VELDRANE\\DATA\\REWRITE.TXT";
  TempInstall::write(hostPath(scratch), JobInstall::fixture(c.fixture));
  DOCCVT(scratch);
  const std::string expected = TempInstall::read(hostPath(scratch));
  ASSERT_FALSE(expected.empty());

  const std::string_view staged = c.verse ? kStagedVerseJobFile : kStagedPageJobFile;
  CountingEnv counting(c.verse ? "PCLVERSE.NEW" : "PCLPRINT.NEW");
  {
    ScopedEnv use(counting);
    StagedRun run;
    c.generator();
    EXPECT_EQ(counting.writes, 1) << "the job file was not written once";
    const std::string written = TempInstall::read(hostPath(staged));
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "first difference at byte "
                                     << std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first -
                                            written.begin();
    DOCCVT(staged);
    EXPECT_EQ(counting.writes, 1) << "the clean job file was rewritten";
    // The other job of the run, as the hand-off has it generated.
    GLO.JobKind = c.verse ? 1 : 2;
    if (c.verse) PRINT_FILE_E(); else PRINT_VERSE();
    counting.reads = 0;
    std::string error;
    ASSERT_TRUE(run.commit(error)) << error;
    EXPECT_EQ(counting.reads, 0) << "the record read the job file back";
  }
  EXPECT_EQ(lastRunState(), LastRunState::Finished);
  EXPECT_TRUE(TempInstall::read(hostPath(c.verse ? kVerseJobFile : kPageJobFile)) == expected);
}

// The lines made as the bytes arrive are the rewrite's own, wherever the pieces are cut (a
// CR LF pair split between two blocks ends one line, not two).
TEST(CleanLines, GiveWhatTheRewriteGivesWhereverThePiecesAreCut) {
  JobInstall in;
  const std::string cases[] = {
      "",
      "\r\rab  \n\rcd\r\n\r\r\r",
      "   \r\n",
      "one\ntwo\rthree",
      "a\n\nb",
      "a\r\r\nb\n\r\n\rc",
      "last line without an end   ",
      "a\x1a b \t \r\n  \n",
      std::string("nul\0 \r", 7),
  };
  const std::string file = "\\VELDRANE\\DATA\\REWRITE.TXT";
  for (const std::string& bytes : cases) {
    TempInstall::write(hostPath(file), bytes);
    DOCCVT(file);
    const std::string expected = TempInstall::read(hostPath(file));
    for (std::size_t piece = 1; piece <= bytes.size() + 1; ++piece) {
      CleanLines lines;
      std::string out;
      for (std::size_t at = 0; at < bytes.size(); at += piece) lines.feed(std::string_view(bytes).substr(at, piece), out);
      lines.finish(out);
      EXPECT_EQ(out, expected) << ::testing::PrintToString(bytes) << " in pieces of " << piece;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Generators, JobFiles,
    ::testing::Values(
        FileCase{"type_a_page_one_record.pcl", "A", "1", "Y", "Y", false, PRINT_FILE, false},
        FileCase{"type_b_page_no_rules.pcl", "B", "1", "N", "Y", false, PRINT_FILE_A, false},
        FileCase{"type_d_page_one_record.pcl", "D", "1", "Y", "Y", false, PRINT_FILE_E, false},
        FileCase{"type_d_page_two_records.pcl", "D", "1", "Y", "Y", true, PRINT_FILE_E, false},
        FileCase{"type_c_page_multi_up_quantity_12.pcl", "C", "12", "Y", "Y", false, FILE_B, false},
        FileCase{"type_a_verse_one_record.pcl", "A", "1", "Y", "Y", false, PRINT_VERSE, true},
        FileCase{"type_b_verse_quantity_12.pcl", "B", "12", "Y", "N", false, PRINT_VERS_A, true},
        FileCase{"type_f_verse_border.pcl", "F", "1", "N", "Y", false, PRINT_VERS_F, true},
        FileCase{"type_c_verse_multi_up.pcl", "C", "1", "Y", "Y", false, VERSE_B, true}),
    [](const ::testing::TestParamInfo<FileCase>& p) {
      std::string n = p.param.fixture;
      // Test names may hold only letters, digits and underscores, so the extension is cut off:
      // "type_b_page_no_rules.pcl" gives "type_b_page_no_rules".
      return n.substr(0, n.find('.'));
    });

class JobRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    addPerson("Adam Ant");
    first = addPerson("Jane Doe");
    addPerson("Jane Doeson");
    second = addPerson("Jane Doe", "Second card");
    verse = addVerse("PSALM23");
    GLO.FormType = "D";
    GLO.Name = "Jane Doe";
    GLO.VerseCode = "PSALM23";
    GLO.VerseFont = "2";
    GLO.JobKind = 1;
    OBITDATA.GetByNumber(first);
    VERSES.GetByNumber(verse);
  }
  std::string block(std::size_t n) const { return std::string(in.pageJob(), 2, 124 * n); }

  JobInstall in;
  std::int32_t first = 0, second = 0, verse = 0;
};

TEST_F(JobRunTest, RunNotesTheNameAndLeavesBufferAndReportNameAsItFoundThem) {
  OBITDATA.GetByNumber(second);  // the later record of the name is the one in the buffer
  PRINT_FILE_E();
  // Four single-byte marks surround the blocks, two in front and two behind: 4 + 2 x 124 = 252
  // bytes. The run started on the later record and still printed both.
  EXPECT_EQ(in.pageJob().size(), 4u + 2 * 124);
  EXPECT_EQ(OBITDATA.RecordNumber(), second);
  EXPECT_EQ(OBI.Body[1], "Second card");
  EXPECT_EQ(GLO.ReportFile, "\\VELDRANE\\DATA\\PCLPRINT.TXT");
  EXPECT_EQ(GLO.CharCount, 16);  // two centred names of 8 characters
  SYSTEM.GetByNumber(1);
  EXPECT_EQ(SYS.LastName, "Jane Doe");

  GLO.JobKind = 2;
  GLO.FormType = "A";
  PRINT_VERSE();
  EXPECT_EQ(GLO.ReportFile, "\\VELDRANE\\DATA\\PCLVERSE.TXT");
  EXPECT_EQ(VERSES.RecordNumber(), verse);
  // The page run left 16 here, so the zero also shows that each run starts its count afresh.
  EXPECT_EQ(GLO.CharCount, 0);  // verse lines are left-aligned and never measured
  SYSTEM.GetByNumber(1);
  EXPECT_EQ(SYS.LastVerse, "PSALM23");
}

TEST_F(JobRunTest, RecordsOfTheNameComeInRecordOrderAndNamesCompareExactly) {
  addPerson("JANE DOE", "Upper case name");
  addPerson("Jane Doe ", "Third card");  // trailing blanks are not part of a name
  GLO.FormType = "B";
  OBITDATA.GetByNumber(first);
  PRINT_FILE_A();
  const std::string job = in.pageJob();
  // Three records match, the two from the setup and the one with a trailing blank.
  ASSERT_EQ(job.size(), 4u + 3 * 2886);
  const std::size_t one = job.find("The Lord is my shepherd"), two = job.find("Second card"),
                    three = job.find("Third card");
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  // Whole division by the block size gives the block's index, so the third text has to lie in the
  // third block.
  EXPECT_EQ(three / 2886, 2u);
  EXPECT_EQ(job.find("Upper case name"), std::string::npos);
}

TEST_F(JobRunTest, NoRecordOfTheNameGivesOnlyTheFourMarks) {
  OBITDATA.ClearRecord();
  // The name is set only in the buffer and GLO.Name still holds "Jane Doe", so the empty job shows
  // that PRINT_FILE goes by the buffered record.
  OBI.Name = "Nobody";
  PRINT_FILE();
  EXPECT_EQ(in.pageJob(), "\r\r\r\r");
  // The multi-up sheet prints only records of the name chosen on the set-up screen.
  OBITDATA.GetByNumber(first);
  GLO.Name = "Someone Else";
  FILE_B();
  EXPECT_EQ(in.pageJob(), "\r\r\r\r");
  // No verse chosen: the buffer holds blanks and no verse block is written.
  VERSES.ClearRecord();
  PRINT_VERSE();
  EXPECT_EQ(in.verseJob(), "\r\r\r\r");
}

TEST_F(JobRunTest, KeysOtherThanCtrlEscAreDiscarded) {
  in.screen.press({'x', key::Escape, key::Enter, key::CtrlEnter});
  PRINT_FILE_E();
  // All four keys were taken from the queue, and the full size below shows that none of them
  // stopped the run.
  EXPECT_EQ(in.screen.keysLeft(), 0u);
  EXPECT_EQ(in.pageJob().size(), 4u + 2 * 124);
  EXPECT_FALSE(GLO.RunAbandoned);
}

TEST_F(JobRunTest, CtrlEscAbandonsAfterTheBlockWrittenAndFlagsTheRun) {
  // The 'x' in front is discarded at the same check, so Ctrl-Esc takes effect after the first
  // block and not after the second.
  in.screen.press({'x', key::CtrlEsc});
  PRINT_FILE_E();
  // Creation mark, page header, the first block, and the page footer of the closed report.
  const std::string job = in.pageJob();
  // A whole run would end with two marks; here only one follows the block, so the job is 127 bytes
  // long.
  ASSERT_EQ(job.size(), 2u + 124 + 1);
  EXPECT_EQ(job.substr(0, 2), "\r\r");
  EXPECT_EQ(job.back(), '\r');
  EXPECT_TRUE(GLO.RunAbandoned);
  EXPECT_EQ(GLO.ReportFile, "\\VELDRANE\\DATA\\PCLPRINT.TXT");
  // The record buffer is put back after an abandoned run too.
  EXPECT_EQ(OBITDATA.RecordNumber(), first);
}

TEST_F(JobRunTest, MultiUpVerseShiftsLeftForItsRunOnly) {
  GLO.JobKind = 2;
  GLO.FormType = "C";
  GLO.RightShift = Decimal2::fromInt(5);
  VERSE_B();
  EXPECT_EQ(GLO.RightShift, Decimal2::fromInt(5));
  // Verse line 2 of the second column: (25 + 5 - 1) x 30 - 60 dots across, line 10 down.
  EXPECT_NE(in.verseJob().find(testing::kEsc + "*p810x500Y"), std::string::npos);
  // With the unshifted 5 the sum would be (25 + 5) x 30 - 60 = 840, so this position must not
  // occur.
  EXPECT_EQ(in.verseJob().find(testing::kEsc + "*p840x500Y"), std::string::npos);

  in.screen.press(key::CtrlEsc);
  VERSE_B();
  EXPECT_TRUE(GLO.RunAbandoned);
  // The shift must also be restored when the run is broken off, or the next run would start one
  // column further left.
  EXPECT_EQ(GLO.RightShift, Decimal2::fromInt(5));
}

TEST_F(JobRunTest, SettingsThatCannotBeWrittenStopBeforeTheJobFileIsTouched) {
  testing::TempInstall::write(in.install.data() / "PCLPRINT.TXT", "previous job");
  // With SYSTEM closed the run cannot store its note of the name. The 'Y' answers the stop message
  // and ends the program, seen here as ProgramEnded.
  SYSTEM.CloseFile();
  in.screen.press('Y');
  EXPECT_THROW(PRINT_FILE_E(), ProgramEnded);
  EXPECT_EQ(in.pageJob(), "previous job");
  SYSTEM.OpenShared();
}

TEST_F(JobRunTest, JobFileThatCannotBeWrittenIsReportedAndNotPassedOn) {
  // The disk fills up at the creation mark, at the page header, in the first block.
  for (const std::size_t fitted : {std::size_t{0}, std::size_t{1}, std::size_t{50}}) {
    SCOPED_TRACE(fitted);
    FailingEnv full(FailingEnv::fullDiskAt("PCLPRINT.TXT", fitted));
    ScopedEnv use(full);
    // Cleared in each round, because a flag left from the round before would satisfy the check
    // below.
    GLO.RunAbandoned = false;
    in.screen.press('N');  // the operator goes on after the stop message
    PRINT_FILE_E();
    EXPECT_EQ(in.screen.keysLeft(), 0u);
    EXPECT_TRUE(GLO.RunAbandoned);
    EXPECT_EQ(GLO.ReportFile, "\\VELDRANE\\DATA\\PCLPRINT.TXT");
    EXPECT_EQ(OBITDATA.RecordNumber(), first);
  }
}

// Keeps the job in memory and runs `look` when the first block arrives, while the generation
// window is open.
class LookingSink : public StringJobSink {
 public:
  explicit LookingSink(std::function<void()> look) : look_(std::move(look)) {}
  void write(std::string_view bytes) override {
    // The function is taken out of look_ before it is called, so it runs at the first write only
    // and later blocks just go to the base class.
    if (look_) std::exchange(look_, nullptr)();
    StringJobSink::write(bytes);
  }

 private:
  std::function<void()> look_;
};

struct WindowCase {
  const char* what;
  const char* formType;
  bool verse;
  int row, col;  // screen position of "Generating The PCL File For"
  // The kind follows the 27-character text after one blank: 8 + 27 + 1 = 36, and 29 + 27 + 1 = 57
  // for the multi-up window.
  int kindCol;
  int secondRow, secondCol;
  std::string second;
  std::string kind;
};

TEST_F(JobRunTest, GenerationWindowShowsItsTextsWhileTheBlocksAreWritten) {
  const std::string few = "Please Wait...This Could Take A Few Minutes";
  const WindowCase cases[] = {
      {"page", "D", false, 18, 8, 36, 20, 6, few, "Page Layout"},
      {"verse", "A", true, 18, 8, 36, 20, 6, few, "Verse Layout"},
      {"multi-up page", "C", false, 11, 29, 57, 13, 27, few, "Page Layout"},
      {"multi-up verse", "C", true, 11, 29, 57, 13, 26, "Please Wait...This Could Take A Minute or Two", "Verse Layout"},
  };
  for (const WindowCase& c : cases) {
    const std::string before = in.screen.dump();
    GLO.FormType = c.formType;
    GLO.JobKind = c.verse ? 2 : 1;
    // The checks inside the sink run only if a block arrives; this flag makes a run without one
    // fail.
    bool looked = false;
    LookingSink sink([&] {
      looked = true;
      EXPECT_EQ(in.screen.text(c.row, c.col, 27), "Generating The PCL File For") << c.what;
      // Twelve columns are read, so "Page Layout" with its 11 characters is padded by one blank.
      EXPECT_EQ(in.screen.text(c.row, c.kindCol, 12), c.kind + std::string(12 - c.kind.size(), ' ')) << c.what;
      EXPECT_EQ(in.screen.text(c.secondRow, c.secondCol, static_cast<int>(c.second.size())), c.second) << c.what;
    });
    const bool whole = c.verse ? runVerseJob(verseFormFor(c.formType[0]), sink)
                               : runPageJob(pageFormFor(c.formType[0]), sink);
    EXPECT_TRUE(whole) << c.what;
    EXPECT_TRUE(looked) << c.what;
    EXPECT_EQ(in.screen.dump(), before) << c.what << ": the window is closed after the run";
  }
}

TEST_F(JobRunTest, EveryCentredTextSoundsTheShortTone) {
  PRINT_FILE_E();
  ASSERT_EQ(in.screen.tones().size(), 2u);  // one centred name per record
  EXPECT_EQ(in.screen.tones().front(), (Tone{200, 5, false}));
}

}  // namespace
}  // namespace talvorin
