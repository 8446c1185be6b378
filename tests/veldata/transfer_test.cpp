// Import and export of the data files: exact round trips in both formats, and imports that
// fail without changing the data file.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdint>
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

namespace talvorin::veldata::testing {
namespace {

namespace fs = std::filesystem;

std::vector<RecordImage> recordsOf(const std::string& dir, const RecordLayout& layout) {
  DriveRootScope root(dir);
  return readAllRecords(layout);
}

// The bytes of every file in the data folder, by name.
std::map<std::string, std::string> dataFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(fs::path(dir) / "VELDRANE" / "DATA")) {
    files[e.path().filename().string()] = ToolTest::read(e.path());
  }
  return files;
}

struct RoundTripCase {
  const char* file;
  const char* ext;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.file << " as " << c.ext; }

class RoundTrip : public ToolTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Export, import into a fresh installation and export again: the same bytes, the same records,
// and the exported installation untouched.
TEST_P(RoundTrip, ExportImportExportIsExact) {
  const RoundTripCase c = GetParam();
  const std::string source = demo();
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

  EXPECT_EQ(read(first), read(second));
  const std::vector<RecordImage> original = recordsOf(source, layout);
  const std::vector<RecordImage> copied = recordsOf(target, layout);
  ASSERT_FALSE(original.empty());
  EXPECT_EQ(original, copied);
  EXPECT_EQ(dataFiles(source), before) << "export changed a data file";
}

const RoundTripCase kRoundTrips[] = {
    {"TITLES", "json"}, {"VERSES", "json"}, {"FORMS", "json"}, {"SYSTEM", "json"}, {"OBITDATA", "json"}, {"FONTS", "json"},
    {"TITLES", "csv"},  {"VERSES", "csv"},  {"FORMS", "csv"},  {"SYSTEM", "csv"},  {"OBITDATA", "csv"},  {"FONTS", "csv"},
};
INSTANTIATE_TEST_SUITE_P(SixFiles, RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& p) {
                           return std::string(p.param.file) + "_" + p.param.ext;
                         });

