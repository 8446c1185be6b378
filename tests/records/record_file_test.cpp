// Record files: key order, lookups, the sequential cursor, writes and the stored form.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <thread>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_fixture.hpp"

namespace talvorin::testing {
namespace {

// Every record in key order, read forward from the start, as "Name#number".
std::vector<std::string> forwardOrder(PeopleFile& p) {
  std::vector<std::string> out;
  p.file.ClearRecord(ClearMode::Lowest);
  p.file.PositionByKey();
  for (p.file.NextRecord(); LastErrorCode() == FileError::None; p.file.NextRecord()) {
    out.push_back(p.rec.Name.str() + "#" + std::to_string(p.file.RecordNumber()));
  }
  return out;
}

std::vector<std::string> backwardOrder(PeopleFile& p) {
  std::vector<std::string> out;
  p.file.ClearRecord(ClearMode::Highest);
  p.file.PositionByKey();
  for (p.file.PreviousRecord(); LastErrorCode() == FileError::None; p.file.PreviousRecord()) {
    out.insert(out.begin(), p.rec.Name.str() + "#" + std::to_string(p.file.RecordNumber()));
  }
  return out;
}

struct OrderCase {
  const char* what;
  std::vector<std::string> names;  // added in this order: record numbers 1, 2, ...
  std::vector<std::string> order;  // expected key order
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class KeyOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(KeyOrder, ForwardAndBackwardAgree) {
  PeopleFile p(GetParam().names);
  EXPECT_EQ(forwardOrder(p), GetParam().order);
  EXPECT_EQ(backwardOrder(p), GetParam().order);
}

// Key values compare byte for byte on their stored UTF-8 form, that is by Unicode code point:
// ASCII keeps CP437 order, and the CP437 characters above 127 sort by their Unicode value.
INSTANTIATE_TEST_SUITE_P(
    RecordFile, KeyOrder,
    ::testing::Values(
        OrderCase{"equal keys in record-number order", {"B", "A", "B", "C", "A", "B"},
                  {"A#2", "A#5", "B#1", "B#3", "B#6", "C#4"}},
        OrderCase{"case and trailing blanks", {"b", "B", "a  ", "A", "B "},
                  {"A#4", "B#2", "B#5", "a#3", "b#1"}},
        OrderCase{"prefix sorts first", {"Ann Lee", "Ann", "An"}, {"An#3", "Ann#2", "Ann Lee#1"}},
        // z (7A) < CP437 E1 (U+00DF) < CP437 82 (U+00E9) < CP437 B3 (U+2502)
        OrderCase{"CP437 above 127 by code point", {"\xB3", "\x82", "z", "\xE1"},
                  {"z#3", "\xE1#4", "\x82#2", "\xB3#1"}},
        OrderCase{"empty file", {}, {}}),
    [](const auto& tc) {
      std::string n = tc.param.what;
      for (char& c : n) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

struct LookupCase {
  const char* key;
  std::int32_t record;  // 0: not found
};

TEST(RecordFile, GetByKeyReadsTheFirstEqualRecord) {
  PeopleFile p({"Ann", "Bob", "Ann", "Cy"});
  const LookupCase cases[] = {{"Ann", 1}, {"Ann      ", 1}, {"Bob", 2}, {"Cy", 4},
                              {"ann", 0}, {"An", 0},         {"", 0},    {"Zed", 0}};
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.key);
    p.file.ClearRecord();
    p.rec.Name = c.key;
    p.file.GetByKey();
    EXPECT_EQ(p.file.RecordNumber(), c.record);
    if (c.record == 0) {
      EXPECT_EQ(LastErrorCode(), FileError::RecordNotFound);
      EXPECT_NE(LastErrorText().find("PEOPLE.DAT"), std::string::npos) << LastErrorText();
    } else {
      EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
      EXPECT_EQ(p.rec.Age, c.record);  // the whole record was read, not just the key
    }
  }
  // With the first "Ann" gone, the next one in key order is the first.
  p.rec.Name = "Ann";
  p.file.GetByKey();
  p.file.DeleteRecord();
  p.rec.Name = "Ann";
  p.file.GetByKey();
  EXPECT_EQ(p.file.RecordNumber(), 3);
}

// A small language for cursor scripts, run against PEOPLE.DAT:
//   lo / hi        ClearRecord to lowest / highest values, then PositionByKey
//   at:X           Name = X, PositionByKey at the value
//   rec:X          GetByKey X, then PositionByKey at its record (value and number)
//   get:X          GetByKey X
//   N:X / P:X      NextRecord / PreviousRecord reads X ("-": none, the buffer is kept)
//   S:n            SkipRecords(n)
//   E:0/1, B:0/1   AtEnd / AtStart
//   del:X          another handle deletes the first record named X
struct CursorCase {
  const char* script;
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << '"' << c.script << '"'; }

class Cursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(Cursor, Script) {
  PeopleFile p({"A", "B", "C", "C", "D"});
  PeoRecord otherRec;
  RecordFile other(kPeoLayout, &otherRec);
  other.OpenShared();
  std::istringstream in(GetParam().script);
  std::string token;
  while (in >> token) {
    SCOPED_TRACE(token);
    const std::size_t colon = token.find(':');
    const std::string op = token.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : token.substr(colon + 1);
    if (op == "lo" || op == "hi") {
      p.file.ClearRecord(op == "lo" ? ClearMode::Lowest : ClearMode::Highest);
      p.file.PositionByKey();
    } else if (op == "at") {
      p.rec.Name = arg;
      p.file.PositionByKey();
    } else if (op == "get" || op == "rec") {
      p.rec.Name = arg;
      p.file.GetByKey();
      ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
      if (op == "rec") p.file.PositionByKey(p.file.RecordNumber());
    } else if (op == "N" || op == "P") {
      p.rec.Name = "(kept)";
      op == "N" ? p.file.NextRecord() : p.file.PreviousRecord();
      if (arg == "-") {
        EXPECT_EQ(LastErrorCode(), FileError::NoMoreRecords);
        EXPECT_EQ(p.rec.Name, "(kept)");
      } else {
        EXPECT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
        // "C2" names the second C (record 4).
        const std::string name = arg.substr(0, 1);
        EXPECT_EQ(p.rec.Name, name);
        if (arg == "C2") {
          EXPECT_EQ(p.file.RecordNumber(), 4);
        } else if (arg == "C") {
          EXPECT_EQ(p.file.RecordNumber(), 3);
        }
      }
    } else if (op == "S") {
      p.file.SkipRecords(std::stoi(arg));
    } else if (op == "E") {
      EXPECT_EQ(p.file.AtEnd(), arg == "1");
    } else if (op == "B") {
      EXPECT_EQ(p.file.AtStart(), arg == "1");
    } else if (op == "del") {
      otherRec.Name = arg;
      other.GetByKey();
      ASSERT_EQ(LastErrorCode(), FileError::None);
      other.DeleteRecord();
      ASSERT_EQ(LastErrorCode(), FileError::None);
    } else {
      FAIL() << "unknown step";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RecordFile, Cursor,
    ::testing::Values(
        // Across both ends.
        CursorCase{"lo B:1 E:0 N:A N:B N:C N:C2 N:D E:1 N:- P:D"},
        CursorCase{"hi E:1 B:0 P:D P:C2 P:C P:B P:A B:1 P:- N:A"},
        CursorCase{"lo N:A P:- N:A"},
        CursorCase{"lo P:- hi N:-"},
        // Changing direction continues strictly before / after the record read.
        CursorCase{"lo N:A N:B N:C P:B N:C"},
        // At a value: forward from its first record, backward from its last.
        CursorCase{"at:C N:C at:C P:C2 at:BB N:C at:BB P:B at:0 P:- at:0 N:A at:Z N:- at:Z P:D"},
        // At a record: both directions read that record first.
        CursorCase{"rec:C N:C rec:C P:C get:C N:C2 get:C P:B"},
        // Skips, including past either end.
        CursorCase{"lo S:2 N:C S:-1 N:C S:-1 P:A"},
        CursorCase{"lo S:9 E:1 P:D S:-9 B:1 N:A"},
        CursorCase{"hi S:-2 P:C S:1 N:D"},
        // The picker's step back after reading the first record.
        CursorCase{"lo N:A S:-1 N:A"},
        // Records deleted by another program under the position.
        CursorCase{"rec:B del:B N:C rec:C del:C P:A N:C2"},
        CursorCase{"lo N:A N:B del:C N:C2 del:A P:B P:-"},
        CursorCase{"lo N:A del:B del:C E:0 N:C2"}),
    [](const auto& tc) { return "script" + std::to_string(tc.index); });

// A reader under the guard (a check, a search) leaves the file as it found it: the record
// a rewrite would go to, the place the next read goes on from, the buffer and the file error.
TEST(RecordFile, GuardPutsBackRecordPositionBufferAndError) {
  PeopleFile p({"ADAMS", "BAKER", "BAKER", "CLARK", "DAVIS"});
  p.file.ClearRecord();
  p.rec.Name = "BAKER";
  p.file.GetByKey();
  ASSERT_EQ(p.file.RecordNumber(), 2);
  p.rec.Note = "typed, not saved";
  {
    const KeepFileState keep(p.file);
    p.file.NextRecord();
    p.file.NextRecord();
    p.file.NextRecord();
    p.file.GetByNumber(99);
    EXPECT_EQ(LastErrorCode(), FileError::RecordNotFound);
  }
  EXPECT_EQ(LastErrorCode(), FileError::None) << "the guard's reads leave no error behind";
  EXPECT_EQ(p.file.RecordNumber(), 2);
  EXPECT_EQ(p.rec.Name.trimmed(), "BAKER");
  EXPECT_EQ(p.rec.Note.trimmed(), "typed, not saved");
  p.file.NextRecord();
  EXPECT_EQ(p.file.RecordNumber(), 3) << "reading goes on after the record held before";
  p.file.PreviousRecord();
  p.file.PreviousRecord();
  EXPECT_EQ(p.file.RecordNumber(), 1);

  // A failed read before the guard is still the file's condition after it; a file never read
  // stays unread.
  p.file.GetByNumber(99);
  {
    const KeepFileState keep(p.file);
    p.file.GetByNumber(4);
  }
  EXPECT_EQ(LastErrorCode(), FileError::RecordNotFound);
  EXPECT_EQ(p.file.RecordNumber(), 0);
}

TEST(RecordFile, PutRecordRewritesTheRecordLastRead) {
  PeopleFile p({"Ann", "Bob"});
  p.rec.Name = "Bob";
  p.file.GetByKey();
  p.rec.Name = "Abe";  // a key change moves the record in key order
  p.rec.Note = "changed";
  p.file.PutRecord();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(forwardOrder(p), (std::vector<std::string>{"Abe#2", "Ann#1"}));
  p.file.GetByNumber(2);
  EXPECT_EQ(p.rec.Note, "changed");
  EXPECT_EQ(p.file.RecordCount(), 2);

  // Without a record read, or when another program deleted it, nothing is written.
  p.file.ClearRecord();
  p.file.PutRecord();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  PeoRecord otherRec;
  RecordFile other(kPeoLayout, &otherRec);
  other.OpenShared();
  p.file.GetByNumber(1);
  other.GetByNumber(1);
  other.DeleteRecord();
  p.file.PutRecord();
  EXPECT_EQ(LastErrorCode(), FileError::RecordNotFound);
  EXPECT_EQ(p.file.RecordCount(), 1);
}

TEST(RecordFile, EveryFieldTypeRoundTrips) {
  PeopleFile p;
  p.file.ClearRecord();
  p.rec.Name = "\x80\x9A\xE1 \xB3\xDB";  // CP437 letters and box characters
  p.rec.Age = -32768;
  p.rec.Note = "tab\there  ";
  p.rec.Shift = Decimal2::fromHundredths(-99999);
  p.rec.Tag[1] = 0x00;
  p.rec.Tag[2] = 0xFF;
  p.rec.Tag[3] = 0x20;
  p.rec.Tag[4] = 0x80;
  const PeoRecord written = p.rec;
  p.file.AddRecord();
  p.file.ClearRecord(ClearMode::Highest);
  p.file.GetByNumber(1);
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(p.rec.Name, written.Name);
  EXPECT_EQ(p.rec.Age, written.Age);
  EXPECT_EQ(p.rec.Note, written.Note);
  EXPECT_EQ(p.rec.Shift, written.Shift);
  EXPECT_EQ(p.rec.Tag, written.Tag);

  // Stored as UTF-8 without trailing blanks, decimals as hundredths, for other programs.
  if (kOnServer) return;  // the server's stored form is checked with its backend
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(p.path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, R"(SELECT "Name", "Note", "Shift", hex("Tag") FROM records)",
                               -1, &q, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))),
            "\u00C7\u00DC\u00DF \u2502\u2588");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 1))), "tab\there");
  EXPECT_EQ(sqlite3_column_int(q, 2), -99999);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 3))), "00FF2080");
  sqlite3_finalize(q);
  sqlite3_close(db);
}

