// Record files answer repeated lookups and runs of cursor steps without asking the file every
// time; every read must still see what any other connection committed before it, and what this
// file object wrote itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/file_fixture.hpp"

namespace talvorin::testing {
namespace {

// Changes PEOPLE.DAT through a connection of its own, as the data-entry program would.
void otherProgram(PeopleFile& p, const std::string& sql) { foreignChange(p, sql, sql); }

struct LookupChange {
  const char* what;
  const char* sql;     // run by another connection between two lookups of `key`
  const char* key;
  std::int32_t record;  // what the second lookup finds (0: none)
  const char* note;
};

void PrintTo(const LookupChange& c, std::ostream* os) { *os << c.what; }

class LookupAfterChange : public ::testing::TestWithParam<LookupChange> {};

TEST_P(LookupAfterChange, IsSeenByTheNextLookup) {
  const LookupChange& c = GetParam();
  PeopleFile p({"Ann", "Bob", "Cy"});
  for (int i = 0; i < 3; ++i) {  // the same lookups, again and again
    for (const char* key : {"Bob", "Dee", c.key}) {
      p.rec.Name = key;
      p.file.GetByKey();
    }
  }
  otherProgram(p, c.sql);
  p.file.ClearRecord();
  p.rec.Name = c.key;
  p.file.GetByKey();
  EXPECT_EQ(p.file.RecordNumber(), c.record);
  if (c.record == 0) {
    EXPECT_EQ(LastErrorCode(), FileError::RecordNotFound);
  } else {
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    EXPECT_EQ(p.rec.Note, c.note);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RecordFile, LookupAfterChange,
    ::testing::Values(
        LookupChange{"rewritten", "UPDATE records SET Note = 'changed' WHERE Name = 'Bob'", "Bob", 2, "changed"},
        LookupChange{"deleted", "DELETE FROM records WHERE Name = 'Bob'", "Bob", 0, ""},
        LookupChange{"renamed away", "UPDATE records SET Name = 'Bo' WHERE Name = 'Bob'", "Bob", 0, ""},
        LookupChange{"added where none was", "INSERT INTO records (Name, Note) VALUES ('Dee', 'new')", "Dee", 4,
                     "new"},
        LookupChange{"an earlier equal record", "UPDATE records SET Name = 'Bob', Note = 'first' WHERE Name = 'Ann'",
                     "Bob", 1, "first"}),
    [](const auto& tc) {
      std::string n = tc.param.what;
      for (char& c : n) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// Cursor scripts as in the record-file tests, with "sql:" steps run by another connection:
//   lo / hi       ClearRecord to lowest / highest values, then PositionByKey
//   at:X          Name = X, PositionByKey at the value
//   N:X / P:X     NextRecord / PreviousRecord reads the record named X ("-": none)
//   E:0/1         AtEnd
//   note:X        the record last read has the note X
//   sql:S         another connection runs S (underscores stand for blanks)
//   put:X         this file rewrites the record last read with the note X
//   add:X         this file adds a record named X
struct RunCase {
  const char* script;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << '"' << c.script << '"'; }

class RunAfterChange : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunAfterChange, Script) {
  PeopleFile p({"A", "B", "C", "D"});
  std::istringstream in(GetParam().script);
  std::string token;
  while (in >> token) {
    SCOPED_TRACE(token);
    const std::size_t colon = token.find(':');
    const std::string op = token.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : token.substr(colon + 1);
    if (op == "lo" || op == "hi") {
      p.file.ClearRecord(op == "lo" ? ClearMode::Lowest : ClearMode::Highest);
      p.file.PositionByKey();
    } else if (op == "at") {
      p.rec.Name = arg;
      p.file.PositionByKey();
    } else if (op == "N" || op == "P") {
      op == "N" ? p.file.NextRecord() : p.file.PreviousRecord();
      if (arg == "-") {
        EXPECT_EQ(LastErrorCode(), FileError::NoMoreRecords);
      } else {
        ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
        EXPECT_EQ(p.rec.Name, arg);
      }
    } else if (op == "E") {
      EXPECT_EQ(p.file.AtEnd(), arg == "1");
    } else if (op == "note") {
      EXPECT_EQ(p.rec.Note, arg);
    } else if (op == "sql") {
      std::replace(arg.begin(), arg.end(), '_', ' ');
      otherProgram(p, arg);
    } else if (op == "put") {
      p.rec.Note = arg;
      p.file.PutRecord();
      ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    } else if (op == "add") {
      p.add(arg);
      ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    } else {
      FAIL() << "unknown step";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RecordFile, RunAfterChange,
    ::testing::Values(
        // Another program adds, deletes or rewrites records ahead of the position.
        RunCase{"lo N:A sql:INSERT_INTO_records_(Name)_VALUES_('AB') N:AB N:B"},
        RunCase{"lo N:A sql:DELETE_FROM_records_WHERE_Name_=_'B' N:C N:D N:-"},
        RunCase{"lo N:A sql:UPDATE_records_SET_Note_=_'new'_WHERE_Name_=_'C' N:B N:C note:new"},
        RunCase{"hi P:D sql:INSERT_INTO_records_(Name)_VALUES_('CC') P:CC P:C"},
        RunCase{"hi P:D sql:DELETE_FROM_records_WHERE_Name_<_'D' P:-"},
        // A run that reached the end learns of a record added after it.
        RunCase{"lo N:A N:B N:C N:D E:1 sql:INSERT_INTO_records_(Name)_VALUES_('Z') E:0 N:Z E:1"},
        // Positioned again at records already read, nothing changed meanwhile.
        RunCase{"lo N:A N:B N:C at:B N:B N:C at:A N:A"},
        RunCase{"hi P:D P:C P:B at:C P:C P:B"},
        // This file's own writes.
        RunCase{"lo N:A N:B put:mine lo N:A N:B note:mine"},
        RunCase{"lo N:A N:B add:BB lo N:A N:B N:BB N:C"}),
    [](const auto& tc) { return "script" + std::to_string(tc.index); });

// Files longer than one run of read-ahead, with equal keys across the run boundaries: reading
// forward or backward, and turning round anywhere, meets every record once, in key order.
class LongFile : public ::testing::TestWithParam<int> {};

TEST_P(LongFile, EveryRecordOnceInBothDirections) {
  const int n = GetParam();
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(std::string(1, static_cast<char>('A' + (i * 5) % 7)));
  PeopleFile p(names);
  std::vector<std::pair<std::string, std::int32_t>> expected;
  for (int i = 0; i < n; ++i) expected.emplace_back(names[static_cast<std::size_t>(i)], i + 1);
  std::sort(expected.begin(), expected.end());

  std::vector<std::pair<std::string, std::int32_t>> forward;
  p.file.ClearRecord(ClearMode::Lowest);
  p.file.PositionByKey();
  while (!p.file.AtEnd()) {
    p.file.NextRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    forward.emplace_back(p.rec.Name.str(), p.file.RecordNumber());
  }
  EXPECT_EQ(forward, expected);

  std::vector<std::pair<std::string, std::int32_t>> backward;
  p.file.ClearRecord(ClearMode::Highest);
  p.file.PositionByKey();
  for (p.file.PreviousRecord(); LastErrorCode() == FileError::None; p.file.PreviousRecord()) {
    backward.emplace_back(p.rec.Name.str(), p.file.RecordNumber());
  }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, expected);

  // Turning round after every third record reads the one before it again.
  p.file.ClearRecord(ClearMode::Lowest);
  p.file.PositionByKey();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    p.file.NextRecord();
    ASSERT_EQ(p.file.RecordNumber(), expected[i].second) << i;
    if (i % 3 == 2) {
      p.file.PreviousRecord();
      ASSERT_EQ(p.file.RecordNumber(), expected[i - 1].second) << i;
      p.file.NextRecord();
      ASSERT_EQ(p.file.RecordNumber(), expected[i].second) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RecordFile, LongFile, ::testing::Values(19, 20, 21, 61, 150),
                         [](const auto& tc) { return std::to_string(tc.param) + "_records"; });

// The data-entry program changes a record between two lookups of this program, as a font
// edited during a print run: the next lookup reads the new contents.
TEST(RecordFile, LookupSeesAnotherProcessCommitAtOnce) {
  PeopleFile p({"Ann", "Bob"});
  p.file.CloseFile();  // no connection crosses the fork
  Child editor([&](Child& c) {
    PeoRecord rec;
    RecordFile f(kPeoLayout, &rec);
    f.OpenShared();
    if (LastErrorCode() != FileError::None) return 1;
    for (char round = '1'; round <= '3'; ++round) {
      if (c.hear() != round) return 2;
      rec.Name = "Bob";
      f.GetByKey();
      rec.Note = std::string("edit ") + round;
      f.PutRecord();
      if (LastErrorCode() != FileError::None) return 3;
      c.tell(round);
    }
    return 0;
  });
  p.file.OpenShared();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  for (char round = '1'; round <= '3'; ++round) {
    for (int i = 0; i < 3; ++i) {
      p.rec.Name = "Bob";
      p.file.GetByKey();
    }
    editor.say(round);
    ASSERT_EQ(editor.listen(), round);
    p.rec.Name = "Bob";
    p.file.GetByKey();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    EXPECT_EQ(p.rec.Note, std::string("edit ") + round);
  }
  EXPECT_EQ(editor.wait(), 0);
}

}  // namespace
}  // namespace talvorin::testing
