#include "entry/record_form.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "base/text.hpp"
#include "entry/field_access.hpp"
#include "entry/look.hpp"
#include "entry/record_save.hpp"
#include "screen/keys.hpp"

namespace talvorin::entry {
namespace {

// What the last save had to say, for the list the edit screen goes back to.
std::string& savedMessage() {
  static std::string said;
  return said;
}

constexpr int kLiveRow = 22;
constexpr int kInfoRow = 2;

class FormScreen {
 public:
  FormScreen(const FormSpec& desc, void* edited, void* original, std::int32_t& recno)
      : s_(desc), edited_(edited), original_(original), recno_(recno) {
    store_.resize(s_.fields.size());
    fieldNo_.assign(s_.fields.size(), 0);
    for (std::size_t i = 0; i < s_.fields.size(); ++i) store_[i].assign(static_cast<std::size_t>(s_.fields[i].width), ' ');
    for (int p = 1; p <= s_.pages; ++p) build(p);
  }

  FormEnd run() {
    if (s_.start) s_.start(edited_);
    loadAll();
    int target = firstOn(1);
    for (;;) {
      Window& w = *pages_[static_cast<std::size_t>(page_ - 1)];
      ScopedScreen shown(w);
      HideCursor();
      DisplayFields();
      showInfo();
      // Up and Shift+Tab come here too, so that moving back keeps what was typed in the field.
      for (int k : {key::Escape, key::CtrlEsc, key::CtrlEnter, key::F2, key::PgDn, key::PgUp, key::Up, key::ShiftTab}) {
        AlertKey(k);
      }
      for (int k : s_.extraKeys) AlertKey(k);
      AlertKey(key::F8);
      AlertKey(key::F9);
      if (target != 0) SelectField(target);
      target = 0;
      if (const auto end = pageLoop(target)) return *end;
    }
  }

 private:
  void build(int p) {
    auto w = std::make_unique<Window>(kScreenAttr);
    fullScreen(*w, s_.title, s_.keys);
    for (const FormSpec::Label& l : s_.labels) {
      if (l.page == p) w->text(l.row, l.col, l.text, kLabelAttr);
    }
    for (const FormField& f : s_.fields) {
      if (f.page == p && !f.label.empty()) w->text(f.row, f.labelCol, f.label, kLabelAttr);
    }
    startStep_.push_back(w->step(1, 1));
    for (std::size_t i = 0; i < s_.fields.size(); ++i) {
      const FormField& f = s_.fields[i];
      if (f.page != p) continue;
      fieldNo_[i] = w->entry(f.row, f.col, TextRef{store_[i].data(), store_[i].size()}, kFieldAttr, kEditAttr);
      // A text is entered with the cursor at its end: a key typed adds to a line instead of
      // replacing it. Numbers (fonts, widths, shifts) are typed afresh.
      const FieldDesc* d = fieldNamed(s_.file->layout(), f.name);
      if (d != nullptr && d->type == FieldType::Text && !f.take) w->editAtEnd(fieldNo_[i]);
    }
    for (std::size_t i = 0; i < s_.fields.size(); ++i) {
      const FormField& f = s_.fields[i];
      if (f.page != p || !f.font || f.nameWidth <= 0) continue;
      w->display(f.row, f.nameCol, f.nameWidth, [this, i] { return fontNameOf(i); }, kScreenAttr);
    }
    for (const FormSpec::Shown& d : s_.shown) {
      if (d.page != p) continue;
      w->display(d.row, d.col, d.width, [this, text = d.text] { return text(edited_); }, kScreenAttr);
    }
    w->onEntryKey([this, p](int field, int k, std::string_view typed) { onTyping(p, field, k, typed); });
    pages_.push_back(std::move(w));
  }

  std::string fontNameOf(std::size_t i) const {
    if (!s_.fontName) return {};
    const std::string_view t = trimLeft(trimRight(std::string_view(store_[i].data(), store_[i].size())));
    if (t.empty()) return {};
    int n = 0;
    for (const char c : t) {
      if (c < '0' || c > '9') return {};
      n = n * 10 + (c - '0');
      if (n > 9999) return {};
    }
    const std::string name = s_.fontName(n == 0 ? 1 : n);
    if (!name.empty()) return name;
    const int room = s_.fields[i].nameWidth;
    return room >= 14 ? "(no such font)" : room >= 6 ? "(none)" : "none";
  }