TEST(RecordFile, ValuesWrittenByAnotherProgramAreFittedToTheFields) {
  PeopleFile p({"Ann"});
  foreignChange(p,
                R"(UPDATE records SET "Name" = 'A name far too long', "Age" = 70000,
                   "Shift" = 123456, "Tag" = x'0102', "Note" = 'caf)" "\xC3\xA9" R"( ✓')",
                R"(UPDATE "PEOPLE" SET "Name" = 'A name far too long', "Age" = 70000,
                   "Shift" = 123456, "Tag" = '\x0102'::bytea, "Note" = 'caf)" "\xC3\xA9" R"( ✓')");
  p.file.GetByNumber(1);
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  EXPECT_EQ(p.rec.Name, "A name far t");
  EXPECT_EQ(p.rec.Age, static_cast<std::int16_t>(70000));
  EXPECT_EQ(p.rec.Shift, Decimal2::fromHundredths(99999));
  EXPECT_EQ(p.rec.Tag[1], 1);
  EXPECT_EQ(p.rec.Tag[3], 0);
  EXPECT_EQ(p.rec.Note, "caf\x82 ?");  // é is CP437 82; a check mark has no CP437 byte
}

// Integer keys order by value, negatives first; the lowest and highest values stand for the
// two ends even when a record holds that very value.
TEST(RecordFile, IntegerKeyOrderAndItsEnds) {
  TestInstall install;
  NumRecord rec;
  RecordFile file(kNumLayout, &rec);
  file.CreateFile();
  file.OpenShared();
  for (int n : {3, -5, 32767, 0, -32768, 3}) {
    rec.Number = static_cast<std::int16_t>(n);
    rec.Label = std::to_string(n);
    file.AddRecord();
  }
  file.ClearRecord(ClearMode::Lowest);
  file.PositionByKey();
  std::string order;
  for (file.NextRecord(); LastErrorCode() == FileError::None; file.NextRecord()) {
    order += std::to_string(rec.Number) + "#" + std::to_string(file.RecordNumber()) + " ";
  }
  EXPECT_EQ(order, "-32768#5 -5#2 0#4 3#1 3#6 32767#3 ");

  file.ClearRecord(ClearMode::Highest);
  EXPECT_EQ(rec.Number, 32767);
  file.PositionByKey();
  file.NextRecord();
  EXPECT_EQ(LastErrorCode(), FileError::NoMoreRecords);
  file.ClearRecord(ClearMode::Highest);
  file.PositionByKey();
  file.PreviousRecord();
  EXPECT_EQ(file.RecordNumber(), 3);
  file.ClearRecord(ClearMode::Lowest);
  file.PositionByKey();
  file.PreviousRecord();
  EXPECT_EQ(LastErrorCode(), FileError::NoMoreRecords);

  rec.Number = 3;
  file.GetByKey();
  EXPECT_EQ(file.RecordNumber(), 1);
  rec.Number = 1;
  file.PositionByKey();
  file.NextRecord();
  EXPECT_EQ(rec.Number, 3);
}

