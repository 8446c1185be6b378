#pragma once
// The loop every record screen shares: its list, and on the operator's word the edit screen of
// a record, of a new record, of a new record copied from another (F2), a deletion after a
// confirmation that names the record, a search (F3), the form of the fit check (F4) and the
// recently deleted and changed records (F7).

#include <cstdint>
#include <functional>
#include <string>

#include "base/file_error.hpp"
#include "entry/history_screen.hpp"
#include "entry/look.hpp"
#include "entry/record_form.hpp"
#include "entry/record_list.hpp"
#include "entry/record_save.hpp"
#include "entry/session.hpp"
#include "screen/keys.hpp"

namespace talvorin::entry {

// `onAction` takes the list's further action keys (F5 prints the person under the bar) with the
// record under the bar; the bar stays on it afterwards.
template <class Rec>
void recordScreen(RecordList& list, const FormSpec& form, RecordFile& file, Rec& buffer, const Rec& blank,
                  const std::function<std::string(const Rec&)>& what,
                  const std::function<void(int key, std::int32_t recno)>& onAction = {}) {
  std::int32_t onRecord = 0;
  const RecordList::Held shown(list);
  for (;;) {
    const ListChoice c = list.run(onRecord);
    onRecord = 0;
    if (c.kind == ListChoice::Leave) return;
    if (c.kind == ListChoice::Action && c.key == key::F4) {
      chooseFitForm();
      continue;
    }
    if (c.kind == ListChoice::Action && c.key == key::F7) {
      const std::string_view prefix = file.layout().prefix;
      // A form name, a font number and a title name one record: a version does not come back
      // while another record holds its key.
      showHistory(file, [&] { return what(buffer); }, prefix == "FOR" || prefix == "FON" || prefix == "TIT");
      continue;
    }
    if (c.kind == ListChoice::Action && c.key == key::F3) {
      if (auto words = askSearch()) list.searchFor(*words);
      continue;
    }
    if (c.kind == ListChoice::Action && c.key != key::F2 && onAction) {
      onAction(c.key, c.recno);
      onRecord = c.recno;
      continue;
    }
    Rec original = blank;
    Rec edited = original;
    std::int32_t recno = 0;
    if (c.kind != ListChoice::New) {
      file.GetByNumber(c.recno);
      if (LastErrorCode() != FileError::None) {
        showMessage("That record is gone: another program deleted it", true);
        continue;
      }
      edited = buffer;
      if (c.kind != ListChoice::Action) {
        original = buffer;
        recno = c.recno;
      }
    }
    if (c.kind == ListChoice::Delete) {
      const std::string name = what(original) + " (record " + std::to_string(recno) + ")";
      if (askChoice("DELETE", {"Delete " + name + "?"}, {"No, keep it", "Yes, delete it"}) != 2) continue;
      if (form.prepareBeside) {
        if (const std::string why = form.prepareBeside(&original, nullptr); !why.empty()) {
          showMessage(why, true);
          continue;
        }
      }
      const SaveOutcome r = deleteRecord(file, recno, original, false);
      const std::string followed = form.settleBeside ? form.settleBeside(r.kind == SaveOutcome::Saved) : std::string();
      if (r.kind == SaveOutcome::Saved && !followed.empty()) showMessage(shortened("Deleted; " + followed, 78));
      if (r.kind == SaveOutcome::ChangedElsewhere) {
        showMessage("Not deleted: another program changed " + joinedNames(r.changed) + " meanwhile; look again", true);
      } else if (r.kind == SaveOutcome::DeletedElsewhere) {
        showMessage("Another program had deleted it already");
      } else if (r.kind == SaveOutcome::Failed) {
        showMessage("Not deleted: " + r.error, true);
      }
      continue;
    }
    if (editRecord(form, &edited, &original, recno) == FormEnd::Saved) {
      onRecord = recno;
      if (const std::string said = takeSavedMessage(); !said.empty()) showMessage(said);
    }
  }
}

// A number right-aligned in `width` ("    12").
std::string rightAligned(long long n, std::size_t width);

// The number in a text of digits (blanks around, a leading minus), 0 when there is none.
int numberIn(std::string_view text);

}  // namespace talvorin::entry