  int indexOf(int page, int fieldNo) const {
    for (std::size_t i = 0; i < s_.fields.size(); ++i) {
      if (s_.fields[i].page == page && fieldNo_[i] == fieldNo) return static_cast<int>(i);
    }
    return -1;
  }

  int firstOn(int page) const {
    for (std::size_t i = 0; i < s_.fields.size(); ++i) {
      if (s_.fields[i].page == page) return fieldNo_[i];
    }
    return 0;
  }
  // The field before `fieldNo` on the page; the first field stays where it is.
  int previousOn(int page, int fieldNo) const {
    int before = 0;
    for (std::size_t i = 0; i < s_.fields.size(); ++i) {
      if (s_.fields[i].page == page && fieldNo_[i] < fieldNo && fieldNo_[i] > before) before = fieldNo_[i];
    }
    return before != 0 ? before : fieldNo;
  }
  int lastOn(int page) const {
    int last = 0;
    for (std::size_t i = 0; i < s_.fields.size(); ++i) {
      if (s_.fields[i].page == page) last = fieldNo_[i];
    }
    return last;
  }

  void load(std::size_t i) {
    const FormField& f = s_.fields[i];
    std::string t = f.show ? f.show(edited_) : fieldText(s_.file->layout(), edited_, f.name, f.element);
    t.resize(store_[i].size(), ' ');
    std::copy(t.begin(), t.end(), store_[i].begin());
  }
  void loadAll() {
    for (std::size_t i = 0; i < s_.fields.size(); ++i) load(i);
  }

  // Takes field i's typed text into the record; the message of a refusal, or "".
  std::string apply(std::size_t i) {
    const FormField& f = s_.fields[i];
    const std::string typed(store_[i].data(), store_[i].size());
    const std::string before = f.take ? std::string() : fieldText(s_.file->layout(), edited_, f.name, f.element);
    if (f.font && trimmedNumber(typed).empty()) {
      // An empty font would be stored as 0 and print in another font than the one meant.
      load(i);
      return "The font of " + nameOf(i) + " is empty: type a font number, or pick one with [F3]";
    }
    std::string err = f.take ? f.take(edited_, typed) : setField(s_.file->layout(), edited_, f.name, f.element, typed);
    if (err.empty() && f.font && s_.fontName) {
      const std::string n = trimmedNumber(typed);
      const int number = n.empty() ? 0 : std::stoi(n);
      if (s_.fontName(number == 0 ? 1 : number).empty()) {
        err = "No font number " + std::to_string(number == 0 ? 1 : number) +
              " in FONTS.DAT: type the number of a font, or pick one with [F3]";
        // The record keeps the font it had.
        setField(s_.file->layout(), edited_, f.name, f.element, before);
        load(i);
        return err;
      }
    }
    // A refused entry leaves the record's value in the field's variable: the screen shows what
    // was typed while the cursor stays, and the record's value once the operator moves on.
    load(i);
    return err;
  }

  static std::string trimmedNumber(std::string_view t) { return std::string(trimLeft(trimRight(t))); }

  bool dirty() const {
    return !changedFields(s_.file->layout(), edited_, original_).empty() || (s_.pending && s_.pending());
  }

  void showInfo() {
    if (!s_.info) return;
    SetTextColors(kScreenAttr & 15, kScreenAttr >> 4);
    ShowText(kInfoRow, 2, padded(s_.info(edited_), 78));
    SetTextColors();
  }

  void showLive(std::string_view text) {
    SetTextColors(kMessageAttr & 15, kMessageAttr >> 4);
    ShowText(kLiveRow, 1, padded(" " + std::string(text), 80));
    SetTextColors();
  }