TEST(RecordFile, FileWithoutKeyReadsInRecordNumberOrder) {
  TestInstall install;
  CfgRecord rec;
  RecordFile file(kCfgLayout, &rec);
  file.CreateFile();
  file.OpenShared();
  for (const char* v : {"z", "a", "m"}) {
    rec.Value = v;
    file.AddRecord();
  }
  file.PositionByKey();
  std::string seen;
  for (file.NextRecord(); LastErrorCode() == FileError::None; file.NextRecord()) seen += rec.Value.str();
  EXPECT_EQ(seen, "zam");
  file.PositionByKey(2);
  file.PreviousRecord();
  EXPECT_EQ(rec.Value, "a");
  file.GetByKey();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  EXPECT_NE(LastErrorText().find("no key"), std::string::npos);
  file.GetByNumber(4);
  EXPECT_EQ(LastErrorCode(), FileError::RecordNotFound);
  EXPECT_EQ(file.RecordNumber(), 0);
  EXPECT_EQ(rec.Value, "a");  // a failed read keeps the buffer
}

TEST(RecordFile, ClosedFileReportsInsteadOfFailing) {
  TestInstall install;
  PeoRecord rec;
  RecordFile file(kPeoLayout, &rec);
  file.NextRecord();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  EXPECT_NE(LastErrorText().find("PEOPLE.DAT is not open"), std::string::npos) << LastErrorText();
  EXPECT_EQ(file.RecordCount(), 0);
  EXPECT_TRUE(file.AtEnd());
  EXPECT_EQ(file.FileName(), "\\VELDRANE\\DATA\\PEOPLE.DAT");
}

