// Opening record files: the error table, damaged keys, and sharing between processes.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "support/child_process.hpp"
#include "support/file_fixture.hpp"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

#ifndef TALVORIN_TEST_POSTGRES
void foreignSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  const std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}
#endif

// How a local file that is not a sound data file is refused. (The server store refuses its
// own kinds of foreign tables; its backend tests show them.)
#ifndef TALVORIN_TEST_POSTGRES
// Makes PEOPLE.DAT in `data` into one kind of bad file.
struct OpenErrorCase {
  const char* what;
  std::function<void(const fs::path& data)> make;
  FileError code;
  const char* cause;  // part of the error text, beside the file name
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.what; }

class OpenError : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenError, IsRefusedAndTheFileIsLeftAlone) {
  TempInstall install;
  const fs::path file = install.data() / "PEOPLE.DAT";
  GetParam().make(install.data());
  const bool existed = fs::exists(file);
  const std::string before = existed && fs::is_regular_file(file) ? TempInstall::read(file) : "";
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(install.data())) names.insert(e.path().filename());
    return names;
  };
  const std::set<std::string> filesBefore = listing();

  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    PeoRecord rec;
    RecordFile f(kPeoLayout, &rec);
    exclusive ? f.OpenExclusive() : f.OpenShared();
    EXPECT_EQ(LastErrorCode(), GetParam().code);
    EXPECT_NE(LastErrorText().find("PEOPLE.DAT"), std::string::npos) << LastErrorText();
    EXPECT_NE(LastErrorText().find(GetParam().cause), std::string::npos) << LastErrorText();
    EXPECT_FALSE(f.isOpen());
    f.CloseFile();
  }
  if (existed && fs::is_regular_file(file)) {
    EXPECT_EQ(TempInstall::read(file), before);
  }
  EXPECT_EQ(listing(), filesBefore);  // nothing created beside it (-wal, -shm, -journal)
}

void makePeople(const fs::path&) {
  PeoRecord rec;
  RecordFile f(kPeoLayout, &rec);
  f.CreateFile();
}

const OpenErrorCase kOpenErrors[] = {
        OpenErrorCase{"missing", [](const fs::path&) {}, FileError::NotFound, "not found"},
        OpenErrorCase{"text file",
                      [](const fs::path& d) { TempInstall::write(d / "PEOPLE.DAT", "Ann,Bob\r\n"); },
                      FileError::Other, "not a database"},
        OpenErrorCase{"empty file", [](const fs::path& d) { TempInstall::write(d / "PEOPLE.DAT", ""); },
                      FileError::Other, "not a database"},
        OpenErrorCase{"folder", [](const fs::path& d) { fs::create_directory(d / "PEOPLE.DAT"); },
                      FileError::Other, "folder"},
        OpenErrorCase{"records of another file",
                      [](const fs::path& d) {
                        CfgRecord rec;
                        RecordFile f(kCfgLayout, &rec);
                        f.CreateFile();
                        fs::rename(d / "SETTINGS.DAT", d / "PEOPLE.DAT");
                      },
                      FileError::Other, "holds the records of SETTINGS.DAT"},
        OpenErrorCase{"database of another program in WAL mode",
                      [](const fs::path& d) {
                        foreignSql((d / "PEOPLE.DAT").string(),
                                   "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1)");
                      },
                      FileError::Other, "another program"},
        OpenErrorCase{"other layout version",
                      [](const fs::path& d) {
                        makePeople(d);
                        foreignSql((d / "PEOPLE.DAT").string(),
                                   "UPDATE meta SET value = '7' WHERE name = 'version'");
                      },
                      FileError::Other, "layout version 7"},
        OpenErrorCase{"field missing",
                      [](const fs::path& d) {
                        makePeople(d);
                        foreignSql((d / "PEOPLE.DAT").string(), R"(ALTER TABLE records DROP COLUMN "Note")");
                      },
                      FileError::Other, "lacks the field Note"},
        OpenErrorCase{"read-only",
                      [](const fs::path& d) {
                        makePeople(d);
                        fs::permissions(d / "PEOPLE.DAT", fs::perms::owner_read | fs::perms::group_read);
                      },
                      FileError::Other, "read-only"},
        OpenErrorCase{"damaged header",
                      [](const fs::path& d) {
                        makePeople(d);
                        std::string bytes = TempInstall::read(d / "PEOPLE.DAT");
                        for (std::size_t i = 100; i < bytes.size(); ++i) bytes[i] = '\x5A';
                        TempInstall::write(d / "PEOPLE.DAT", bytes);
                      },
                      FileError::Other, "damaged"}};