  void onTyping(int page, int field, int k, std::string_view typed) {
    const int idx = indexOf(page, field);
    if (idx < 0) return;
    const FormField& f = s_.fields[static_cast<std::size_t>(idx)];
    // The operator moved on from a refused entry: its message goes.
    if (refused_ >= 0 && refused_ != idx) clearRefusal();
    const std::vector<char32_t> fresh = TakeReplacedCharacters();
    for (char32_t c : fresh) {
      if (std::find(replaced_.begin(), replaced_.end(), c) == replaced_.end()) replaced_.push_back(c);
    }
    const bool pasted = KeyFromPaste();
    if (key::isNotInCodePage(k)) {
      showMessage(sentenceName(key::codePointOf(k)) + " cannot be printed by the card fonts", true);
      refusalShown_ = true;
      characterRefused_ = true;
    } else if (pasted && fresh.empty() && (characterRefused_ || !replaced_.empty())) {
      // What a paste refused or changed stays said until a key is typed by hand.
    } else if (!fresh.empty()) {
      if (!characterRefused_) showMessage(replacementNote(replaced_));
      refusalShown_ = true;
    } else if (k == key::FieldFull) {
      showMessage("Too long: " + nameOf(static_cast<std::size_t>(idx)) + " holds at most " + std::to_string(f.width) +
                  " characters");
      refusalShown_ = true;
    } else if (k != 0 && refusalShown_) {
      clearMessage();
      refusalShown_ = false;
      refusal_.clear();
    }
    if (k != 0 && !pasted && fresh.empty() && !key::isNotInCodePage(k)) {
      characterRefused_ = false;
      replaced_.clear();
    }
    if (s_.live) {
      const std::string live = s_.live(edited_, idx, typed);
      // A refusal is said once: on the message row, not also on the live line.
      showLive(live == refusal_ ? std::string() : live);
    }
  }

  // The field as a message names it: its label, or for a line's text without one the label of
  // its line ("the text of B3", "part 2 of L4").
  std::string nameOf(std::size_t i) const {
    const FormField& f = s_.fields[i];
    if (!f.label.empty()) return f.label;
    for (const FormField& g : s_.fields) {
      if (g.page != f.page || g.row != f.row || g.label.empty()) continue;
      const std::string_view n = f.name;
      if (n.size() > 5 && n.substr(n.size() - 5, 4) == "Part") return "part " + std::string(n.substr(n.size() - 1)) + " of " + g.label;
      return "the text of " + g.label;
    }
    return std::string(f.name);
  }

  // What a key on the page leads to: the page goes on waiting, page_ opens (with `target`
  // current), or the screen ends.
  struct PageStep {
    enum Kind { Wait, OpenPage, End } kind = Wait;
    FormEnd end = FormEnd::Left;
  };
  static PageStep waitOn() { return {}; }
  static PageStep openPage() { return {PageStep::OpenPage}; }
  static PageStep endWith(FormEnd end) { return {PageStep::End, end}; }
  static PageStep endIf(std::optional<FormEnd> end) { return end ? endWith(*end) : waitOn(); }

  // Waits on the page's fields; a value when the screen ends, nullopt to open page_ with
  // `target` current.
  std::optional<FormEnd> pageLoop(int& target) {
    for (;;) {
      const Accepted how = AcceptField();
      const int k = KeyCode();
      const int cur = CurrentField();
      const int idx = indexOf(page_, cur);
      const PageStep step = how == Accepted::Alert ? onCommandKey(k, cur, idx, target) : onFieldLeft(cur, idx, target);
      if (step.kind == PageStep::OpenPage) return std::nullopt;
      if (step.kind == PageStep::End) return step.end;
    }
  }

