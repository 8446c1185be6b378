#include "setup/chosen_records.hpp"

#include <string_view>

#include "base/file_error.hpp"
#include "jobs/run_fit.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

constexpr std::size_t kMessageWidth = 79;  // row 24 from column 2

bool readOk() { return LastErrorCode() == FileError::None; }

// "Not Printed: Name "Rosa Delgado" Was Deleted By Another Program", the name shortened so
// that the whole fits on the message row.
std::string goneMessage(std::string_view what, std::string key, bool renamed) {
  const std::string head = "Not Printed: " + std::string(what) + " \"";
  const std::string tail = std::string("\" Was ") + (renamed ? "Renamed" : "Deleted") + " By Another Program";
  const std::size_t room = kMessageWidth - head.size() - tail.size();
  if (key.size() > room) key = key.substr(0, room - 3) + "...";
  return head + key + tail;
}

// Whether record `number` of `file` is there under another key than `key` (read under a guard,
// so the file stays as it is).
bool renamedAway(RecordFile& file, std::int32_t number, std::string_view key, std::string (*keyOf)()) {
  if (number == 0) return false;
  const KeepFileState keep(file);
  file.GetByNumber(number);
  return readOk() && keyOf() != key;
}

std::string forName() { return std::string(FOR.Name.trimmed()); }
std::string mcdCode() { return std::string(MCD.Code.trimmed()); }
std::string obiName() { return std::string(OBI.Name.trimmed()); }

}  // namespace

ChosenRecords chosenFromGlobals() {
  ChosenRecords c;
  if (GLO.FormName.trimmed() != "?") c.form = GLO.FormName.trimmed();
  if (GLO.VerseCode.trimmed() != "NONE") c.verse = GLO.VerseCode.trimmed();
  c.person = GLO.Name.trimmed();
  c.formNumber = FORMS.RecordNumber();
  c.verseNumber = VERSES.RecordNumber();
  c.personNumber = OBITDATA.RecordNumber();
  return c;
}

ChosenCheck checkChosenRecords(const ChosenRecords& chosen) {
  ChosenCheck check;
  if (!chosen.form.empty()) {
    FORMS.ClearRecord();
    FOR.Name = chosen.form;
    FORMS.GetByKey();
    if (!readOk()) {
      FORMS.ClearRecord();
      return {RedoStep::Form, goneMessage("Form", chosen.form, renamedAway(FORMS, chosen.formNumber, chosen.form, forName)), {}};
    }
  }
  if (!chosen.verse.empty()) {
    VERSES.ClearRecord();
    MCD.Code = chosen.verse;
    VERSES.GetByKey();
    if (!readOk()) {
      VERSES.ClearRecord();
      return {RedoStep::Verse,
              goneMessage("Verse", chosen.verse, renamedAway(VERSES, chosen.verseNumber, chosen.verse, mcdCode)), {}};
    }
  }
  if (!chosen.person.empty()) {
    // The record picked, read again, when it still has the name; it stays the current one
    // for the generators, which read every record of the name.
    bool picked = false;
    if (chosen.personNumber != 0) {
      OBITDATA.GetByNumber(chosen.personNumber);
      picked = readOk() && obiName() == chosen.person;
    }
    if (!picked) {
      OBITDATA.ClearRecord();
      OBI.Name = chosen.person;
      OBITDATA.GetByKey();
      if (!readOk()) {
        OBITDATA.ClearRecord();
        return {RedoStep::Name,
                goneMessage("Name", chosen.person, renamedAway(OBITDATA, chosen.personNumber, chosen.person, obiName)),
                {}};
      }
    }
  }
  if (chosen.fitShown) {
    // The run would print a line cut or past its card that the screen did not warn of: it
    // was changed after the warning last looked.
    const KeepFileState keepPersons(OBITDATA);
    const KeepFileState keepFonts(FONTS);
    check.fitNow = preview::runFitWarning();
    if (!check.fitNow.empty() && check.fitNow != *chosen.fitShown) {
      check.redo = RedoStep::Run;
      check.message = kFitChangedMessage;
    }
  }
  return check;
}

}  // namespace talvorin
