#pragma once
// A small keyed record layout and a keyless one, in a temporary installation, for the
// record-file tests.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/array1.hpp"
#include "base/decimal2.hpp"
#include "records/record_file.hpp"
#include "records/record_layout.hpp"
#include "base/text.hpp"
#include "support/temp_install.hpp"
#ifdef TALVORIN_TEST_POSTGRES
#include "support/pg_test_db.hpp"
#endif

namespace talvorin::testing {

struct PeoRecord {
  Text<12> Name;
  std::int16_t Age = 0;
  Text<20> Note;
  Decimal2 Shift;
  Array1<std::uint8_t, 4> Tag;
};

inline const FieldDesc kPeoFields[] = {
    {"Name", FieldType::Text, 12, 1, 0, 12, offsetof(PeoRecord, Name), sizeof(Text<12>)},
    {"Age", FieldType::Int16, 2, 1, 12, 2, offsetof(PeoRecord, Age), sizeof(std::int16_t)},
    {"Note", FieldType::Text, 20, 1, 14, 20, offsetof(PeoRecord, Note), sizeof(Text<20>)},
    {"Shift", FieldType::Decimal2, 3, 1, 34, 3, offsetof(PeoRecord, Shift), sizeof(Decimal2)},
    {"Tag", FieldType::Bytes, 4, 1, 37, 4, offsetof(PeoRecord, Tag), 4},
};
inline const RecordLayout kPeoLayout{"PEO", "PEOPLE.DAT", "\\VELDRANE\\DATA\\PEOPLE.DAT", 41,
                                     kPeoFields, "NameKey", 0, 1};

struct CfgRecord {
  Text<8> Value;
  std::int32_t Count = 0;
};

inline const FieldDesc kCfgFields[] = {
    {"Value", FieldType::Text, 8, 1, 0, 8, offsetof(CfgRecord, Value), sizeof(Text<8>)},
    {"Count", FieldType::Int32, 4, 1, 8, 4, offsetof(CfgRecord, Count), sizeof(std::int32_t)},
};
inline const RecordLayout kCfgLayout{"CFG", "SETTINGS.DAT", "\\VELDRANE\\DATA\\SETTINGS.DAT", 12,
                                     kCfgFields, "", -1, 1};

struct NumRecord {
  std::int16_t Number = 0;
  Text<4> Label;
};

inline const FieldDesc kNumFields[] = {
    {"Number", FieldType::Int16, 2, 1, 0, 2, offsetof(NumRecord, Number), sizeof(std::int16_t)},
    {"Label", FieldType::Text, 4, 1, 2, 4, offsetof(NumRecord, Label), sizeof(Text<4>)},
};
inline const RecordLayout kNumLayout{"NUM", "NUMBERS.DAT", "\\VELDRANE\\DATA\\NUMBERS.DAT", 6,
                                     kNumFields, "NumberKey", 0, 1};

// The record-file tests run once for each store: built with TALVORIN_TEST_POSTGRES, every
// installation they make keeps its files on the test database server (a fresh database each),
// through DATABASE.CFG exactly as a real installation does.
#ifdef TALVORIN_TEST_POSTGRES
inline constexpr bool kOnServer = true;
class TestInstall : public TempInstall {
 public:
  TestInstall() {
    if (db_.unavailable().empty()) {
      write(root() / "VELDRANE" / "DATABASE.CFG", std::string(PgTestDb::kService) + "\n");
    }
  }
  const std::string& unavailable() const { return db_.unavailable(); }
  // SQL on the installation's database, behind the runtime's back, as another program would.
  bool sql(const std::string& statement) { return db_.sql(statement); }
  std::string value(const std::string& query) { return db_.value(query); }

 private:
  PgTestDb db_;
};
// Skips the whole run when no test server could be started.
class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    PgTestDb probe;
    if (!probe.unavailable().empty()) GTEST_SKIP() << probe.unavailable();
  }
};
inline ::testing::Environment* const kServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
#else
inline constexpr bool kOnServer = false;
using TestInstall = TempInstall;
#endif

// PEOPLE.DAT created and open shared, with records added by name (record numbers from 1).
class PeopleFile {
 public:
  explicit PeopleFile(const std::vector<std::string>& names = {}) : file(kPeoLayout, &rec) {
    file.CreateFile();
    file.OpenShared();
    for (std::size_t i = 0; i < names.size(); ++i) add(names[i], static_cast<std::int16_t>(i + 1));
  }
  std::int32_t add(const std::string& name, std::int16_t age = 0) {
    file.ClearRecord();
    rec.Name = name;
    rec.Age = age;
    rec.Note = "note " + name;
    file.AddRecord();
    return file.RecordNumber();
  }
  // The file path on the host.
  std::string path() const { return (install.data() / "PEOPLE.DAT").string(); }

  TestInstall install;
  PeoRecord rec;
  RecordFile file;
};

// Changes PEOPLE.DAT behind the runtime's back, as another program would: the SQL for the
// store the tests run on (table "records" in the local file, "PEOPLE" on the server).
inline void foreignChange(PeopleFile& p, const std::string& sqliteSql, const std::string& serverSql) {
#ifdef TALVORIN_TEST_POSTGRES
  (void)sqliteSql;
  ASSERT_TRUE(p.install.sql(serverSql)) << p.install.unavailable();
#else
  (void)serverSql;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(p.path().c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sqliteSql.c_str(), nullptr, nullptr, &err);
  const std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
#endif
}

}  // namespace talvorin::testing