  // A command key on field `cur` (index `idx` on the page, -1 on the start step): what the
  // field shows is taken first, and a refusal keeps the cursor there unless the key leaves.
  PageStep onCommandKey(int k, int cur, int idx, int& target) {
    if (k == key::F8 && idx >= 0) {
      clearField(static_cast<std::size_t>(idx), cur);
      return waitOn();
    }
    std::string refused;  // the refusal of what the field shows, typed but not taken
    std::string typed;
    if (idx >= 0) {
      UpdateField();
      typed.assign(store_[static_cast<std::size_t>(idx)].begin(), store_[static_cast<std::size_t>(idx)].end());
      refused = apply(static_cast<std::size_t>(idx));
      if (!refused.empty() && k != key::Escape && k != key::CtrlEsc) {
        showMessage(refused, true);
        SelectField(cur);
        return waitOn();
      }
      DisplayField(cur);
    }
    if (k == key::Up || k == key::ShiftTab) {
      // Back to the field before, the one just left kept.
      clearRefusal();
      DisplayFields();
      showInfo();
      SelectField(idx >= 0 ? previousOn(page_, cur) : firstOn(page_));
      return waitOn();
    }
    if (k == key::F9) return goToAskedField(cur, target);
    if ((k == key::PgDn || k == key::PgUp) && s_.pages > 1) {
      page_ = k == key::PgDn ? std::min(page_ + 1, s_.pages) : std::max(page_ - 1, 1);
      target = firstOn(page_);
      return openPage();
    }
    if (k == key::PgDn || k == key::PgUp) {
      SelectField(cur);
      return waitOn();
    }
    if (k == key::F2 || k == key::CtrlEnter) return endIf(save(cur));
    if (k == key::Escape || k == key::CtrlEsc) return leave(cur, idx, refused, typed);
    if (s_.onKey && s_.onKey(k, edited_, idx)) {
      loadAll();
      DisplayFields();
      showInfo();
    }
    SelectField(cur);
    return waitOn();
  }

  // F9: the field the operator names, on this page or another.
  PageStep goToAskedField(int cur, int& target) {
    const int to = askWhereToGo();
    DisplayFields();
    showInfo();
    if (to < 0) {
      SelectField(cur);
      return waitOn();
    }
    const FormField& f = s_.fields[static_cast<std::size_t>(to)];
    if (f.page != page_) {
      page_ = f.page;
      target = fieldNo_[static_cast<std::size_t>(to)];
      return openPage();
    }
    SelectField(fieldNo_[static_cast<std::size_t>(to)]);
    return waitOn();
  }

  // Esc: the screen ends at once when nothing changed; otherwise the operator saves, discards
  // or goes on editing. `refused` and `typed`: what the field showed and why it was not taken.
  PageStep leave(int cur, int idx, const std::string& refused, const std::string& typed) {
    // Text typed that the field refused is a change too.
    if (!dirty() && refused.empty()) return endWith(FormEnd::Left);
    const int answer = askChoice("UNSAVED CHANGES", {"The changes to " + describe() + " are not saved."},
                                 {"Save the changes", "Discard the changes", "Go on editing"});
    if (answer == 2) return endWith(FormEnd::Left);
    if (!refused.empty() && (answer != 1 || !dirty())) {
      // Back to the field with what was typed in it, and why it is not taken. (A save of
      // the other changes drops the text the field refused, as a save always does.)
      std::copy(typed.begin(), typed.end(), store_[static_cast<std::size_t>(idx)].begin());
      DisplayField(cur);
      showMessage(refused, answer == 1);
      SelectField(cur);
      return waitOn();
    }
    if (answer == 1) return endIf(save(cur));
    SelectField(cur);
    return waitOn();
  }

  // Enter or Tab on field `cur`: its value is taken (a change may complete others), a refusal
  // keeps the cursor there, and the last field of a page goes on to the next page.
  PageStep onFieldLeft(int cur, int idx, int& target) {
    if (idx < 0) {
      // The start step, reached by backing up from the first field: stay on the page.
      SelectField(firstOn(page_));
      return waitOn();
    }
    const FormField& done = s_.fields[static_cast<std::size_t>(idx)];
    const std::string before = done.take ? std::string() : fieldText(s_.file->layout(), edited_, done.name, done.element);
    const std::string err = apply(static_cast<std::size_t>(idx));
    if (err.empty() && s_.completed && !done.take &&
        before != fieldText(s_.file->layout(), edited_, done.name, done.element) &&
        s_.completed(edited_, original_, idx, before)) {
      loadAll();
    }
    if (!err.empty()) {
      refused_ = idx;
      refusal_ = err;
      refusalShown_ = true;
      if (s_.live) showLive("");
      showMessage(err, true);
      SelectField(cur);
      return waitOn();
    }
    clearRefusal();
    DisplayFields();
    showInfo();
    if (cur == lastOn(page_)) {
      if (page_ < s_.pages) {
        ++page_;
        target = firstOn(page_);
        return openPage();
      }
      SelectField(firstOn(page_));
    }
    return waitOn();
  }

