#pragma once
// The edit screen of one record: its fields laid out on one or more full-screen pages, typed
// into as on the set-up screen, each checked against what its record field can hold when it is
// completed, and nothing written until the operator saves. A save writes the one record and is
// refused, with what changed and the choice to reload or save over, when another program
// changed or deleted it since it was opened.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_file.hpp"
#include "screen/screen.hpp"

namespace talvorin::entry {

struct FormField {
  std::string label;    // shown at (row, labelCol)
  int labelCol = 2;
  std::string_view name;  // the record field
  std::size_t element = 1;
  int page = 1, row = 4, col = 10, width = 1;  // the entry on screen
  bool font = false;    // a font number: its font's name is shown beside it (nameCol, nameWidth)
  int nameCol = 0, nameWidth = 0;
  // A value the screen shows otherwise than it is stored (a shift in inches, a select command
  // with its ESC shown): how it is shown, and how typed text sets it ("" or the refusal).
  std::function<std::string(const void* record)> show = {};
  std::function<std::string(void* record, std::string_view typed)> take = {};
  // More names F9 takes for the line, in capitals without blanks: the fit line's ("BODY21").
  std::vector<std::string> otherNames = {};
};

struct FormSpec {
  RecordFile* file = nullptr;
  std::size_t size = 0;  // bytes of the record buffer struct
  std::string title;
  std::string keys;      // row 25
  int pages = 1;
  std::vector<FormField> fields;
  // Fixed texts: page, row, column, text.
  struct Label {
    int page, row, col;
    std::string text;
  };
  std::vector<Label> labels;
  // The live line (row 22) for field `field` (index into fields) while its text is `typed`;
  // `edited` already holds every other field. Empty: no live line.
  std::function<std::string(const void* edited, int field, std::string_view typed)> live;
  // Row 2, refreshed after every field (the form judged against, the dots of a shift...).
  std::function<std::string(const void* edited)> info;
  // A check of the whole record before it is saved; a message refuses the save.
  std::function<std::string(const void* edited)> check;
  // What the file's key is called in a message ("form name", "verse code"), for a file in which
  // each key may be stored once: a save that would store a second record of a key is refused.
  // Empty: keys may repeat (the card texts of one name).
  std::string uniqueKey;
  // What the key is called where several records may hold it ("name" for the card texts, whose
  // records of one name all print on that name's runs): a save that gives a record a key other
  // records have asks first. Empty: no question.
  std::string sharedKey;
  // The font's name for a font number field; "" when there is no such font.
  std::function<std::string(int number)> fontName;
  // What the record is, for questions ("the card texts of Rosa Delgado").
  std::function<std::string(const void* record)> describe;
  // Further keys for the screen (F3 font list, F4 form, F6 fill widths...): called with the key,
  // the edited record and the index of the current field; true when it changed the record.
  std::vector<int> extraKeys;
  std::function<bool(int key, void* edited, int field)> onKey;
  // Called when field `field` was completed with a text it did not hold before (`before`;
  // `original` is the record as read): true when it changed other fields of the record (a
  // line's font following its text).
  std::function<bool(void* edited, const void* original, int field, std::string_view before)> completed;
  // Called with the record as it was saved.
  std::function<void(const void* saved)> saved;
  // Lines the screen shows from the edited record (a person's photo): page, row, column, width
  // and the text, refreshed with the fields.
  struct Shown {
    int page, row, col, width;
    std::function<std::string(const void* edited)> text;
  };
  std::vector<Shown> shown;
  // A change kept beside the record (a person's photo) and written with it: `start` is told of
  // each record the screen opens, `pending` says whether such a change waits (the screen then
  // holds unsaved changes), and `keepBeside` writes it once the record is written and says how
  // that went ("": nothing to say).
  std::function<void(const void* edited)> start;
  std::function<bool()> pending;
  std::function<std::string(const void* saved)> keepBeside;
  // What is kept under the record's key beside it and must follow the key (a person's photo
  // when the name changes or the person is deleted), in the same step: `prepareBeside` runs just
  // before the record is written or deleted (`edited` null for a deletion) and says why the
  // write must not go on ("" to go on); `settleBeside` runs once the write was made or not and
  // says what became of it ("" nothing to say).
  std::function<std::string(const void* before, const void* edited)> prepareBeside;
  std::function<std::string(bool written)> settleBeside;
};

// F9's reading of a line label as the operator types it ("L5", "B12", "5" for L5 or verse line
// 5, "N" for the name, or the name the fit line gives a line, "Body 21"): the index of its
// field, -1 when no label fits, kNoLabelTyped when nothing was typed.
inline constexpr int kNoLabelTyped = -2;
int fieldOfLabel(const std::vector<FormField>& fields, std::string_view typed);

enum class FormEnd { Saved, Left };

// Edits `edited` (a buffer of the file's layout; for a new record recno is 0). `original` is
// the record as read from the file (or the blank one of a new record) and is kept up to date
// when the operator reloads. Returns Saved with recno set when the record was written.
FormEnd editRecord(const FormSpec& desc, void* edited, void* original, std::int32_t& recno);

// What the last save said of what it kept beside the record (the photo), taken once: the edit
// screen's message row goes with its window, so the list shows it again ("" for nothing).
std::string takeSavedMessage();

}  // namespace talvorin::entry