// A NUL byte in a text is refused on the way into the store, by add and by rewrite alike, and
// the stored record stays as it was.
TEST(RecordFile, TextWithANulByteIsNotWritten) {
  PeopleFile p({"Ann"});
  p.file.GetByNumber(1);
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  p.rec.Note = std::string("bad\0note", 8);
  p.file.PutRecord();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  EXPECT_NE(LastErrorText().find("PEOPLE.DAT: field Note: text holds a NUL byte"), std::string::npos) << LastErrorText();
  p.rec.Name = std::string("Bo\0b", 4);
  p.file.AddRecord();
  EXPECT_EQ(LastErrorCode(), FileError::Other);
  EXPECT_EQ(p.file.RecordCount(), 1);
  p.file.GetByNumber(1);
  EXPECT_EQ(p.rec.Note, "note Ann");
}

// A list on screen follows other programs by the file's change count: it moves with every write
// another program commits (a record added, changed or deleted) and stays while nothing is
// written, so that looking costs no read of a record.
TEST(ChangeCount, MovesWithEveryWriteOfAnotherProgramAndOnlyThen) {
  PeopleFile p({"Ann", "Bob"});
  struct Write {
    const char* what;
    const char* local;
    const char* server;
  };
  const Write writes[] = {
      {"added", "INSERT INTO records (Name, Note) VALUES ('Cy', 'new')", R"(INSERT INTO "PEOPLE" ("Name", "Note") VALUES ('Cy', 'new'))"},
      {"changed", R"(UPDATE records SET "Note" = 'changed' WHERE "Name" = 'Ann')", R"(UPDATE "PEOPLE" SET "Note" = 'changed' WHERE "Name" = 'Ann')"},
      {"deleted", R"(DELETE FROM records WHERE "Name" = 'Bob')", R"(DELETE FROM "PEOPLE" WHERE "Name" = 'Bob')"},
  };
  p.rec.Name = "Ann";
  p.file.GetByKey();
  const PeoRecord before = p.rec;
  std::optional<std::uint64_t> seen = p.file.ChangeCount();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(p.file.ChangeCount(), seen) << "nothing written";
  for (const Write& w : writes) {
    foreignChange(p, w.local, w.server);
    // The announcement of another connection arrives a moment after its commit.
    std::optional<std::uint64_t> now = p.file.ChangeCount();
    for (int i = 0; i < 500 && kOnServer && now == seen; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      now = p.file.ChangeCount();
    }
    ASSERT_TRUE(now.has_value()) << w.what;
    EXPECT_NE(now, seen) << w.what;
    seen = now;
    EXPECT_EQ(p.file.ChangeCount(), seen) << "nothing written after " << w.what;
  }
  // Asking touches neither the buffer nor the current record.
  EXPECT_EQ(p.rec.Name, before.Name);
  EXPECT_EQ(p.file.RecordNumber(), 1);
}

}  // namespace
}  // namespace talvorin::testing
