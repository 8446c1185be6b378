#include "entry/record_save.hpp"

#include <cstring>

#include "base/file_error.hpp"
#include "base/text.hpp"
#include "entry/field_access.hpp"
#include "entry/look.hpp"
#include "records/field_model.hpp"

namespace talvorin::entry {
namespace {

bool ok() { return LastErrorCode() == FileError::None; }

SaveOutcome failed() {
  SaveOutcome out;
  out.kind = SaveOutcome::Failed;
  out.error = LastErrorText();
  return out;
}

// What a conditional rewrite or deletion came to: the fields another program changed, or the
// file error it left.
SaveOutcome outcomeOf(std::vector<std::string> changed) {
  if (LastErrorCode() == FileError::RecordNotFound) {
    SaveOutcome out;
    out.kind = SaveOutcome::DeletedElsewhere;
    return out;
  }
  if (!ok()) return failed();
  SaveOutcome out;
  out.changed = std::move(changed);
  if (!out.changed.empty()) out.kind = SaveOutcome::ChangedElsewhere;
  return out;
}

// Reads record recno into the file's buffer and tells whether it is still as it was opened.
SaveOutcome checkUnchanged(RecordFile& file, std::int32_t recno, const void* original) {
  SaveOutcome out;
  file.GetByNumber(recno);
  if (LastErrorCode() == FileError::RecordNotFound || (ok() && file.RecordNumber() != recno)) {
    out.kind = SaveOutcome::DeletedElsewhere;
    return out;
  }
  if (!ok()) return failed();
  out.changed = changedFields(file.layout(), original, file.buffer());
  out.kind = out.changed.empty() ? SaveOutcome::Saved : SaveOutcome::ChangedElsewhere;
  return out;
}

}  // namespace

SaveOutcome saveRecord(RecordFile& file, std::int32_t& recno, const void* original,
                       const void* edited, std::size_t size, bool force) {
  if (recno != 0 && !force) {
    // The check and the write in one transaction: no other program's write comes between them.
    std::memcpy(file.buffer(), edited, size);
    return outcomeOf(file.PutRecordIfUnchanged(recno, original));
  }
  if (recno != 0) {
    SaveOutcome check = checkUnchanged(file, recno, original);
    if (check.kind == SaveOutcome::Failed) return check;
    if (check.kind != SaveOutcome::Saved && !force) return check;
    if (check.kind != SaveOutcome::DeletedElsewhere) {
      std::memcpy(file.buffer(), edited, size);
      file.PutRecord();
      if (!ok()) return failed();
      return {};
    }
  }
  file.ClearRecord();
  std::memcpy(file.buffer(), edited, size);
  file.AddRecord();
  if (!ok()) return failed();
  recno = file.RecordNumber();
  return {};
}

SaveOutcome deleteRecord(RecordFile& file, std::int32_t recno, const void* original,
                         std::size_t /*size*/, bool force) {
  if (!force) {
    // The check and the deletion in one transaction, as a save.
    return outcomeOf(file.DeleteRecordIfUnchanged(recno, original));
  }
  SaveOutcome check = checkUnchanged(file, recno, original);
  if (check.kind == SaveOutcome::Failed) return check;
  if (check.kind == SaveOutcome::DeletedElsewhere) return force ? SaveOutcome{} : check;
  if (check.kind == SaveOutcome::ChangedElsewhere && !force) return check;
  file.DeleteRecord();
  if (!ok()) return failed();
  return {};
}

std::int32_t otherRecordWithKey(RecordFile& file, const void* edited, std::int32_t recno) {
  const RecordLayout& layout = file.layout();
  if (!layout.hasKey()) return 0;
  const std::string_view name = layout.key().name;
  const std::string wanted = fieldText(layout, edited, name);
  file.ClearRecord();
  if (!setField(layout, file.buffer(), name, 1, wanted).empty()) return 0;
  file.PositionByKey();
  // The records of that key come one after another in key order; the first that is not this
  // record is the one in the way.
  for (;;) {
    file.NextRecord();
    if (!ok() || file.RecordNumber() == 0) return 0;
    if (fieldText(layout, file.buffer(), name) != wanted) return 0;
    if (file.RecordNumber() != recno) return file.RecordNumber();
  }
}

namespace {

bool sameElement(const Column& c, const void* a, const void* b) {
  return std::memcmp(fieldAddress(a, *c.desc, c.element), fieldAddress(b, *c.desc, c.element), c.desc->memberStride) == 0;
}

std::string shownValue(const Column& c, const void* buffer) {
  if (c.type() == FieldType::Text) return std::string(getTextBytes(buffer, c));
  return formatElement(buffer, c);
}

}  // namespace

std::vector<BothChanged> mergeChanges(const RecordLayout& layout, const void* original, const void* edited,
                                      const void* stored, void* merged, std::size_t size) {
  std::memmove(merged, stored, size);
  std::vector<BothChanged> both;
  const std::vector<Column> columns = recordColumns(layout);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    if (sameElement(c, original, edited)) continue;  // the operator left it: theirs stands
    std::memcpy(fieldAddress(merged, *c.desc, c.element), fieldAddress(edited, *c.desc, c.element), c.desc->memberStride);
    if (sameElement(c, original, stored) || sameElement(c, edited, stored)) continue;
    const std::string name = c.desc->count > 1 ? std::string(c.desc->name) + " " + std::to_string(c.element) : c.name;
    both.push_back({name, shownValue(c, edited), shownValue(c, stored), i});
  }
  return both;
}