INSTANTIATE_TEST_SUITE_P(
    RecordFile, OpenError, ::testing::ValuesIn(kOpenErrors),
    [](const auto& tc) {
      std::string n = tc.param.what;
      for (char& c : n) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST(RecordFile, CreateNeverReplacesAFile) {
  TempInstall install;
  TempInstall::write(install.data() / "PEOPLE.DAT", "precious");
  PeoRecord rec;
  RecordFile f(kPeoLayout, &rec);
  f.CreateFile();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  EXPECT_NE(LastErrorText().find("PEOPLE.DAT already exists"), std::string::npos) << LastErrorText();
  EXPECT_EQ(TempInstall::read(install.data() / "PEOPLE.DAT"), "precious");
  // Nothing of the attempt is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(install.data()), fs::directory_iterator()), 1);
}

#endif

// Index damage another program could leave; each needs a rebuild.
struct KeyDamage {
  const char* local;   // SQL on the local file
  const char* server;  // the same damage on the server
};

void PrintTo(const KeyDamage& d, std::ostream* os) { *os << (kOnServer ? d.server : d.local); }

class DamagedKeys : public ::testing::TestWithParam<KeyDamage> {};

TEST_P(DamagedKeys, AreReportedAndRebuiltWithoutLosingARecord) {
  PeopleFile p({"Cy", "Ann", "Bob", "Ann"});
  p.file.CloseFile();
  foreignChange(p, GetParam().local, GetParam().server);

  p.file.OpenShared();
  EXPECT_EQ(LastErrorCode(), FileError::KeysNeedRebuilding);
  EXPECT_NE(LastErrorText().find("PEOPLE.DAT"), std::string::npos);
  EXPECT_TRUE(p.file.isOpen());  // start-up closes it itself
  p.file.RebuildKeys();
  EXPECT_EQ(LastErrorCode(), FileError::Other);  // needs sole use
  p.file.CloseFile();

  p.file.OpenExclusive();
  EXPECT_EQ(LastErrorCode(), FileError::KeysNeedRebuilding);
  p.file.RebuildKeys();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  p.file.CloseFile();

  p.file.OpenShared();
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  std::string order;
  p.file.ClearRecord(ClearMode::Lowest);
  p.file.PositionByKey();
  for (p.file.NextRecord(); LastErrorCode() == FileError::None; p.file.NextRecord()) {
    order += p.rec.Name.str() + std::to_string(p.file.RecordNumber()) + " ";
  }
  EXPECT_EQ(order, "Ann2 Ann4 Bob3 Cy1 ");
}

INSTANTIATE_TEST_SUITE_P(
    RecordFile, DamagedKeys,
    ::testing::Values(
        KeyDamage{"DROP INDEX \"NameKey\"", "DROP INDEX \"PEOPLE_NameKey\""},
        KeyDamage{"DROP INDEX \"NameKey\"; CREATE INDEX \"NameKey\" ON records(\"Note\")",
                  "DROP INDEX \"PEOPLE_NameKey\"; CREATE INDEX \"PEOPLE_NameKey\" ON \"PEOPLE\"(\"Note\")"},
        KeyDamage{"DROP INDEX \"NameKey\"; CREATE INDEX \"NameKey\" ON records(\"Name\" DESC)",
                  "DROP INDEX \"PEOPLE_NameKey\"; CREATE INDEX \"PEOPLE_NameKey\" ON \"PEOPLE\"(\"Name\" DESC, \"RecordNumber\")"}));

// Opens PEOPLE.DAT in a child process and holds it until told to stop.
int holdOpen(Child& c, bool exclusive) {
  PeoRecord rec;
  RecordFile f(kPeoLayout, &rec);
  exclusive ? f.OpenExclusive() : f.OpenShared();
  c.tell(LastErrorCode() == FileError::None ? 'o' : 'x');
  c.hear();
  f.CloseFile();
  return 0;
}

struct SharingCase {
  bool firstExclusive;
  bool secondExclusive;
  bool secondOpens;
};

void PrintTo(const SharingCase& c, std::ostream* os) {
  *os << (c.firstExclusive ? "exclusive" : "shared") << " then "
      << (c.secondExclusive ? "exclusive" : "shared");
}

class Sharing : public ::testing::TestWithParam<SharingCase> {};

TEST_P(Sharing, AcrossTwoProcesses) {
  PeopleFile p({"Ann"});
  p.file.CloseFile();
  Child holder([&](Child& c) { return holdOpen(c, GetParam().firstExclusive); });
  ASSERT_EQ(holder.listen(), 'o');

  GetParam().secondExclusive ? p.file.OpenExclusive() : p.file.OpenShared();
  if (GetParam().secondOpens) {
    EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    p.file.GetByNumber(1);
    EXPECT_EQ(p.rec.Name, "Ann");
  } else {
    EXPECT_EQ(LastErrorCode(), FileError::Other);
    EXPECT_NE(LastErrorText().find("PEOPLE.DAT is in use by another program"), std::string::npos)
        << LastErrorText();
    EXPECT_FALSE(p.file.isOpen());
  }
  p.file.CloseFile();
  holder.say('q');
  EXPECT_EQ(holder.wait(), 0);

  // Once the other program has closed it, sole use is possible again.
  p.file.OpenExclusive();
  EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
}

INSTANTIATE_TEST_SUITE_P(RecordFile, Sharing,
                         ::testing::Values(SharingCase{false, false, true}, SharingCase{false, true, false},
                                           SharingCase{true, false, false}, SharingCase{true, true, false}));

// One process reads the whole file in key order, over and over, while another adds and
// deletes records: no read fails, no record comes twice, every lasting record comes once.
TEST(RecordFile, ReadingInKeyOrderWhileAnotherProcessAddsAndDeletes) {
  std::vector<std::string> lasting;
  for (char c = 'A'; c <= 'Z'; c += 2) lasting.push_back(std::string(1, c));
  PeopleFile p(lasting);
  p.file.CloseFile();  // no connection crosses the fork

  Child writer([&](Child& c) {
    PeoRecord rec;
    RecordFile f(kPeoLayout, &rec);
    f.OpenShared();
    if (LastErrorCode() != FileError::None) return 1;
    std::mt19937 rng(7);
    std::vector<std::int32_t> added;
    for (int round = 0;; ++round) {
      if (round == 50) c.tell('w');  // busy by now
      f.ClearRecord();
      rec.Name = std::string(1, static_cast<char>('A' + rng() % 26)) + "x";
      f.AddRecord();
      if (LastErrorCode() != FileError::None) return 2;
      added.push_back(f.RecordNumber());
      if (added.size() > 10) {
        const std::size_t victim = rng() % added.size();
        f.GetByNumber(added[victim]);
        f.DeleteRecord();
        if (LastErrorCode() != FileError::None) return 3;
        added.erase(added.begin() + static_cast<std::ptrdiff_t>(victim));
      }
    }
  });
  ASSERT_EQ(writer.listen(), 'w');
  p.file.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();

  for (int pass = 0; pass < 30; ++pass) {
    SCOPED_TRACE(pass);
    std::set<std::int32_t> seen;
    std::vector<std::string> lastingSeen;
    std::string previousKey;
    p.file.ClearRecord(ClearMode::Lowest);
    p.file.PositionByKey();
    while (!p.file.AtEnd()) {
      p.file.NextRecord();
      if (LastErrorCode() == FileError::NoMoreRecords) break;  // the last record went meanwhile
      ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
      ASSERT_TRUE(seen.insert(p.file.RecordNumber()).second) << "record read twice";
      ASSERT_LE(previousKey, p.rec.Name.str());
      previousKey = p.rec.Name.str();
      if (p.rec.Name.str().size() == 1) lastingSeen.push_back(p.rec.Name.str());
    }
    EXPECT_EQ(lastingSeen, lasting);
  }
  writer.kill();
  EXPECT_EQ(writer.wait(), -SIGKILL);  // it never stopped on an error of its own
}

// A writer killed at any instant leaves the record as before or as after, and the file sound.
TEST(RecordFile, WriterKilledMidWriteLeavesBeforeOrAfter) {
  PeopleFile p({"Ann"});
  p.file.CloseFile();
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Child writer([&](Child& c) {
      PeoRecord rec;
      RecordFile f(kPeoLayout, &rec);
      f.OpenShared();
      for (std::int16_t i = 1;; ++i) {
        f.GetByNumber(1);
        rec.Age = i;
        rec.Note = "version " + std::to_string(i);
        rec.Shift = Decimal2::fromHundredths(i % 1000);
        f.PutRecord();
        if (LastErrorCode() != FileError::None) return 1;
        c.tell('.');  // version i is committed
      }
    });
    const int acknowledged = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < acknowledged; ++i) ASSERT_EQ(writer.listen(), '.');
    writer.kill();
    writer.wait();

    p.file.OpenShared();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    EXPECT_EQ(p.file.RecordCount(), 1);
    p.file.GetByNumber(1);
    EXPECT_GE(p.rec.Age, acknowledged);  // nothing committed is lost
    EXPECT_EQ(p.rec.Note, "version " + std::to_string(p.rec.Age));  // never half a record
    EXPECT_EQ(p.rec.Shift.hundredths(), p.rec.Age % 1000);
    p.file.CloseFile();
  }
  if (kOnServer) return;  // the server keeps its own integrity
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(p.path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))), "ok");
  sqlite3_finalize(q);
  sqlite3_close(db);
}

}  // namespace
}  // namespace talvorin::testing
