// Import and export of the data files: exact round trips in both formats, and imports that
// fail without changing the data file.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "records/field_model.hpp"
#include <nlohmann/json.hpp>
#include "records/record_file.hpp"
#include "shell/records.hpp"
#include "support/tool_run.hpp"
#include "veldata/data_store.hpp"
#include "veldata/json_parser.hpp"

namespace talvorin::veldata::testing {
namespace {

namespace fs = std::filesystem;

// The layout says which data file is meant but not in which installation, so the drive root is set
// to dir for as long as the read lasts. The records come in key order, and
// AwkwardValuesSurviveBothFormats depends on that when it picks a record by position.
std::vector<RecordImage> recordsOf(const std::string& dir, const RecordLayout& layout) {
  DriveRootScope root(dir);
  return readAllRecords(layout);
}

// The bytes of every file in the data folder, by name.
std::map<std::string, std::string> dataFiles(const std::string& dir) {
  // Comparing two of these maps compares the set of file names as well as the bytes. A staging
  // file left behind by a failed import therefore breaks the equality, even when every original
  // file is intact.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(fs::path(dir) / "VELDRANE" / "DATA")) {
    files[e.path().filename().string()] = ToolTest::read(e.path());
  }
  return files;
}

// One data file in one format. The ext is put at the end of the exported file's name, and that
// ending alone selects the format, because the test passes no --format.
struct RoundTripCase {
  const char* file;
  const char* ext;
};

// GoogleTest finds this by the argument's type and uses it to show the parameter in a failure
// report.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.file << " as " << c.ext; }

// Carries the parameter for the TEST_P below and also serves as the plain fixture of many TEST_F
// tests further down. Those have no parameter, so they must not call GetParam.
class RoundTrip : public ToolTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Export, import into a fresh installation and export again: the same bytes, the same records,
// and the exported installation untouched.
TEST_P(RoundTrip, ExportImportExportIsExact) {
  const RoundTripCase c = GetParam();
  const std::string source = demo();
  // The target starts without records, so whatever is read from it later came through the exported
  // file.
  const std::string target = init();
  const RecordLayout& layout = *findLayout(c.file);
  const auto before = dataFiles(source);

  const std::string first = at(std::string("first.") + c.ext);
  const std::string second = at(std::string("second.") + c.ext);
  ToolRun r = run({"export", source, c.file, first});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"import", target, c.file, first});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"export", target, c.file, second});
  ASSERT_EQ(r.status, 0) << r.err;

  // Equal exports alone would not be enough: a value that the export drops would be absent from
  // both texts. That is why the stored records are compared as well, read directly from the two
  // installations.
  EXPECT_EQ(read(first), read(second));
  const std::vector<RecordImage> original = recordsOf(source, layout);
  const std::vector<RecordImage> copied = recordsOf(target, layout);
  // Two empty lists would compare equal and prove nothing, so the demo must supply records for
  // each file tested.
  ASSERT_FALSE(original.empty());
  EXPECT_EQ(original, copied);
  EXPECT_EQ(dataFiles(source), before) << "export changed a data file";
}

// Six files in two formats give twelve cases. A data file added to the program needs two more
// entries here.
const RoundTripCase kRoundTrips[] = {
    {"TITLES", "json"}, {"VERSES", "json"}, {"FORMS", "json"}, {"SYSTEM", "json"}, {"OBITDATA", "json"}, {"FONTS", "json"},
    {"TITLES", "csv"},  {"VERSES", "csv"},  {"FORMS", "csv"},  {"SYSTEM", "csv"},  {"OBITDATA", "csv"},  {"FONTS", "csv"},
};
INSTANTIATE_TEST_SUITE_P(SixFiles, RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& p) {
                           // Builds the last part of the test's name, such as TITLES_json.
                           // GoogleTest needs these names to be unique and without blanks or dots,
                           // so file and ext are joined by an underscore.
                           return std::string(p.param.file) + "_" + p.param.ext;
                         });