  // The message and the mark of a refused value go once the operator moves on.
  void clearRefusal() {
    clearMessage();
    refused_ = -1;
    refusalShown_ = false;
    refusal_.clear();
  }

  // F8: the field is emptied for typing afresh. A text is taken empty at once (Esc still asks
  // before the change is dropped); a number field is left empty to be typed, and keeps its
  // value if the operator moves on without typing one.
  void clearField(std::size_t i, int fieldNo) {
    std::fill(store_[i].begin(), store_[i].end(), ' ');
    const FormField& f = s_.fields[i];
    const FieldDesc* d = fieldNamed(s_.file->layout(), f.name);
    const bool text = d != nullptr && d->type == FieldType::Text && !f.take && !f.font;
    if (text) {
      apply(i);
      DisplayField(fieldNo);
      showInfo();
    } else {
      DisplayField(fieldNo);
    }
    showMessage("Cleared " + nameOf(i) + ": type its new " + (text ? "text" : "value"));
    refusalShown_ = true;
    if (s_.live) showLive(s_.live(edited_, static_cast<int>(i), std::string(store_[i].data(), store_[i].size())));
    SelectField(fieldNo);
  }

  // F9: the field of a line label typed by the operator ("L5", "B12", "5" for L5 or verse line
  // 5, "N" for the name); for a line whose label stands at its font, the line's text. -1 when
  // the operator backs out or no label fits (said on row 24).
  int askWhereToGo() {
    const auto typed = askShort("GO TO LINE", "Line:", "A label as the screen shows it: L5, B12, Nam, 7");
    if (!typed) return -1;
    const int at = fieldOfLabel(s_.fields, *typed);
    if (at == kNoLabelTyped) return -1;
    if (at < 0) {
      showMessage("No line " + quoted(*typed) + " on this screen: type a label as it shows, such as " +
                      s_.fields.front().label,
                  true);
      return -1;
    }
    const FormField& f = s_.fields[static_cast<std::size_t>(at)];
    if (f.font && static_cast<std::size_t>(at) + 1 < s_.fields.size()) {
      const FormField& next = s_.fields[static_cast<std::size_t>(at) + 1];
      if (next.page == f.page && next.row == f.row && next.label.empty()) return at + 1;
    }
    return at;
  }

  // The record as the questions name it: as it is stored, not by a name typed but not saved;
  // a record never saved is the new record (unless its description names no field at all).
  std::string describe() const {
    if (!s_.describe) return "this record";
    const std::string stored = s_.describe(original_);
    if (recno_ != 0 || stored == s_.describe(edited_)) return stored;
    return "the new record";
  }

  void reload() {
    s_.file->GetByNumber(recno_);
    if (LastErrorCode() != FileError::None) return;
    std::memcpy(edited_, s_.file->buffer(), s_.size);
    std::memcpy(original_, s_.file->buffer(), s_.size);
    loadAll();
    DisplayFields();
    showInfo();
  }

  static std::string upper(std::string s) { return upperAscii(std::move(s)); }

  // The record's field names ("Line5", "Body 3") as the screen calls them ("the text of L5",
  // "the font of B3"); a field the screen does not show keeps its own name.
  std::vector<std::string> shownNames(const std::vector<std::string>& changed) const {
    const RecordLayout& layout = s_.file->layout();
    std::vector<std::string> out;
    for (const std::string& c : changed) {
      std::string shown = c;
      for (std::size_t i = 0; i < s_.fields.size(); ++i) {
        const FormField& f = s_.fields[i];
        const FieldDesc* d = fieldNamed(layout, f.name);
        const std::string fieldName = d != nullptr && d->count > 1 ? std::string(f.name) + " " + std::to_string(f.element) : std::string(f.name);
        if (fieldName == c) {
          shown = screenName(i);
          break;
        }
      }
      out.push_back(shown);
    }
    return out;
  }

