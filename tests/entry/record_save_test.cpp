// Saving and deleting one record beside another program: a save goes through when the stored
// record is still the one opened, and is refused, naming what changed, when another program
// changed or deleted it; saving over writes anyway. Nothing else in the file is touched.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "base/paths.hpp"
#include "entry/record_save.hpp"
#include "entry_fixture.hpp"

namespace talvorin::testing {
namespace {

using entry::SaveOutcome;

// The tests read a record once as an original and an edited copy, let a second writer change the
// stored row in between, and then call the save or delete functions and check the outcome kind,
// the row and the record count. The second writer is an OtherProgram object with its own record
// buffer, or plain SQL on the database file. A save takes the record number as a variable it can
// rewrite, and its last argument decides whether a conflict stops it.
class RecordSave : public EntryFixture {};

TEST_F(RecordSave, NewRecordIsAddedAndGetsItsNumber) {
  addCard("Anna Berg");
  ObiRecord blank, edited;
  edited.Name = "Carl Dahl";
  // Zero stands for a record not stored yet; the save puts the number it was given back into this
  // variable.
  std::int32_t recno = 0;
  const SaveOutcome r = entry::saveRecord(OBITDATA, recno, blank, edited, false);
  ASSERT_EQ(r.kind, SaveOutcome::Saved) << r.error;
  EXPECT_NE(recno, 0);
  EXPECT_EQ(cardNumber(recno).Name, "Carl Dahl");
  EXPECT_EQ(OBITDATA.RecordCount(), 2);
}

TEST_F(RecordSave, UnchangedRecordIsRewrittenInPlace) {
  const std::int32_t n = addCard("Anna Berg", "In Memory of");
  ObiRecord original = cardNumber(n), edited = original;
  edited.Line1 = "In Loving Memory of";
  std::int32_t recno = n;
  ASSERT_EQ(entry::saveRecord(OBITDATA, recno, original, edited, false).kind, SaveOutcome::Saved);
  EXPECT_EQ(recno, n);
  EXPECT_EQ(cardNumber(n).Line1, "In Loving Memory of");
  EXPECT_EQ(OBITDATA.RecordCount(), 1);
}

TEST_F(RecordSave, ChangeByAnotherProgramIsNotOverwrittenUntilTheOperatorSavesOver) {
  const std::int32_t n = addCard("Anna Berg", "In Memory of", "body");
  ObiRecord original = cardNumber(n), edited = original;
  edited.Line1 = "mine";
  {
    // The block ends the other program's object, and with it its hold on the file, before the save
    // runs.
    OtherProgram<ObiRecord> other(kObiLayout);
    other.file().GetByNumber(n);
    other.rec.Body[1] = "theirs";
    other.rec.Name = "Anna Berg-Lund";
    other.file().PutRecord();
    ASSERT_EQ(LastErrorCode(), FileError::None);
  }
  std::int32_t recno = n;
  const SaveOutcome refused = entry::saveRecord(OBITDATA, recno, original, edited, false);
  EXPECT_EQ(refused.kind, SaveOutcome::ChangedElsewhere);
  // The names come from comparing the original with the stored row. Line1 differs only in the
  // edited copy, so it is no conflict and is not listed.
  EXPECT_EQ(refused.changed, (std::vector<std::string>{"Name", "Body 1"}));
  EXPECT_EQ(entry::joinedNames(refused.changed), "Name and Body 1");
  EXPECT_EQ(cardNumber(n).Body[1], "theirs");
  EXPECT_EQ(cardNumber(n).Line1, "In Memory of");

  // Saving over writes the whole edited record, not just Line1: Body 1 returns to "body", the text
  // read when the record was opened.
  ASSERT_EQ(entry::saveRecord(OBITDATA, recno, original, edited, true).kind, SaveOutcome::Saved);
  EXPECT_EQ(cardNumber(n).Line1, "mine");
  EXPECT_EQ(cardNumber(n).Body[1], "body");
}

TEST_F(RecordSave, ATextStoredOtherwiseButReadTheSameIsNoChange) {
  const std::int32_t n = addCard("Anna Berg", "In Memory of");
  ObiRecord original = cardNumber(n), edited = original;
  edited.Line7 = "mine";
  // Another program stores the same line with trailing blanks: the record reads as before.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(hostPath(kObiLayout.dosPath).c_str(), &db), SQLITE_OK);
  // Plain SQL puts the three trailing blanks into the column as they are. The save therefore has
  // to compare the fields as read, not the stored bytes.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET Line1 = 'In Memory of   '", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::int32_t recno = n;
  const SaveOutcome r = entry::saveRecord(OBITDATA, recno, original, edited, false);
  EXPECT_EQ(r.kind, SaveOutcome::Saved) << entry::joinedNames(r.changed);
  EXPECT_EQ(cardNumber(n).Line7, "mine");
}

TEST_F(RecordSave, DeletionByAnotherProgramIsReportedAndSavingOverAddsItAgain) {
  const std::int32_t n = addCard("Anna Berg");
  ObiRecord original = cardNumber(n), edited = original;
  edited.Line1 = "mine";
  {
    OtherProgram<ObiRecord> other(kObiLayout);
    other.file().GetByNumber(n);
    other.file().DeleteRecord();
  }
  std::int32_t recno = n;
  EXPECT_EQ(entry::saveRecord(OBITDATA, recno, original, edited, false).kind, SaveOutcome::DeletedElsewhere);
  EXPECT_EQ(OBITDATA.RecordCount(), 0);
  ASSERT_EQ(entry::saveRecord(OBITDATA, recno, original, edited, true).kind, SaveOutcome::Saved);
  // The record added again need not have its old number, so it is looked up by recno and not by n.
  EXPECT_NE(recno, 0);
  EXPECT_EQ(cardNumber(recno).Line1, "mine");
}

TEST_F(RecordSave, DeleteIsRefusedWhenTheRecordChangedAndDeletesOnlyThatRecord) {
  const std::int32_t keep = addCard("Anna Berg");
  // Both records share one name, so a delete that went by name instead of number could take the
  // wrong one.
  const std::int32_t n = addCard("Anna Berg", "second");
  const ObiRecord original = cardNumber(n);
  {
    OtherProgram<ObiRecord> other(kObiLayout);
    other.file().GetByNumber(n);
    other.rec.Line7 = "theirs";
    other.file().PutRecord();
  }
  EXPECT_EQ(entry::deleteRecord(OBITDATA, n, original, false).kind, SaveOutcome::ChangedElsewhere);
  EXPECT_EQ(OBITDATA.RecordCount(), 2);
  // Reading the record again makes the other program's text the new original, so the delete passes
  // without being forced.
  const ObiRecord now = cardNumber(n);
  EXPECT_EQ(entry::deleteRecord(OBITDATA, n, now, false).kind, SaveOutcome::Saved);
  EXPECT_EQ(OBITDATA.RecordCount(), 1);
  EXPECT_EQ(cardNumber(keep).Name, "Anna Berg");
}

}  // namespace
}  // namespace talvorin::testing