// Values at the edges of every field kind survive JSON -> file -> CSV -> file -> JSON.
TEST_F(RoundTrip, AwkwardValuesSurviveBothFormats) {
  const std::string a = init("a");
  const std::string b = init("b");
  write(at("in.json"),
        "[{\"Name\": \"  \u00dcnal, \\\"Bo\\\" Smith \u00bd \u2591\", \"Line1\": \"two \\\"lines\\\" \\\\ \\u00e9\","
        " \"Line1Font\": 255, \"Number08\": -2147483648, \"Number14\": 2147483647, \"Line4Part2\": \",\","
        " \"Body_21\": \"last\"},"
        " {\"Name\": \"\"}]");
  ToolRun r = run({"import", a, "OBITDATA", at("in.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run({"export", a, "OBITDATA", at("mid.csv")}).status, 0);
  r = run({"import", b, "OBITDATA", at("mid.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run({"export", a, "OBITDATA", at("a.json")}).status, 0);
  ASSERT_EQ(run({"export", b, "OBITDATA", at("b.json")}).status, 0);
  EXPECT_EQ(read(at("a.json")), read(at("b.json")));

  const std::vector<RecordImage> records = recordsOf(b, kObiLayout);
  ASSERT_EQ(records.size(), 2u);
  ObiRecord obi;
  records[1].copyTo(&obi);  // key order: the blank name comes first
  EXPECT_EQ(obi.Name, "  \x9Anal, \"Bo\" Smith \xAB \xB0");
  EXPECT_EQ(obi.Line1, "two \"lines\" \\ \x82");
  EXPECT_EQ(obi.Line1Font, 255);
  EXPECT_EQ(obi.Number08, INT32_MIN);
  EXPECT_EQ(obi.Number14, INT32_MAX);
  EXPECT_EQ(obi.Line4Part2, ",");
  EXPECT_EQ(obi.Body[21], "last");

  write(at("forms.csv"), "Name,Type,RightShift,DownShift\r\nEdge,x,-999.99,999.99\r\n");
  write(at("fonts.json"), "[{\"Number\": -32768, \"Select\": [0, 255, 27], \"Width_92\": 32767}]");
  ASSERT_EQ(run({"import", a, "FORMS", at("forms.csv")}).status, 0);
  ASSERT_EQ(run({"import", a, "FONTS", at("fonts.json")}).status, 0);
  ASSERT_EQ(run({"export", a, "FORMS", at("forms.json")}).status, 0);
  ASSERT_EQ(run({"export", a, "FONTS", at("fonts.csv")}).status, 0);
  ASSERT_EQ(run({"import", b, "FORMS", at("forms.json")}).status, 0);
  ASSERT_EQ(run({"import", b, "FONTS", at("fonts.csv")}).status, 0);
  EXPECT_EQ(recordsOf(a, kForLayout), recordsOf(b, kForLayout));
  EXPECT_EQ(recordsOf(a, kFonLayout), recordsOf(b, kFonLayout));
  ForRecord form;
  recordsOf(b, kForLayout).at(0).copyTo(&form);
  EXPECT_EQ(form.RightShift.hundredths(), -99999);
  EXPECT_EQ(form.DownShift.hundredths(), 99999);
  FonRecord font;
  recordsOf(b, kFonLayout).at(0).copyTo(&font);
  EXPECT_EQ(font.Number, -32768);
  EXPECT_EQ(font.Select[1], 0);
  EXPECT_EQ(font.Select[2], 255);
  EXPECT_EQ(font.Select[4], 32) << "a short select command is filled with blanks";
  EXPECT_EQ(font.Width[92], 32767);
}

TEST_F(RoundTrip, EmptyCsvCellsOfNumbersAreZero) {
  const std::string dir = init();
  // The row "Plain,," has two empty cells after the name. In the second file Line1Font is a single
  // blank, not an empty cell, and must be read as zero too.
  write(at("f.csv"), "Name,RightShift,Number05\r\nPlain,,\r\n");
  write(at("o.csv"), "Name,Line1Font,Number08\r\nP, ,\r\n");
  ASSERT_EQ(run({"import", dir, "FORMS", at("f.csv")}).status, 0);
  ASSERT_EQ(run({"import", dir, "OBITDATA", at("o.csv")}).status, 0);
  ForRecord form;
  recordsOf(dir, kForLayout).at(0).copyTo(&form);
  EXPECT_EQ(form.RightShift.hundredths(), 0);
  ObiRecord obi;
  recordsOf(dir, kObiLayout).at(0).copyTo(&obi);
  EXPECT_EQ(obi.Line1Font, 0);
  EXPECT_EQ(obi.Number08, 0);
}

// One input that must be refused. The text is a std::string and not a C string because one case
// contains a NUL byte, which would end a C string early.
struct BadImport {
  const char* name;
  const char* file;
  const char* input;  // file name: its extension picks the format
  std::string text;
  std::vector<std::string> expected;  // each must appear in the message
};

void PrintTo(const BadImport& c, std::ostream* os) { *os << c.name; }

// As with RoundTrip, the TEST_F tests on this fixture have no parameter and only the TEST_P may
// call GetParam.
class ImportErrors : public ToolTest, public ::testing::WithParamInterface<BadImport> {};

// The backups under VELDRANE/BACKUP/, finished or not: a failed import leaves none, though its
// backup is written while the new records are staged.
std::vector<std::string> backupsIn(const std::string& dir) {
  std::vector<std::string> names;
  // With the error code a missing BACKUP folder yields an empty range instead of an exception, so
  // an installation that never had a backup gives an empty list.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(dir) / "VELDRANE" / "BACKUP", ec)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

// A bad row stops the import with the input, the row and the field named, and the data folder
// keeps its exact bytes (the good rows before the bad one are not written either).
TEST_P(ImportErrors, NameTheRowAndLeaveTheFileAsItWas) {
  const BadImport& c = GetParam();
  const std::string dir = demo();
  const auto before = dataFiles(dir);
  // The input lies beside the installation and not in its data folder, so writing it does not
  // disturb the comparison with before.
  write(at(c.input), c.text);

  const ToolRun r = run({"import", dir, c.file, at(c.input)});
  EXPECT_EQ(r.status, kExitFailed);
  for (const std::string& part : c.expected) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  // Because names are compared along with bytes, this also fails if the import leaves its staged
  // copy in the data folder.
  EXPECT_EQ(dataFiles(dir), before);
  EXPECT_EQ(backupsIn(dir), std::vector<std::string>{});
}

const std::string kGoodPerson = "{\"Name\": \"Good Person\"}";
const BadImport kBadImports[] = {
    {"TextTooLong", "OBITDATA", "p.json", "[" + kGoodPerson + ", {\"Name\": \"" + std::string(51, 'x') + "\"}]",
     {"p.json", "row 2", "field Name", "too long", "at most 50"}},
    {"NoCp437Form", "VERSES", "v.json", "[{\"Code\": \"X\", \"Line_3\": \"price 5 \u20ac\"}]",
     {"row 1", "field Line_3", "the euro sign", "cannot be printed by the card fonts"}},
    {"ControlPictureIsNoText", "VERSES", "v.json", "[{\"Code\": \"X\", \"Line_3\": \"a \u263a\"}]",
     {"row 1", "field Line_3", "cannot be printed"}},
    {"EscapeInJsonText", "OBITDATA", "p.json", "[{\"Name\": \"A\", \"Line1\": \"In Memory of\\u001b&l99X\\u001bE\"}]",
     {"row 1", "field Line1", "an escape (ESC) (code 27) at character 13", "select command"}},
    {"FormFeedInCsvText", "TITLES", "t.csv", "Title\r\nok\r\nnext\fpage\r\n", {"row 2", "field Title", "form feed (code 12)"}},
    {"BellInSettings", "SYSTEM", "s.json", "[{\"Text01\": \"Home\\u0007\"}]", {"row 1", "field Text01", "bell"}},
    {"NotUtf8", "TITLES", "t.csv", "Title\r\nok\r\nbad \xff\xfe\r\n", {"t.csv", "row 2", "field Title", "UTF-8"}},
    {"DecimalOutOfRange", "FORMS", "f.json", "[{\"Name\": \"F\", \"RightShift\": \"1000.00\"}]",
     {"row 1", "field RightShift", "-999.99 to 999.99"}},
    {"DecimalThreePlaces", "FORMS", "f.csv", "Name,DownShift\r\nF,0.5\r\nG,1.005\r\n", {"row 2", "field DownShift"}},
    {"UnknownField", "FORMS", "f.json", "[{\"Name\": \"F\"}, {\"Name\": \"G\", \"Colour\": \"red\"}]",
     {"row 2", "field Colour", "unknown field"}},
    {"UnknownCsvColumn", "OBITDATA", "p.csv", "Name,Nickname\r\nA,B\r\n", {"field Nickname", "unknown field"}},
    {"WrongType", "VERSES", "v.json", "[{\"Code\": \"X\", \"Font\": \"twelve\"}]", {"row 1", "field Font", "whole number"}},
    {"ByteOutOfRange", "OBITDATA", "p.json", "[" + kGoodPerson + ", {\"Line1Font\": 256}]",
     {"row 2", "field Line1Font", "out of range"}},
    {"Int16OutOfRange", "FONTS", "f.csv", "Number\r\n1\r\n40000\r\n", {"row 2", "field Number", "out of range"}},
    {"SelectByteOutOfRange", "FONTS", "f.json", "[{\"Number\": 1, \"Select\": [27, 300]}]",
     {"row 1", "field Select", "300"}},
    {"CsvValueCount", "FORMS", "f.csv", "Name,Type\r\nF,A\r\nG,B,extra\r\n", {"row 2", "3 values", "2 fields"}},
    {"CsvUnclosedQuote", "TITLES", "t.csv", "Title\r\n\"open\r\n", {"t.csv", "never closed"}},
    {"NotJson", "SYSTEM", "s.json", "[{\"Sound\": \"Y\",]", {"s.json", "not valid JSON"}},
    {"NotARecord", "TITLES", "t.json", "[{\"Title\": \"x\"}, 5]", {"t.json", "row 2", "record in braces"}},
    {"NotAList", "SYSTEM", "s.json", "{\"Sound\": \"Y\"}", {"s.json", "list of records"}},
    {"NoFormat", "SYSTEM", "s.txt", "[]", {"s.txt", ".json or .csv"}},
    {"NoSuchDataFile", "PEOPLE", "p.json", "[]", {"PEOPLE", "TITLES, VERSES"}},
    {"JsonKeyTwice", "OBITDATA", "p.json", "[" + kGoodPerson + ", {\"Name\": \"A\", \"Line1\": \"x\", \"Name\": \"B\"}]",
     {"row 2", "field Name", "named twice"}},
    {"NulInText", "VERSES", "v.json", "[{\"Code\": \"X\", \"Line_2\": \"a\\u0000b\"}]",
     {"row 1", "field Line_2", "NUL byte"}},
    {"NulInCsvText", "TITLES", "t.csv", std::string("Title\r\nok\r\nb\0d\r\n", 16), {"row 2", "field Title", "NUL byte"}},
    {"EmptyJsonList", "OBITDATA", "p.json", "[]", {"no records", "OBITDATA.DAT empty", "--allow-empty"}},
    {"HeaderOnlyCsv", "FORMS", "f.csv", "Name,Type\r\n", {"no records", "FORMS.DAT empty", "--allow-empty"}},
};
INSTANTIATE_TEST_SUITE_P(BadRows, ImportErrors, ::testing::ValuesIn(kBadImports),
                         [](const ::testing::TestParamInfo<BadImport>& p) { return std::string(p.param.name); });

// The swap never happens under a program that has the file open.
TEST_F(ImportErrors, FileInUseIsRefused) {
  const std::string dir = demo();
  write(at("p.json"), "[" + kGoodPerson + "]");
  const auto before = dataFiles(dir);
  {
    // The inner block limits how long the drive root and the reader last, so that the second
    // import further down finds the file free.
    DriveRootScope root(dir);
    ObiRecord buffer;
    RecordFile reader(kObiLayout, &buffer);
    reader.OpenShared();
    ASSERT_TRUE(reader.isOpen()) << LastErrorText();
    // The reader belongs to the same process as the import, and the refusal is expected all the
    // same: what counts is the open file, not which process opened it.
    const ToolRun r = run({"import", dir, "OBITDATA", at("p.json")});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    reader.CloseFile();
  }
  EXPECT_EQ(dataFiles(dir), before);
  EXPECT_EQ(backupsIn(dir), std::vector<std::string>{});
  // The same import now succeeds, which shows that the open reader was the only obstacle. The one
  // record left proves that the import replaces the file's contents and does not add to them.
  const ToolRun r = run({"import", dir, "OBITDATA", at("p.json")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(recordsOf(dir, kObiLayout).size(), 1u);
}

TEST_F(ImportErrors, MissingFileIsMadeButADamagedOneIsNeverReplaced) {
  const std::string dir = demo();
  write(at("t.json"), "[{\"Title\": \"Sir\"}]");
  const fs::path titles = fs::path(dir) / "VELDRANE" / "DATA" / "TITLES.DAT";
  // A missing data file is no error for an import, which makes it anew. The second half of the
  // test puts foreign bytes under the same name and expects the opposite.
  fs::remove(titles);
  ToolRun r = run({"import", dir, "TITLES", at("t.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(recordsOf(dir, kTitLayout).size(), 1u);

  write(titles, "not a database, but somebody's file");
  r = run({"import", dir, "TITLES", at("t.json")});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("not a database"), std::string::npos) << r.err;
  // Compares the whole content, because a refusal that had already truncated or rewritten the file
  // would still report the failure.
  EXPECT_EQ(read(titles), "not a database, but somebody's file");
}

// An installation whose records are on a database server imports there; when the server
// cannot be reached, nothing anywhere changes and the message names the service.
TEST_F(ImportErrors, DatabaseServerThatCannotBeReachedChangesNothing) {
  const std::string dir = demo();
  // The presence of DATABASE.CFG sends the import to the database service it names. The service
  // file set next does not exist, so the name cannot be resolved and the test needs no server.
  write(fs::path(dir) / "VELDRANE" / "DATABASE.CFG", "talvorin\n");
  ::setenv("PGSERVICEFILE", at("no-such-service-file").c_str(), 1);
  write(at("t.json"), "[{\"Title\": \"Sir\"}]");
  // Taken after DATABASE.CFG is written, which lies one level above the data folder and is not
  // part of the comparison.
  const auto before = dataFiles(dir);
  const ToolRun r = run({"import", dir, "TITLES", at("t.json")});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("database service \"talvorin\""), std::string::npos) << r.err;
  EXPECT_EQ(dataFiles(dir), before);
}

TEST_F(ImportErrors, ExportNeverReplacesADataFile) {
  const std::string dir = demo();
  const auto before = dataFiles(dir);
  const std::string target = (fs::path(dir) / "VELDRANE" / "DATA" / "FONTS.DAT").string();
  // The ending .DAT names no format, so --format is given to keep a missing format from being the
  // reason for the refusal.
  const ToolRun r = run({"export", dir, "FORMS", target, "--format", "json"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("never replaces"), std::string::npos) << r.err;
  EXPECT_EQ(dataFiles(dir), before);
}

TEST_F(ImportErrors, DirectoryWithoutInstallation) {
  write(at("p.json"), "[]");
  fs::create_directories(at("nothing"));
  const ToolRun r = run({"import", at("nothing"), "OBITDATA", at("p.json")});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("no installation"), std::string::npos) << r.err;
  // A mistyped directory must not be turned into an installation, so the failed import may not
  // create even a folder in it.
  EXPECT_TRUE(fs::is_empty(at("nothing")));
}

// An input without records empties a file only when that is said.
TEST_F(ImportErrors, AllowEmptyEmptiesTheFile) {
  const std::string dir = demo();
  write(at("none.json"), "[]");
  // The same empty list without the option is the EmptyJsonList case above, which must fail. Only
  // the option makes the difference.
  const ToolRun r = run({"import", dir, "FORMS", at("none.json"), "--allow-empty"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(recordsOf(dir, kForLayout).empty());
}

// The records an import replaces are kept as an export under VELDRANE/BACKUP/, named in the
// output, and importing that file puts them back.
TEST_F(RoundTrip, ImportBacksUpWhatItReplaces) {
  const std::string dir = demo();
  // Read before the import, since afterwards the backup is the only place that still has these
  // records.
  const std::vector<RecordImage> original = recordsOf(dir, kObiLayout);
  write(at("one.json"), "[{\"Name\": \"Only One\"}]");
  const ToolRun r = run({"import", dir, "OBITDATA", at("one.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path backups = fs::path(dir) / "VELDRANE" / "BACKUP";
  ASSERT_TRUE(fs::is_directory(backups));
  std::vector<fs::path> made;
  for (const auto& e : fs::directory_iterator(backups)) made.push_back(e.path());
  // Exactly one file also shows that making the demo leaves no backup of its own and that no
  // unfinished backup stays beside the finished one.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0].filename().string().starts_with("OBITDATA-")) << made[0];
  EXPECT_NE(r.out.find(made[0].string()), std::string::npos) << r.out;
  EXPECT_EQ(recordsOf(dir, kObiLayout).size(), 1u);

  const ToolRun back = run({"import", dir, "OBITDATA", made[0].string()});
  ASSERT_EQ(back.status, 0) << back.err;
  // Full equality means that the backup holds every field of every record, not only the names.
  EXPECT_EQ(recordsOf(dir, kObiLayout), original);
}

// Names in no order at all: the imported file opens with its key whole (built once the rows were
// in) and reads in key order, equal names in the input's order.
TEST_F(RoundTrip, ImportInAnyOrderLeavesTheKeyWhole) {
  const std::string dir = demo();
  std::string json = "[";
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "Person " + std::to_string((i * 7919) % 101);
    names.push_back(name);
    json += std::string(i ? ", " : "") + "{\"Name\": \"" + name + "\", \"Line1\": \"" + std::to_string(i) + "\"}";
  }
  write(at("shuffled.json"), json + "]");
  const ToolRun r = run({"import", dir, "OBITDATA", at("shuffled.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress line when the output is not a terminal";

  DriveRootScope root(dir);
  RecordImage buffer(kObiLayout);
  RecordFile file(kObiLayout, buffer.data());
  file.OpenShared();
  ASSERT_TRUE(file.isOpen()) << LastErrorText();
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  file.CloseFile();

  std::vector<std::pair<std::string, int>> expected;
  for (int i = 0; i < 300; ++i) expected.emplace_back(names[static_cast<std::size_t>(i)], i);
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const FieldModel model(kObiLayout);
  std::vector<std::pair<std::string, int>> read;
  for (const RecordImage& rec : readAllRecords(kObiLayout)) {
    read.emplace_back(model.format(rec.data(), "Name"), std::stoi(model.format(rec.data(), "Line1")));
  }
  EXPECT_EQ(read, expected);
}

// A whole-file pass in record-number order reads every record, as stored, numbers and all,
// past a deleted one.
TEST_F(RoundTrip, RecordsByNumberAreTheRecordsByKeyInNumberOrder) {
  const std::string dir = demo();
  write(at("cards.json"), "[{\"Name\": \"Zed\"}, {\"Name\": \"Abel\", \"Line1\": \"x\"}, {\"Name\": \"Moe\"}, "
                          "{\"Name\": \"Abel\"}]");
  ASSERT_EQ(run({"import", dir, "OBITDATA", at("cards.json")}).status, 0);
  DriveRootScope root(dir);
  {
    RecordImage buffer(kObiLayout);
    RecordFile file(kObiLayout, buffer.data());
    file.OpenShared();
    file.GetByNumber(3);
    file.DeleteRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    file.CloseFile();
  }
  std::vector<RecordImage> byKey = readAllRecords(kObiLayout);
  std::sort(byKey.begin(), byKey.end(), [](const RecordImage& a, const RecordImage& b) { return a.recordNumber < b.recordNumber; });
  std::vector<RecordImage> byNumber;
  std::vector<std::int32_t> numbers;
  forEachRecordByNumber(kObiLayout, [&](const RecordImage& r) {
    byNumber.push_back(r);
    numbers.push_back(r.recordNumber);
  });
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 2, 4}));
  EXPECT_EQ(byNumber, byKey);
}

// Staging files of imports whose process has ended go at the next import; a running one's stay.
TEST_F(RoundTrip, StagingFilesOfEndedImportsAreRemoved) {
  const std::string dir = demo();
  // Gets a process number that is known to be unused. The child leaves through _exit so that it
  // runs none of the test program's exit handlers, and the wait that follows is needed because an
  // ended child that has not been waited for still occupies its number.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const fs::path data = fs::path(dir) / "VELDRANE" / "DATA";
  const fs::path dead = data / ("OBITDATA.DAT.import-" + std::to_string(ended));
  const fs::path deadWal = data / ("OBITDATA.DAT.import-" + std::to_string(ended) + "-wal");
  // The parent process is certainly running and is not this one, in which the import itself runs.
  // Its number therefore stands for another import still at work.
  const fs::path alive = data / ("OBITDATA.DAT.import-" + std::to_string(::getppid()));
  // The content is only filler, so the import has to decide by the file's name and the process
  // number in it. The name ending in -wal is that of SQLite's write-ahead log and must go together
  // with its database.
  for (const fs::path& p : {dead, deadWal, alive}) write(p, "staged");
  write(at("one.json"), "[{\"Name\": \"Only One\"}]");
  const ToolRun r = run({"import", dir, "OBITDATA", at("one.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(deadWal));
  EXPECT_TRUE(fs::exists(alive)) << "the staging file of a running import was removed";
}

// Export only reads: a data folder and files nobody may write export all the same, unchanged.
TEST_F(RoundTrip, ExportReadsAReadOnlyDataFolder) {
  const std::string dir = demo();
  const fs::path data = fs::path(dir) / "VELDRANE" / "DATA";
  const auto before = dataFiles(dir);
  for (const auto& e : fs::directory_iterator(data)) fs::permissions(e.path(), fs::perms(0444));
  // Without write permission on the folder no side file can be created in it either, so the export
  // has to manage without a journal or lock file there.
  fs::permissions(data, fs::perms(0555));
  const ToolRun r = run({"export", dir, "OBITDATA", at("out.json")});
  // The permissions are restored before the first ASSERT. A failed ASSERT leaves the test at once,
  // and the fixture could not delete the contents of a folder that is still read-only.
  fs::permissions(data, fs::perms(0755));
  for (const auto& e : fs::directory_iterator(data)) fs::permissions(e.path(), fs::perms(0644));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dataFiles(dir), before);
  EXPECT_NE(read(at("out.json")).find("\"Name\""), std::string::npos);
}

// --merge adds and replaces by key or record number while another program has the file open.
TEST_F(RoundTrip, MergeAddsAndReplacesBesideAnOpenFile) {
  const std::string dir = demo();
  const std::vector<RecordImage> before = recordsOf(dir, kObiLayout);
  ASSERT_GE(before.size(), 2u);
  ObiRecord first;
  before[0].copyTo(&first);
  // The record holds code page 437 with padding, while JSON needs UTF-8. Without the conversion a
  // name with an accented letter would not match its own record.
  const std::string name = cp437::toUtf8(first.Name.trimmed());
  // Three ways for a row to find its place: by its key, by its record number, and by matching
  // nothing, which adds it. The second row also changes the key of the record it addresses. The
  // first row needs a name that only one record holds, since a merge refuses an ambiguous key.
  write(at("m.json"), "[{\"Name\": \"" + name + "\", \"Line1\": \"replaced by key\"},"
                      " {\"RecordNumber\": " + std::to_string(before[1].recordNumber) +
                      ", \"Name\": \"Renamed By Number\"},"
                      " {\"Name\": \"Quite New\", \"Line1Font\": 3}]");
  DriveRootScope root(dir);
  ObiRecord buffer;
  RecordFile reader(kObiLayout, &buffer);
  reader.OpenShared();
  ASSERT_TRUE(reader.isOpen()) << LastErrorText();
  // Runs while the reader above is open. A replacing import is refused in this state, as
  // FileInUseIsRefused shows, but a merge must work.
  const ToolRun r = run({"import", dir, "OBITDATA", at("m.json"), "--merge"});
  reader.CloseFile();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 record added and 2 records replaced"), std::string::npos) << r.out;

  const std::vector<RecordImage> after = recordsOf(dir, kObiLayout);
  EXPECT_EQ(after.size(), before.size() + 1);
  std::map<std::int32_t, ObiRecord> byNumber;
  // Keyed by record number because that stays the same when a merge renames a record, while its
  // place in key order can change.
  for (const RecordImage& image : after) image.copyTo(&byNumber[image.recordNumber]);
  EXPECT_EQ(byNumber[before[0].recordNumber].Line1, "replaced by key");
  EXPECT_EQ(byNumber[before[1].recordNumber].Name, "Renamed By Number");
  bool added = false;
  for (const auto& [n, rec] : byNumber) added = added || (rec.Name == "Quite New" && rec.Line1Font == 3);
  EXPECT_TRUE(added);

  // A record number that does not exist is an error and never an addition, unlike an unknown name.
  // The good row before it does not save the merge.
  write(at("bad.json"), "[{\"Name\": \"Fine\"}, {\"RecordNumber\": 99999, \"Name\": \"Nobody\"}]");
  const ToolRun bad = run({"import", dir, "OBITDATA", at("bad.json"), "--merge"});
  EXPECT_EQ(bad.status, kExitFailed);
  EXPECT_NE(bad.err.find("no record number 99999"), std::string::npos) << bad.err;
}

// One record at a time from a script: add, update the fields given, delete; each found by
// record number or key, each value checked as an import checks it.
TEST_F(RoundTrip, RecordCommandsChangeOneRecord) {
  const std::string dir = demo();
  // Compared again at the end: after one add, the refused commands and one delete the count must
  // be back where it started.
  const std::size_t count = recordsOf(dir, kForLayout).size();
  ToolRun r = run({"add", dir, "FORMS", "{\"Name\": \"Script Form\", \"Type\": \"A\", \"RightShift\": \"0.20\"}"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("added"), std::string::npos) << r.out;
  // Names only DownShift besides the key. The RightShift of 0.20 given by the add must remain,
  // which is checked below as 20 hundredths.
  r = run({"update", dir, "FORMS", "{\"Name\": \"Script Form\", \"DownShift\": \"-1.50\"}"});
  ASSERT_EQ(r.status, 0) << r.err;
  ForRecord form;
  bool seen = false;
  for (const RecordImage& image : recordsOf(dir, kForLayout)) {
    image.copyTo(&form);
    if (form.Name == "Script Form") {
      seen = true;
      EXPECT_EQ(form.RightShift.hundredths(), 20) << "a field the update did not name changed";
      EXPECT_EQ(form.DownShift.hundredths(), -150);
    }
  }
  // Without this flag the checks in the loop would pass unnoticed if the record were not there at
  // all.
  EXPECT_TRUE(seen);

  struct Refused {
    const char* command;
    std::string record;
    const char* expected;
  };
  // The refusals in turn: no key given, a key that matches nothing, a value beyond 999.99, a
  // record number in an add, and a list where a single object is required. The last one names an
  // existing record, so only its form can be the reason.
  const Refused refused[] = {
      {"update", "{\"Type\": \"B\"}", "give its RecordNumber or its Name"},
      {"update", "{\"Name\": \"No Such Form\", \"Type\": \"B\"}", "no Name \"No Such Form\""},
      {"add", "{\"Name\": \"X\", \"RightShift\": \"1000\"}", "field RightShift"},
      {"add", "{\"RecordNumber\": 3, \"Name\": \"X\"}", "RecordNumber"},
      {"delete", "[{\"Name\": \"Script Form\"}]", "one JSON object"},
  };
  for (const Refused& c : refused) {
    const ToolRun bad = run({c.command, dir, "FORMS", c.record});
    EXPECT_EQ(bad.status, kExitFailed) << c.record;
    EXPECT_NE(bad.err.find(c.expected), std::string::npos) << c.record << ": " << bad.err;
  }
  r = run({"delete", dir, "FORMS", "{\"Name\": \"Script Form\"}"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(recordsOf(dir, kForLayout).size(), count);
}

// The records of a file as the tool exports them, by record number.
// Two records hold the same field values (the padding between and after the fields, which no
// file keeps, does not count).
bool sameFields(const ObiRecord& a, const ObiRecord& b) {
  // Both structures go through the layout, which picks out the fields. Comparing the raw memory of
  // two ObiRecord objects could find differences in bytes that belong to no field.
  RecordImage x(kObiLayout), y(kObiLayout);
  x.copyFrom(&a);
  y.copyFrom(&b);
  return x == y;
}

// Keyed by number and not by name, because the demo has two records named Harold Brennan and one
// would overwrite the other in a map of names.
std::map<std::int32_t, ObiRecord> personsByNumber(const std::string& dir) {
  std::map<std::int32_t, ObiRecord> byNumber;
  for (const RecordImage& image : recordsOf(dir, kObiLayout)) image.copyTo(&byNumber[image.recordNumber]);
  return byNumber;
}

// Where a key names one record (forms by name, fonts by number, titles), a second record of
// the key is refused by every way in, naming the key and the record that holds it; nothing is
// changed. Card texts and verses may repeat a key.
struct KeyCase {
  const char* file;
  std::string existing;   // the file's records
  std::string duplicate;  // one record repeating a key of them
  std::string renamed;    // an update of record 2 to that key
  const char* expected;   // in the refusal
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.file; }

class UniqueKeys : public ToolTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(UniqueKeys, ASecondRecordOfTheKeyIsRefused) {
  const KeyCase& c = GetParam();
  const std::string dir = demo();
  write(at("in.json"), c.existing);
  // Importing the two records gives them the numbers 1 and 2 in this order, which the renamed text
  // of each case relies on when it addresses record 2.
  ASSERT_EQ(run({"import", dir, c.file, at("in.json")}).status, 0);
  const auto before = dataFiles(dir);

  write(at("dup.json"), "[" + c.duplicate + "]");
  write(at("twice.json"), "[" + c.duplicate + ", " + c.duplicate + "]");
  // Cuts off the list's closing bracket and appends the duplicate as a third row. The search runs
  // from the end because the FONTS rows contain brackets of their own: the first one found from
  // the front would close a Select list.
  write(at("rows.json"), c.existing.substr(0, c.existing.rfind(']')) + ", " + c.duplicate + "]");
  // The four ways in are a single add, a rename by update, a replacing import whose own rows
  // collide, and a merge that gives the same key in two rows.
  const std::vector<std::vector<std::string>> ways = {
      {"add", dir, c.file, c.duplicate},
      {"update", dir, c.file, c.renamed},
      {"import", dir, c.file, at("rows.json")},
      {"import", dir, c.file, at("twice.json"), "--merge"},
  };
  for (const auto& way : ways) {
    const ToolRun r = runTool(way);
    EXPECT_EQ(r.status, kExitFailed) << way[0] << " " << way.back() << ": " << r.out;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << way[0] << ": " << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << way[0] << ": " << r.err;
    // All four ways are compared with the same snapshot, which is possible because none of them
    // may change anything.
    EXPECT_EQ(dataFiles(dir), before) << way[0] << " changed the file";
  }
  // A merge that takes a key held by another record names that record.
  const ToolRun merged = run({"import", dir, c.file, at("dup.json"), "--merge"});
  EXPECT_EQ(merged.status, 0) << "a merge of the key replaces its record: " << merged.err;
}

// The keys differ in kind: text for FORMS and TITLES, a number for FONTS. The expected parts
// follow this, with quotes around a text key and none around a number.
const KeyCase kKeyCases[] = {
    {"FORMS", "[{\"Name\": \"Card\", \"Type\": \"C\"}, {\"Name\": \"Folder\", \"Type\": \"A\"}]",
     "{\"Name\": \"Card\", \"Type\": \"B\"}", "{\"RecordNumber\": 2, \"Name\": \"Card\"}", "\"Card\""},
    {"FONTS", "[{\"Number\": 1, \"Select\": [27]}, {\"Number\": 2, \"Select\": [27]}]",
     "{\"Number\": 1, \"Select\": [27, 40]}", "{\"RecordNumber\": 2, \"Number\": 1}", "Number 1"},
    {"TITLES", "[{\"Title\": \"Mr.\"}, {\"Title\": \"Mrs.\"}]", "{\"Title\": \"Mr.\"}",
     "{\"RecordNumber\": 2, \"Title\": \"Mr.\"}", "Title \"Mr.\""},
};
INSTANTIATE_TEST_SUITE_P(ThreeFiles, UniqueKeys, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.file); });

TEST_F(UniqueKeys, CardTextsAndVersesMayRepeatAKey) {
  const std::string dir = demo();
  // The demo already has a person of this name, so the add creates a second record with the key
  // and must still succeed.
  EXPECT_EQ(run({"add", dir, "OBITDATA", "{\"Name\": \"Eleanor Whitaker\", \"Line1\": \"card version\"}"}).status, 0);
  write(at("v.json"), "[{\"Code\": \"V\"}, {\"Code\": \"V\"}]");
  const ToolRun r = run({"import", dir, "VERSES", at("v.json")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(recordsOf(dir, kMcdLayout).size(), 2u);
}

// A merge changes only the fields each row gives; a key of several records needs the record's
// number, and the records changed are backed up first, so that merging the backup undoes it.
TEST_F(RoundTrip, MergeChangesOnlyTheFieldsGivenAndBacksUpWhatItChanges) {
  const std::string dir = demo();
  const auto before = personsByNumber(dir);
  // Zero means not found and is ruled out by the check after the loop. The numbers are looked up
  // by name so that the test does not depend on the order in which the demo stores its persons.
  std::int32_t eleanor = 0;
  std::vector<std::int32_t> harolds;
  for (const auto& [n, r] : before) {
    if (r.Name == "Eleanor Whitaker") eleanor = n;
    if (r.Name == "Harold Brennan") harolds.push_back(n);
  }
  ASSERT_GT(eleanor, 0);
  ASSERT_EQ(harolds.size(), 2u);

  // The second row gives a number and no name. That is enough to find the record, and it is the
  // only way to reach one of the two Harold Brennans.
  write(at("m.json"), "[{\"Name\": \"Eleanor Whitaker\", \"Line1\": \"MERGED\"},"
                      " {\"RecordNumber\": " + std::to_string(harolds[1]) + ", \"Line7\": \"By number\"}]");
  const ToolRun r = run({"import", dir, "OBITDATA", at("m.json"), "--merge"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto after = personsByNumber(dir);
  // Built from the old record with the one change applied, so that comparing all fields catches
  // any other field the merge might have altered.
  ObiRecord expected = before.at(eleanor);
  expected.Line1 = "MERGED";
  EXPECT_TRUE(sameFields(after.at(eleanor), expected)) << "a field not given changed";
  EXPECT_EQ(after.at(harolds[1]).Line7, "By number");
  EXPECT_EQ(after.at(harolds[1]).Line1, before.at(harolds[1]).Line1);

  const std::size_t said = r.out.find("kept as they were in ");
  ASSERT_NE(said, std::string::npos) << r.out;
  // The phrase searched for is 21 characters long, so the path starts at said + 21 and runs up to
  // the next blank. This works only as long as the temporary directory's path contains no blank.
  const std::string backup = r.out.substr(said + 21, r.out.find(' ', said + 21) - said - 21);
  ASSERT_TRUE(fs::exists(backup)) << r.out;
  EXPECT_NE(r.out.find("--merge` puts them back"), std::string::npos) << r.out;
  // One of the records to restore shares its name with another, so merging the backup can succeed
  // only if its rows carry record numbers.
  const ToolRun back = run({"import", dir, "OBITDATA", backup, "--merge"});
  ASSERT_EQ(back.status, 0) << back.err;
  after = personsByNumber(dir);
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [n, rec] : before) EXPECT_TRUE(sameFields(after.at(n), rec)) << "record " << n;

  // Harold Brennan has a folder and a card version: without a number the merge names both.
  write(at("h.json"), "[{\"Name\": \"Eleanor Whitaker\", \"Line1\": \"x\"},"
                      " {\"Name\": \"Harold Brennan\", \"Line1\": \"MERGED\"}]");
  // Taken after the undo and used for both refusals below, neither of which may change a byte.
  const auto files = dataFiles(dir);
  // The first row alone would be valid. The refusal of row 2 must hold it back as well, and the
  // message must list both candidates so that the user can choose a number.
  const ToolRun refused = run({"import", dir, "OBITDATA", at("h.json"), "--merge"});
  EXPECT_EQ(refused.status, kExitFailed);
  for (const std::int32_t n : harolds) {
    EXPECT_NE(refused.err.find("record " + std::to_string(n) + " ("), std::string::npos) << refused.err;
  }
  EXPECT_NE(refused.err.find("h.json, row 2: OBITDATA.DAT holds 2 records with the Name \"Harold Brennan\""),
            std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--record-numbers"), std::string::npos) << refused.err;
  EXPECT_EQ(dataFiles(dir), files);

  // Reaches one record twice, by name in row 1 and by number in row 2. The merge cannot tell which
  // Line1 should win, so it refuses and names the earlier row.
  write(at("same.json"), "[{\"Name\": \"Eleanor Whitaker\", \"Line1\": \"a\"}, {\"RecordNumber\": " +
                             std::to_string(eleanor) + ", \"Line1\": \"b\"}]");
  const ToolRun twice = run({"import", dir, "OBITDATA", at("same.json"), "--merge"});
  EXPECT_EQ(twice.status, kExitFailed);
  EXPECT_NE(twice.err.find("row 1 changes record " + std::to_string(eleanor) + " too"), std::string::npos) << twice.err;
  EXPECT_EQ(dataFiles(dir), files);
}

// update and delete by a key of several records list them; their RecordNumber, which an export
// with --record-numbers shows, picks one. Without the option the export is as before.
TEST_F(RoundTrip, RecordCommandsNameOneOfSeveralRecordsByNumber) {
  const std::string dir = demo();
  const auto files = dataFiles(dir);
  for (const char* command : {"update", "delete"}) {
    const ToolRun r = run({command, dir, "OBITDATA", "{\"Name\": \"Harold Brennan\", \"Line1\": \"x\"}"});
    EXPECT_EQ(r.status, kExitFailed) << command;
    EXPECT_NE(r.err.find("OBITDATA.DAT holds 2 records with the Name \"Harold Brennan\": record "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
  }
  EXPECT_EQ(dataFiles(dir), files);

  const ToolRun plain = run({"export", dir, "OBITDATA", "-"});
  EXPECT_EQ(plain.out.find("RecordNumber"), std::string::npos);
  const ToolRun csv = run({"export", dir, "OBITDATA", "-", "--format", "csv", "--record-numbers"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.rfind("RecordNumber,Line1Font,", 0), 0u) << csv.out.substr(0, 80);
  const ToolRun numbered = run({"export", dir, "OBITDATA", "-", "--record-numbers"});
  ASSERT_EQ(numbered.status, 0) << numbered.err;
  const nlohmann::ordered_json list = parseJsonValue(numbered.out);
  std::vector<std::int32_t> harolds;
  for (const auto& rec : list) {
    if (rec["Name"] == "Harold Brennan") harolds.push_back(rec["RecordNumber"].get<std::int32_t>());
  }
  ASSERT_EQ(harolds.size(), 2u);
  ASSERT_EQ(run({"update", dir, "OBITDATA", "{\"RecordNumber\": " + std::to_string(harolds[0]) +
                                                ", \"Line1\": \"Chosen\"}"}).status, 0);
  ASSERT_EQ(run({"delete", dir, "OBITDATA", "{\"RecordNumber\": " + std::to_string(harolds[1]) + "}"}).status, 0);
  const auto after = personsByNumber(dir);
  EXPECT_EQ(after.at(harolds[0]).Line1, "Chosen");
  EXPECT_EQ(after.count(harolds[1]), 0u);
  // One record left of the name: the key alone names it again.
  EXPECT_EQ(run({"update", dir, "OBITDATA", "{\"Name\": \"Harold Brennan\", \"Line3\": \"y\"}"}).status, 0);
}

// Each import keeps the newest backups of its file only, never removing the one it wrote, and
// says so; the backups of other files stay.
TEST_F(RoundTrip, OldBackupsAreRemoved) {
  const std::string dir = demo();
  const fs::path backups = fs::path(dir) / "VELDRANE" / "BACKUP";
  fs::create_directories(backups);
  // Writes backups 000000 to 000024, which makes 25. With the -2 file below and the one the import
  // writes there are 27 for OBITDATA, so keeping 20 removes the 7 oldest, 000000 to 000006.
  for (int i = 0; i < 25; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "OBITDATA-20200101-0000%02d.json", i);
    write(backups / name, "[]\n");
  }
  // The -2 marks another backup with the same time stamp and counts as one of the newest. The
  // FONTS file is older than all the others but belongs to another data file, and the text file
  // only shares the beginning of the name, so neither may be counted or removed.
  write(backups / "OBITDATA-20200101-000024-2.json", "[]\n");
  write(backups / "FONTS-20190101-000000.json", "[]\n");
  write(backups / "OBITDATA-notes.txt", "mine");
  write(at("one.json"), "[{\"Name\": \"Only One\"}]");
  const ToolRun r = run({"import", dir, "OBITDATA", at("one.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("The newest 20 backups of each data file are kept; 7 older ones were removed"),
            std::string::npos) << r.out;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(backups)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // The 20 backups kept, the FONTS backup and the notes make 22. In sorted order FONTS comes
  // first, so left[1] is the oldest OBITDATA backup that remains.
  ASSERT_EQ(left.size(), 22u) << ::testing::PrintToString(left);
  EXPECT_EQ(left[0], "FONTS-20190101-000000.json");
  EXPECT_EQ(left[1], "OBITDATA-20200101-000007.json") << "not the oldest were removed";
  EXPECT_TRUE(std::count(left.begin(), left.end(), "OBITDATA-20200101-000024-2.json"));
  EXPECT_TRUE(std::count(left.begin(), left.end(), "OBITDATA-notes.txt"));
}

// The export writes each value exactly as the JSON library writes it.
TEST(RecordWriter, JsonIsWhatTheLibraryWrites) {
  RecordImage r(kFonLayout);
  const FieldModel model(kFonLayout);
  model.parse(r.data(), "Text03", "q\"b\\s/\u00e9\u2591");
  // Control bytes no entry point takes, as another program may have stored them.
  fromStored(r.data(), model.at("Text03"), Value{0, std::string("\x01\x1f\t\r\n\x08\x0c\x7f x", 10)});
  model.parse(r.data(), "Number", "-32768");
  model.parse(r.data(), "Select", "27 0 255");
  std::string expected = "[\n  {";
  const std::vector<Column> columns = recordColumns(kFonLayout);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) expected += ", ";
    expected += nlohmann::ordered_json(columns[i].name).dump() + ": " + columnToJson(r, columns[i]).dump();
  }
  expected += "}\n]\n";
  EXPECT_EQ(toJson(kFonLayout, {r}), expected);
}

}  // namespace
}  // namespace talvorin::veldata::testing