  // A field as a question names it: a line's font as "the font of L5", a numbered line as
  // "line 5", others by their label.
  std::string screenName(std::size_t i) const {
    const FormField& f = s_.fields[i];
    if (f.font) {
      for (const FormField& g : s_.fields) {
        if (g.page == f.page && g.row == f.row && g.label.empty()) return "the font of " + f.label;
      }
    }
    if (!f.label.empty() && f.label.find_first_not_of("0123456789") == std::string::npos) return "line " + f.label;
    return nameOf(i);
  }

  // The screen's field of the file's key on the page shown, 0 when it is on another page.
  int keyFieldNo() const {
    const std::string_view name = s_.file->layout().key().name;
    for (std::size_t i = 0; i < s_.fields.size(); ++i) {
      if (s_.fields[i].name == name && s_.fields[i].page == page_) return fieldNo_[i];
    }
    return 0;
  }

  // The checks before a save: the screen's own, a key another record holds, a key shared with
  // other records agreed to. False, with the cursor placed, when the save goes no further.
  bool readyToSave(int cur) {
    if (s_.check) {
      const std::string err = s_.check(edited_);
      if (!err.empty()) {
        showMessage(err, true);
        SelectField(cur);
        return false;
      }
    }
    if (const std::string err = keyInUseRefusal(*s_.file, s_.uniqueKey, original_, edited_, recno_); !err.empty()) {
      showMessage(err, true);
      const int keyField = keyFieldNo();
      SelectField(keyField != 0 ? keyField : cur);
      return false;
    }
    if (!keySharedAgreed(*s_.file, s_.sharedKey, original_, edited_, recno_)) {
      SelectField(cur);
      return false;
    }
    return true;
  }

  // What the operator chose when a save found the record changed or deleted by another program.
  enum class Conflict {
    SaveOver,  // save again over the other program's change, or as a new record
    Merged,    // both changes kept: save again against the record as the other program left it
    GoOn,      // back to editing, nothing saved
    Drop,      // the changes dropped: the screen ends
  };

  // Another program changed the record since it was read: the two changes merged field by
  // field, where both changed the same field the operator chooses; or the record reloaded.
  Conflict onChangedElsewhere(const SaveOutcome& r) {
    const RecordLayout& layout = s_.file->layout();
    s_.file->GetByNumber(recno_);
    const bool read = LastErrorCode() == FileError::None;
    std::vector<char> stored(s_.size), merged(s_.size);
    std::vector<BothChanged> both;
    if (read) {
      std::memcpy(stored.data(), s_.file->buffer(), s_.size);
      both = mergeChanges(layout, original_, edited_, stored.data(), merged.data(), s_.size);
    }
    std::vector<std::string> bothNames;
    for (const BothChanged& b : both) bothNames.push_back(b.name);
    std::vector<std::string> items = {"Reload the record (your changes are dropped)", "Save over the other change",
                                      "Go on editing"};
    if (read) items.insert(items.begin(), both.empty() ? "Keep both changes" : "Keep both, choosing where you both changed");
    int answer = askChoice("NOT SAVED",
                           {"Another program changed " + describe() + " since you opened it:",
                            "  " + joinedNames(shownNames(r.changed)) + ".",
                            !read ? "Your changes are not saved yet."
                            : both.empty() ? "Your changes touch other fields: both can be kept."
                                           : shortened("You both changed " + joinedNames(bothNames) + ".", 70)},
                           items, static_cast<int>(items.size()));  // opens on "Go on editing"
    if (read && answer == 1) {
      for (const BothChanged& b : both) {
        const int pick = askChoice("CHANGED ON BOTH SIDES",
                                   {b.name + ", yours and the other program's:", "  Yours:  " + quoted(b.mine),
                                    "  Theirs: " + quoted(b.theirs)},
                                   {"Keep yours", "Keep theirs"});
        if (pick == 0) return Conflict::GoOn;
        if (pick == 2) takeTheirs(layout, b, stored.data(), merged.data());
      }
      // Saved against the record as the other program left it.
      std::memcpy(edited_, merged.data(), s_.size);
      std::memcpy(original_, stored.data(), s_.size);
      loadAll();
      DisplayFields();
      showInfo();
      return Conflict::Merged;
    }
    if (read && answer > 0) --answer;
    if (answer == 1) {
      reload();
      showMessage("Reloaded: the record as the other program left it");
      return Conflict::GoOn;
    }
    return answer == 2 ? Conflict::SaveOver : Conflict::GoOn;
  }