// Values at the edges of every field kind survive JSON -> file -> CSV -> file -> JSON.
TEST_F(RoundTrip, AwkwardValuesSurviveBothFormats) {
  const std::string a = init("a");
  const std::string b = init("b");
  write(at("in.json"),
        "[{\"Name\": \"  \u00dcnal, \\\"Bo\\\" Smith \u00bd \u2591\", \"Line1\": \"two\\r\\nlines\\u0001\","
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
  EXPECT_EQ(obi.Line1, "two\r\nlines\x01");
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

struct BadImport {
  const char* name;
  const char* file;
  const char* input;  // file name: its extension picks the format
  std::string text;
  std::vector<std::string> expected;  // each must appear in the message
};

void PrintTo(const BadImport& c, std::ostream* os) { *os << c.name; }

class ImportErrors : public ToolTest, public ::testing::WithParamInterface<BadImport> {};

// A bad row stops the import with the input, the row and the field named, and the data folder
// keeps its exact bytes (the good rows before the bad one are not written either).
TEST_P(ImportErrors, NameTheRowAndLeaveTheFileAsItWas) {
  const BadImport& c = GetParam();
  const std::string dir = demo();
  const auto before = dataFiles(dir);
  write(at(c.input), c.text);

  const ToolRun r = run({"import", dir, c.file, at(c.input)});
  EXPECT_EQ(r.status, kExitFailed);
  for (const std::string& part : c.expected) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  EXPECT_EQ(dataFiles(dir), before);
}

const std::string kGoodPerson = "{\"Name\": \"Good Person\"}";
const BadImport kBadImports[] = {
    {"TextTooLong", "OBITDATA", "p.json", "[" + kGoodPerson + ", {\"Name\": \"" + std::string(51, 'x') + "\"}]",
     {"p.json", "row 2", "field Name", "too long", "at most 50"}},
    {"NoCp437Form", "VERSES", "v.json", "[{\"Code\": \"X\", \"Line_3\": \"price 5 \u20ac\"}]",
     {"row 1", "field Line_3", "U+20AC", "code page 437"}},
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
    DriveRootScope root(dir);
    ObiRecord buffer;
    RecordFile reader(kObiLayout, &buffer);
    reader.OpenShared();
    ASSERT_TRUE(reader.isOpen()) << LastErrorText();
    const ToolRun r = run({"import", dir, "OBITDATA", at("p.json")});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    reader.CloseFile();
  }
  EXPECT_EQ(dataFiles(dir), before);
  const ToolRun r = run({"import", dir, "OBITDATA", at("p.json")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(recordsOf(dir, kObiLayout).size(), 1u);
}

TEST_F(ImportErrors, MissingFileIsMadeButADamagedOneIsNeverReplaced) {
  const std::string dir = demo();
  write(at("t.json"), "[{\"Title\": \"Sir\"}]");
  const fs::path titles = fs::path(dir) / "VELDRANE" / "DATA" / "TITLES.DAT";
  fs::remove(titles);
  ToolRun r = run({"import", dir, "TITLES", at("t.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(recordsOf(dir, kTitLayout).size(), 1u);

  write(titles, "not a database, but somebody's file");
  r = run({"import", dir, "TITLES", at("t.json")});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("not a database"), std::string::npos) << r.err;
  EXPECT_EQ(read(titles), "not a database, but somebody's file");
}

// An installation whose records are on a database server imports there; when the server
// cannot be reached, nothing anywhere changes and the message names the service.
TEST_F(ImportErrors, DatabaseServerThatCannotBeReachedChangesNothing) {
  const std::string dir = demo();
  write(fs::path(dir) / "VELDRANE" / "DATABASE.CFG", "talvorin\n");
  ::setenv("PGSERVICEFILE", at("no-such-service-file").c_str(), 1);
  write(at("t.json"), "[{\"Title\": \"Sir\"}]");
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
  EXPECT_TRUE(fs::is_empty(at("nothing")));
}

// An input without records empties a file only when that is said.
TEST_F(ImportErrors, AllowEmptyEmptiesTheFile) {
  const std::string dir = demo();
  write(at("none.json"), "[]");
  const ToolRun r = run({"import", dir, "FORMS", at("none.json"), "--allow-empty"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(recordsOf(dir, kForLayout).empty());
}

// The records an import replaces are kept as an export under VELDRANE/BACKUP/, named in the
// output, and importing that file puts them back.
TEST_F(RoundTrip, ImportBacksUpWhatItReplaces) {
  const std::string dir = demo();
  const std::vector<RecordImage> original = recordsOf(dir, kObiLayout);
  write(at("one.json"), "[{\"Name\": \"Only One\"}]");
  const ToolRun r = run({"import", dir, "OBITDATA", at("one.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path backups = fs::path(dir) / "VELDRANE" / "BACKUP";
  ASSERT_TRUE(fs::is_directory(backups));
  std::vector<fs::path> made;
  for (const auto& e : fs::directory_iterator(backups)) made.push_back(e.path());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0].filename().string().starts_with("OBITDATA-")) << made[0];
  EXPECT_NE(r.out.find(made[0].string()), std::string::npos) << r.out;
  EXPECT_EQ(recordsOf(dir, kObiLayout).size(), 1u);

  const ToolRun back = run({"import", dir, "OBITDATA", made[0].string()});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(recordsOf(dir, kObiLayout), original);
}

// Staging files of imports whose process has ended go at the next import; a running one's stay.
TEST_F(RoundTrip, StagingFilesOfEndedImportsAreRemoved) {
  const std::string dir = demo();
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const fs::path data = fs::path(dir) / "VELDRANE" / "DATA";
  const fs::path dead = data / ("OBITDATA.DAT.import-" + std::to_string(ended));
  const fs::path deadWal = data / ("OBITDATA.DAT.import-" + std::to_string(ended) + "-wal");
  const fs::path alive = data / ("OBITDATA.DAT.import-" + std::to_string(::getppid()));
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
  fs::permissions(data, fs::perms(0555));
  const ToolRun r = run({"export", dir, "OBITDATA", at("out.json")});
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
  const std::string name = cp437::toUtf8(first.Name.trimmed());
  write(at("m.json"), "[{\"Name\": \"" + name + "\", \"Line1\": \"replaced by key\"},"
                      " {\"RecordNumber\": " + std::to_string(before[1].recordNumber) +
                      ", \"Name\": \"Renamed By Number\"},"
                      " {\"Name\": \"Quite New\", \"Line1Font\": 3}]");
  DriveRootScope root(dir);
  ObiRecord buffer;
  RecordFile reader(kObiLayout, &buffer);
  reader.OpenShared();
  ASSERT_TRUE(reader.isOpen()) << LastErrorText();
  const ToolRun r = run({"import", dir, "OBITDATA", at("m.json"), "--merge"});
  reader.CloseFile();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 record added and 2 records replaced"), std::string::npos) << r.out;

  const std::vector<RecordImage> after = recordsOf(dir, kObiLayout);
  EXPECT_EQ(after.size(), before.size() + 1);
  std::map<std::int32_t, ObiRecord> byNumber;
  for (const RecordImage& image : after) image.copyTo(&byNumber[image.recordNumber]);
  EXPECT_EQ(byNumber[before[0].recordNumber].Line1, "replaced by key");
  EXPECT_EQ(byNumber[before[1].recordNumber].Name, "Renamed By Number");
  bool added = false;
  for (const auto& [n, rec] : byNumber) added = added || (rec.Name == "Quite New" && rec.Line1Font == 3);
  EXPECT_TRUE(added);

  write(at("bad.json"), "[{\"Name\": \"Fine\"}, {\"RecordNumber\": 99999, \"Name\": \"Nobody\"}]");
  const ToolRun bad = run({"import", dir, "OBITDATA", at("bad.json"), "--merge"});
  EXPECT_EQ(bad.status, kExitFailed);
  EXPECT_NE(bad.err.find("no record number 99999"), std::string::npos) << bad.err;
}

// One record at a time from a script: add, update the fields given, delete; each found by
// record number or key, each value checked as an import checks it.
TEST_F(RoundTrip, RecordCommandsChangeOneRecord) {
  const std::string dir = demo();
  const std::size_t count = recordsOf(dir, kForLayout).size();
  ToolRun r = run({"add", dir, "FORMS", "{\"Name\": \"Script Form\", \"Type\": \"A\", \"RightShift\": \"0.20\"}"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("added"), std::string::npos) << r.out;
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
  EXPECT_TRUE(seen);

  struct Refused {
    const char* command;
    std::string record;
    const char* expected;
  };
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

// The export writes each value exactly as the JSON library writes it.
TEST(RecordWriter, JsonIsWhatTheLibraryWrites) {
  RecordImage r(kFonLayout);
  const FieldModel model(kFonLayout);
  model.parse(r.data(), "Text03", "q\"b\\s/\u00e9\u2591");
  setTextBytes(r.data(), model.at("Text03"), std::string("\x01\x1f\t\r\n\x08\x0c\x7f x", 10));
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