void takeTheirs(const RecordLayout& layout, const BothChanged& field, const void* stored, void* merged) {
  const std::vector<Column> columns = recordColumns(layout);
  const Column& c = columns.at(field.column);
  std::memcpy(fieldAddress(merged, *c.desc, c.element), fieldAddress(stored, *c.desc, c.element), c.desc->memberStride);
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

std::string keyInUseRefusal(RecordFile& file, const std::string& keyWord, const void* original, const void* edited,
                            std::int32_t recno) {
  const RecordLayout& layout = file.layout();
  if (keyWord.empty() || !layout.hasKey()) return {};
  const std::string_view name = layout.key().name;
  const std::string key = fieldText(layout, edited, name);
  if (recno != 0 && key == fieldText(layout, original, name)) return {};
  const std::int32_t other = otherRecordWithKey(file, edited, recno);
  if (other == 0) return {};
  const std::string shown = layout.key().type == FieldType::Text ? quoted(key) : std::string(trimLeft(trimRight(key)));
  // The message row holds 78 characters: a long key is named as "this" rather than cut.
  const std::string by = "Not saved: record " + std::to_string(other) + " has ";
  for (const std::string& m : {by + keyWord + " " + shown + "; type another " + keyWord,
                               by + keyWord + " " + shown + "; type another"}) {
    if (m.size() <= 78) return m;
  }
  return by + "this " + keyWord + "; type another " + keyWord;
}

bool keySharedAgreed(RecordFile& file, const std::string& keyWord, const void* original, const void* edited,
                     std::int32_t recno) {
  const RecordLayout& layout = file.layout();
  if (keyWord.empty() || !layout.hasKey()) return true;
  const std::string_view name = layout.key().name;
  const std::string key = fieldText(layout, edited, name);
  if (recno != 0 && key == fieldText(layout, original, name)) return true;
  const std::int32_t other = otherRecordWithKey(file, edited, recno);
  if (other == 0) return true;
  const int answer = askChoice("SAME " + upperAscii(keyWord),
                               {"Record " + std::to_string(other) + " already has the " + keyWord + " " + quoted(key) + ".",
                                "Saved, both records print together on every run of that " + keyWord + "."},
                               {"Save it beside the other record", "Go on editing"}, 2);
  return answer == 1;
}

std::string upperAscii(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

}  // namespace talvorin::entry
