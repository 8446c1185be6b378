// veldata check: a clean demo passes, each kind of damage is found and named, and the command
// line gives the exit statuses scripts rely on.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "base/file_error.hpp"
#include "records/record_file.hpp"
#include "shell/records.hpp"
#include "support/test_case.hpp"
#include "support/tool_run.hpp"
#include "veldata/check.hpp"
#include "veldata/data_store.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata::testing {
namespace {

namespace fs = std::filesystem;

// Maps each regular file's path, relative to dir, to its full contents, so comparing two maps
// shows added, removed and changed files alike. Directories themselves are not recorded.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ToolTest::read(e.path());
  }
  return files;
}

// Works on the database file directly through SQLite, as a foreign program would, to make damage
// the data tool itself offers no command for.
void sql(const fs::path& file, const char* statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Replaces the records of one file through the tool.
void importJson(const fs::path& dir, const char* file, const std::string& json) {
  // The input lies inside the installation for a moment and is removed again below, so that check
  // does not come across it.
  const fs::path in = dir / "in.json";
  ToolTest::write(in, json);
  // Some cases import "[]" to clear a file, which is what --allow-empty is for.
  const ToolRun r = ToolTest::run({"import", dir.string(), file, in.string(), "--allow-empty"});
  ASSERT_EQ(r.status, 0) << r.err;
  fs::remove(in);
}

// Adds records through the record-file runtime itself, as another program could, past the
// tool's refusal of keys that must name one record.
void plant(const fs::path& dir, const RecordLayout& layout, const std::string& json) {
  // While this object lives, the DOS paths in the record layouts lead into dir; at the end of the
  // function the former root applies again.
  DriveRootScope root(dir);
  for (const RecordImage& r : fromJson(layout, json, "planted")) {
    // The record file works on the caller's buffer, and AddRecord stores what that buffer holds.
    // The loop variable is const, so a copy that can be written to is needed.
    RecordImage buffer = r;
    RecordFile file(layout, buffer.data());
    file.OpenShared();
    ASSERT_TRUE(file.isOpen()) << LastErrorText();
    file.AddRecord();
    EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    file.CloseFile();
  }
}

struct Damage {
  const char* name;
  // Gets the root of a fresh demo installation, so the cases cannot affect each other.
  std::function<void(const fs::path& dir)> apply;
  const char* expected;  // part of one problem line
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class CheckFinds : public ToolTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(CheckFinds, TheDamageAndNamesIt) {
  const Damage& d = GetParam();
  const fs::path dir = demo();
  d.apply(dir);
  // Taken after the damage, so the comparison at the end covers only what check itself does.
  const auto before = tree(dir);

  const CheckResult result = checkInstallation(dir);
  EXPECT_FALSE(result.ok());
  std::string all;
  for (const std::string& p : result.problems) all += p + "\n";
  // The expected text may stand in any of the problems, as one kind of damage can lead to several
  // findings.
  EXPECT_NE(all.find(d.expected), std::string::npos) << all;
  EXPECT_EQ(tree(dir), before) << "check changed a file";
}

const fs::path kData = fs::path("VELDRANE") / "DATA";
const Damage kDamages[] = {
    {"MissingFile", [](const fs::path& dir) { fs::remove(dir / kData / "FONTS.DAT"); }, "FONTS.DAT: missing"},
    {"NotADatabase", [](const fs::path& dir) { ToolTest::write(dir / kData / "VERSES.DAT", std::string(4096, 'x')); },
     "VERSES.DAT: cannot be opened"},
    {"ForeignFile", [](const fs::path& dir) { fs::copy_file(dir / kData / "TITLES.DAT", dir / kData / "FORMS.DAT",
                                                            fs::copy_options::overwrite_existing); },
     "FORMS.DAT: cannot be opened"},
    {"KeyIndexDropped", [](const fs::path& dir) { sql(dir / kData / "OBITDATA.DAT", "DROP INDEX \"NameKey\""); },
     "OBITDATA.DAT: its keys need rebuilding"},
    {"BlankName", [](const fs::path& dir) { importJson(dir, "OBITDATA", "[{\"Name\": \"A\"}, {\"Line1\": \"no name\"}]"); },
     "blank Name"},
    {"UnknownFont", [](const fs::path& dir) {
       importJson(dir, "OBITDATA", "[{\"Name\": \"A\", \"Line7\": \"text\", \"Line7Font\": 9}]");
     }, "Line7Font uses font 9"},
    {"VerseFontMissing", [](const fs::path& dir) { importJson(dir, "VERSES", "[{\"Code\": \"V\", \"Font\": 12}]"); },
     "VERSES.DAT record 1 (V): Font uses font 12"},
    {"EightUpFontMissing", [](const fs::path& dir) {
       importJson(dir, "OBITDATA", "[]");
       importJson(dir, "VERSES", "[]");
       importJson(dir, "FONTS", "[{\"Number\": 1, \"Select\": [27]}]");
     }, "eight-up forms (types other than A, B, D, F) use font 2"},
    {"DuplicateFontNumber", [](const fs::path& dir) { plant(dir, kFonLayout, "[{\"Number\": 4, \"Select\": [27]}]"); },
     "FONTS.DAT record 9 (font 4): the number is also used by record 4"},
    {"DuplicateTitle", [](const fs::path& dir) {
       importJson(dir, "TITLES", "[{\"Title\": \"Mr.\"}, {\"Title\": \"Mrs.\"}]");
       plant(dir, kTitLayout, "[{\"Title\": \"Mr.\"}]");
     }, "TITLES.DAT record 3 (Mr.): the title is also record 1"},
    {"NegativeWidth", [](const fs::path& dir) {
       importJson(dir, "FONTS", "[{\"Number\": 1, \"Select\": [27], \"Width_5\": -3}, {\"Number\": 2, \"Select\": [27]}]");
       importJson(dir, "OBITDATA", "[]");
       importJson(dir, "VERSES", "[]");
     }, "width slot 5 is negative"},
    {"DuplicateFormName", [](const fs::path& dir) {
       importJson(dir, "FORMS", "[{\"Name\": \"Card\", \"Type\": \"A\"}]");
       plant(dir, kForLayout, "[{\"Name\": \"Card\", \"Type\": \"C\"}]");
     }, "FORMS.DAT record 2 (Card): the name is also used by record 1"},
    {"BlankFormType", [](const fs::path& dir) { importJson(dir, "FORMS", "[{\"Name\": \"Plain\"}]"); }, "blank Type"},
    {"NoSettingsRecord", [](const fs::path& dir) { importJson(dir, "SYSTEM", "[]"); }, "no settings record"},
    {"PortOutOfRange", [](const fs::path& dir) { importJson(dir, "SYSTEM", "[{\"PrinterPort\": 0}]"); },
     "PrinterPort 0 is not a port from 1 to 9"},
    {"BadPrinterMap", [](const fs::path& dir) { ToolTest::write(dir / "VELDRANE" / "PRINTERS.CFG", "LPT1 = \nLPTX=offline\n"); },
     "PRINTERS.CFG"},
    {"PlantedTrigger", [](const fs::path& dir) {
       sql(dir / kData / "SYSTEM.DAT",
           "CREATE TRIGGER \"spy\" AFTER UPDATE ON records BEGIN UPDATE records SET \"Text01\" = 'x'; END");
     }, "SYSTEM.DAT: trigger \"spy\" on \"records\" was not made by the program and runs whenever"},
    {"PlantedView", [](const fs::path& dir) { sql(dir / kData / "VERSES.DAT", "CREATE VIEW v AS SELECT 1"); },
     "VERSES.DAT: view \"v\" was not made by the program"},
    {"PlantedTable", [](const fs::path& dir) { sql(dir / kData / "FONTS.DAT", "CREATE TABLE \"x\ty\" (a)"); },
     "FONTS.DAT: table \"x?y\" was not made by the program"},
    {"BadPictureBoxes", [](const fs::path& dir) { ToolTest::write(dir / kData / "PICBOXES.TXT", "Card\tphoto\t0\t0\t2\n"); },
     "VELDRANE/DATA/PICBOXES.TXT line 1: expected 8 or 9 fields"},
    {"UnreadableArtwork", [](const fs::path& dir) {
       ToolTest::write(dir / kData / "PICBOXES.TXT", "Card\tartwork\t0\t0\t2\t2\tin\tfit\t\\VELDRANE\\ART\\GONE.PGM\n");
     }, "the artwork of the form \"Card\": Cannot read"},
    {"NoLoadBatch", [](const fs::path& dir) { fs::remove(dir / "VELDRANE" / "LOADPCL.BAT"); }, "LOADPCL.BAT: missing"},
    {"EscapeInACardText", [](const fs::path& dir) {
       sql(dir / kData / "OBITDATA.DAT", "UPDATE records SET \"Line1\" = 'In Memory of' || char(27) || 'E' WHERE rowid = 1");
     }, "OBITDATA.DAT record 1: Line1 holds an escape (ESC) (code 27) at character 13"},
    {"FormFeedInAVerseLine", [](const fs::path& dir) {
       sql(dir / kData / "VERSES.DAT", "UPDATE records SET \"Line_4\" = 'a' || char(12) WHERE rowid = 1");
     }, "VERSES.DAT record 1: Line_4 holds a form feed (code 12) at character 2"},
};
INSTANTIATE_TEST_SUITE_P(Damages, CheckFinds, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

using CheckCommand = ToolTest;

// The notes besides the demo's own: its bookmark form (type E) prints as eight-up cards.
std::vector<std::string> otherNotes(const CheckResult& result) {
  std::vector<std::string> notes;
  for (const std::string& n : result.notes) {
    // Matched by its text rather than its position, so the order of the notes does not matter.
    if (n.find("type E prints as eight-up prayer cards, as type C does") == std::string::npos) notes.push_back(n);
  }
  return notes;
}

// The staging file of an import whose process has ended can go; that of a running import
// (here this process's own id) is in use and must stay.
TEST_F(CheckCommand, LeftoversOfAnInterruptedImportAreNoted) {
  const fs::path dir = demo();
  // Gives a process id that belonged to a real process and is now free. The child leaves with
  // _exit so that it neither runs the test program's exit handlers nor writes its buffered output
  // a second time.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  // The child has been waited for by now; until then its id would still exist, and the staging
  // file would look as if it were in use.
  const std::string dead = "OBITDATA.DAT.import-" + std::to_string(ended);
  const std::string live = "FORMS.DAT.import-" + std::to_string(::getpid());
  fs::copy_file(dir / kData / "OBITDATA.DAT", dir / kData / dead);
  fs::copy_file(dir / kData / "FORMS.DAT", dir / kData / live);
  const CheckResult result = checkInstallation(dir);
  // Leftovers are notes, not problems, so the result stays good.
  EXPECT_TRUE(result.ok());
  const std::vector<std::string> notes = otherNotes(result);
  ASSERT_EQ(notes.size(), 2u) << ::testing::PrintToString(notes);
  std::string all;
  for (const std::string& n : notes) all += n + "\n";
  EXPECT_NE(all.find(dead + ": left by an interrupted veldata run; it can be deleted"), std::string::npos) << all;
  EXPECT_NE(all.find(live + ": in use by an import that is running now; leave it"), std::string::npos) << all;
  // The file in use must not also be described as one that can be deleted.
  EXPECT_EQ(all.find(live + ": left by"), std::string::npos) << all;
  // Check only reports the leftover and must not remove it.
  EXPECT_TRUE(fs::exists(dir / kData / dead));
}

// Several verses of one code are all printed, so they are only noted, with the font used.
// A backup half written by a killed import, and the note of a merge killed halfway: check
// reports both, the next import removes the first and tells of the second; a running writer's
// files are left alone.
TEST_F(CheckCommand, LeftoversOfKilledImportsAndMergesAreReportedAndCleared) {
  const fs::path dir = demo();
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const fs::path backups = dir / "VELDRANE" / "BACKUP";
  fs::create_directories(backups);
  const fs::path half = backups / ("OBITDATA-20270101-120000.json.part-" + std::to_string(ended) + "-1");
  const fs::path legacy = backups / "TITLES-20270101-120000.json.part";
  const fs::path running = backups / ("FORMS-20270101-120000.json.part-" + std::to_string(::getpid()) + "-1");
  const fs::path note = backups / ("OBITDATA.merge-" + std::to_string(ended) + ".txt");
  for (const fs::path& p : {half, legacy, running}) write(p, "[{\"Name\": ");
  write(note, "import --merge of in.json into OBITDATA.DAT, backup of the records it changes: B.json\n");

  const CheckResult result = checkInstallation(dir);
  std::string problems, notes;
  for (const std::string& p : result.problems) problems += p + "\n";
  for (const std::string& n : result.notes) notes += n + "\n";
  EXPECT_NE(problems.find(note.string() + ": import --merge of in.json into OBITDATA.DAT, backup of the records it "
                                          "changes: B.json: that merge was cut short"),
            std::string::npos) << problems;
  EXPECT_NE(notes.find(half.string() + ": a file left half written by an interrupted run"), std::string::npos) << notes;
  EXPECT_NE(notes.find(legacy.string() + ": a file left half written"), std::string::npos) << notes;
  EXPECT_EQ(notes.find(running.string()), std::string::npos) << notes;

  write(at("t.json"), "[{\"Title\": \"Mr.\"}]");
  const ToolRun r = run({"import", dir.string(), "TITLES", at("t.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Found: " + note.string()), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(half));
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(note));
}

// Several verses of one code are all printed, so they are only noted, with the font used.
TEST_F(CheckCommand, AVerseCodeUsedTwiceIsNoted) {
  const fs::path dir = demo();
  importJson(dir, "VERSES", "[{\"Code\": \"V1\", \"Font\": 1}, {\"Code\": \"V2\", \"Font\": 1}]");
  // Added as record 3 with a different font from record 1, so that the note has to say which font
  // is used for both.
  plant(dir, kMcdLayout, "[{\"Code\": \"V1\", \"Font\": 2}]");
  const CheckResult result = checkInstallation(dir);
  EXPECT_TRUE(result.ok()) << ::testing::PrintToString(result.problems);
  const std::vector<std::string> notes = otherNotes(result);
  ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(notes);
  EXPECT_NE(notes[0].find("VERSES.DAT record 3 (V1): the code is also used by record 1; both are printed when it "
                          "is chosen, in the font of record 1"), std::string::npos) << notes[0];
}

TEST_F(CheckCommand, AnExtraIndexOnTheRecordsIsOnlyNoted) {
  const fs::path dir = demo();
  // An index does not change what the records hold, unlike a trigger, so this must lead to a note
  // and leave the result good.
  sql(dir / kData / "OBITDATA.DAT", "CREATE INDEX extra ON records (\"Line1\")");
  const CheckResult result = checkInstallation(dir);
  EXPECT_TRUE(result.ok()) << ::testing::PrintToString(result.problems);
  const std::vector<std::string> notes = otherNotes(result);
  ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(notes);
  EXPECT_NE(notes[0].find("OBITDATA.DAT: index \"extra\" on \"records\" was not made by the program"),
            std::string::npos) << notes[0];
}

TEST_F(CheckCommand, ThePortOfTheSettingsMustHaveAPrinterInTheMap) {
  const fs::path dir = demo();  // its map names LPT1 only
  const CheckResult clean = checkInstallation(dir);
  // Makes sure the demo starts without a printer note, so the one found later comes from the
  // changed port.
  ASSERT_TRUE(otherNotes(clean).empty());
  // The demo's bookmarks (type E) are noted as printing as the eight-up cards of type C.
  EXPECT_EQ(clean.notes.size(), 1u);
  EXPECT_NE(clean.notes.at(0).find("(Bookmarks - Eight Per Sheet): type E prints as eight-up prayer cards"),
            std::string::npos);
  // Port 2 is within the allowed range, so it is no problem in itself; the note arises because the
  // printer map has no entry for LPT2.
  importJson(dir, "SYSTEM", "[{\"PrinterPort\": 2}]");
  const std::vector<std::string> notes = otherNotes(checkInstallation(dir));
  ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(notes);
  EXPECT_NE(notes[0].find("names no printer for LPT2, the port the settings print to"), std::string::npos)
      << notes[0];
}

TEST_F(CheckCommand, ManyFindingsOfOneKindAreCounted) {
  const fs::path dir = demo();
  std::string json = "[";
  for (int i = 0; i < 30; ++i) json += std::string(i ? "," : "") + "{\"Name\": \"P\", \"Line1\": \"x\", \"Line1Font\": 9}";
  importJson(dir, "OBITDATA", json + "]");
  // Each finding is told as it is made, the count of the rest once the file is read.
  std::vector<std::string> told;
  const CheckResult result = checkInstallation(dir, [&](bool problem, const std::string& text) {
    if (problem) told.push_back(text);
  });
  ASSERT_EQ(result.problems.size(), 11u);
  EXPECT_EQ(result.problems.back(), "... and 20 more uses of the missing font 9");
  EXPECT_EQ(told, result.problems);
}

TEST_F(CheckCommand, ExitStatusAndMessages) {
  const std::string dir = demo();
  ToolRun r = run({"check", dir});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_NE(r.out.find("no problems found"), std::string::npos) << r.out;

  // With just one file gone, the summary must read "1 problem found" and the status must change
  // from kExitOk to kExitFailed.
  fs::remove(fs::path(dir) / kData / "TITLES.DAT");
  r = run({"check", dir});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.out.find("problem: TITLES.DAT: missing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 problem found"), std::string::npos) << r.out;

  // A folder that is not there gives kExitFailed like any other finding, not a usage error, and
  // its message is on standard output.
  r = run({"check", at("nowhere")});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.out.find("holds no installation"), std::string::npos) << r.out;
}

// The exit status and a text of the standard output or the error output.
struct Reply {
  int status;
  // Looked for in both outputs together, so a case does not say which of the two carries the text.
  const char* says;
};
// Lets a failing case show the expected status and text in readable form instead of the bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const Reply& r) { return os << "status " << r.status << ", \"" << r.says << "\""; }

using Usage = talvorin::testing::TestCase<std::vector<std::string>, Reply>;

class CommandLine : public ToolTest, public ::testing::WithParamInterface<Usage> {};

TEST_P(CommandLine, GivesTheExitStatusAndSaysWhy) {
  const Usage& u = GetParam();
  std::vector<std::string> owned{"veldata"};
  owned.insert(owned.end(), u.in.begin(), u.in.end());
  // Holds pointers into the strings of owned, so it is filled only once owned is complete; a later
  // insertion there could move the strings and leave the pointers invalid.
  std::vector<const char*> argv;
  for (const std::string& a : owned) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = runDataTool(static_cast<int>(argv.size()), argv.data(), out, err);
  EXPECT_EQ(status, u.out.status);
  EXPECT_NE((out.str() + err.str()).find(u.out.says), std::string::npos) << out.str() << err.str();
}

// Mistakes in the command line give kExitUsage, which scripts can tell from kExitFailed. The text
// must name what is wrong: the unknown subcommand, the missing IN argument or the format that is
// not supported. The empty list stands for the program name alone.
const Usage kUsages[] = {
    {{"--help"}, {kExitOk, "import"}},
    {{"import", "--help"}, {kExitOk, "all or nothing"}},
    {{}, {kExitUsage, "subcommand"}},
    {{"frobnicate"}, {kExitUsage, "frobnicate"}},
    {{"import", "dir", "OBITDATA"}, {kExitUsage, "IN"}},
    {{"export", "dir", "OBITDATA", "out.json", "--format", "xml"}, {kExitUsage, "xml"}},
};
// No name function is given, so these cases are numbered in the order of the table.
INSTANTIATE_TEST_SUITE_P(Usages, CommandLine, ::testing::ValuesIn(kUsages));

TEST_F(CheckCommand, ExportToStandardOutput) {
  const std::string dir = demo();
  ToolRun r = run({"export", dir, "FORMS", "-"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  // A backward search starting at position 0 can match only there, so a result of 0 means that the
  // output begins with this text. Nothing may come before the JSON, or a program reading the
  // output could not parse it.
  EXPECT_EQ(r.out.rfind("[\n  {\"Name\": ", 0), 0u) << r.out;
  // The file may also be named in short form and in lower case. CSV output starts with the line of
  // column names.
  r = run({"export", dir, "sys", "-", "--format", "csv"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out.rfind("Text01,Sound,LastVerse,", 0), 0u) << r.out;
}

}  // namespace
}  // namespace talvorin::veldata::testing