  // Another program deleted the record since it was read.
  Conflict onDeletedElsewhere() {
    const int answer = askChoice("NOT SAVED",
                                 {"Another program deleted " + describe() + " since you opened it.",
                                  "Your changes are not saved yet."},
                                 {"Save it again as a new record", "Drop your changes", "Go on editing"}, 3);
    if (answer == 2) return Conflict::Drop;
    return answer == 1 ? Conflict::SaveOver : Conflict::GoOn;
  }

  // Saves the record; FormEnd::Saved when it was written, nullopt to go on editing.
  std::optional<FormEnd> save(int cur) {
    if (!readyToSave(cur)) return std::nullopt;
    if (s_.prepareBeside) {
      if (const std::string why = s_.prepareBeside(original_, edited_); !why.empty()) {
        showMessage(why, true);
        SelectField(cur);
        return std::nullopt;
      }
    }
    // What follows the key is put back on every way out but a write.
    struct Unsettled {
      const FormSpec& s;
      bool settled = false;
      ~Unsettled() {
        if (!settled && s.settleBeside) s.settleBeside(false);
      }
    } unsettled{s_};
    bool force = false;
    for (;;) {
      const SaveOutcome r = saveRecord(*s_.file, recno_, original_, edited_, s_.size, force);
      if (r.kind == SaveOutcome::Saved) {
        unsettled.settled = true;
        const std::string followed = s_.settleBeside ? s_.settleBeside(true) : std::string();
        std::memcpy(original_, edited_, s_.size);
        if (s_.saved) s_.saved(edited_);
        std::string said = s_.keepBeside ? s_.keepBeside(edited_) : std::string();
        if (!followed.empty()) said = (said.empty() ? "Saved" : said) + "; " + followed;
        if (!said.empty()) showMessage(shortened(said, 78));
        savedMessage() = said.empty() ? std::string() : shortened(said, 78);
        return FormEnd::Saved;
      }
      if (r.kind == SaveOutcome::Failed) {
        showMessage("Not saved: " + r.error, true);
        SelectField(cur);
        return std::nullopt;
      }
      const Conflict chosen = r.kind == SaveOutcome::ChangedElsewhere ? onChangedElsewhere(r) : onDeletedElsewhere();
      if (chosen == Conflict::Merged) continue;
      if (chosen == Conflict::Drop) return FormEnd::Left;
      if (chosen == Conflict::GoOn) {
        SelectField(cur);
        return std::nullopt;
      }
      force = true;
    }
  }

  const FormSpec& s_;
  void* edited_;
  void* original_;
  std::int32_t& recno_;
  std::vector<std::unique_ptr<Window>> pages_;
  std::vector<std::vector<char>> store_;
  std::vector<int> fieldNo_;
  std::vector<int> startStep_;
  int page_ = 1;
  bool refusalShown_ = false;
  bool characterRefused_ = false;  // the message names a character refused, kept through a paste
  std::vector<char32_t> replaced_;  // typographic characters replaced since the last key by hand
  int refused_ = -1;     // the field whose entry was refused, while it still shows it
  std::string refusal_;  // the refusal on the message row, not said again on the live line
};

}  // namespace

std::string takeSavedMessage() { return std::exchange(savedMessage(), std::string()); }

FormEnd editRecord(const FormSpec& desc, void* edited, void* original, std::int32_t& recno) {
  FormScreen screen(desc, edited, original, recno);
  return screen.run();
}

}  // namespace talvorin::entry
