#pragma once
// The check a run makes of the records the set-up screen shows before it sends anything: the
// form, the verse and the person chosen must still be in their files under the names the
// summary shows. Another program may have renamed or deleted one while the screen waited.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin {

// What a run is about to print: the names the summary shows (blank: not chosen, not checked)
// and the record numbers they were picked as (0: not known), which tell a rename from a delete.
// With `fitShown`, the fit warning the operator was shown ("" when none): a run whose records
// now give another warning is not sent either.
struct ChosenRecords {
  std::string form, verse, person;
  std::int32_t formNumber = 0, verseNumber = 0, personNumber = 0;
  std::optional<std::string> fitShown;
};

// The step to do again: the one whose record is gone, or Run: look at the new fit warning and
// choose the action again.
enum class RedoStep { None, Form, Verse, Name, Run };

struct ChosenCheck {
  RedoStep redo = RedoStep::None;  // the first step whose record is gone
  std::string message;             // for the message row: at most 79 characters, naming it
  std::string fitNow;              // with fitShown: the fit warning of the records as they are
  bool ok() const { return redo == RedoStep::None; }
};

inline constexpr std::string_view kFitChangedMessage = "Not Printed: Another Program Changed A Line - See The Warning Above";

// Reads each chosen record again by its name. Afterwards the form and verse records are the
// ones of those names (cleared when gone), and the current person record holds the chosen
// name: the one picked when it still does, else the first record of that name. When the
// person is gone, the person record is cleared. With fitShown, the fit of the run is worked
// out from the records so read (GLO.FormType, GLO.VerseFont and the alignment as the run
// takes them): a warning that is not the one shown refuses the run; one that is gone does not.
ChosenCheck checkChosenRecords(const ChosenRecords& chosen);

// The chosen records as the shared variables name them (GLO.FormName, GLO.VerseCode, GLO.Name;
// "?" and "NONE" name none) and the numbers of the current records.
ChosenRecords chosenFromGlobals();

}  // namespace talvorin
