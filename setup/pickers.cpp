#include "setup/pickers.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_error.hpp"
#include "base/fit_message.hpp"
#include "base/type_ahead.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "textfiles/text_file.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

constexpr Attr kFrameAttr = 0x4F;   // bright white on red
constexpr Attr kTitleAttr = 0x0E;   // yellow on black
constexpr Attr kListAttr = 0x0F;    // bright white on black
constexpr Attr kBarAttr = 0x70;     // black on light grey
constexpr Attr kShadowAttr = 0x07;  // grey on black
constexpr int kListTop = 4;         // window row of the first list row
constexpr int kListLeft = 2;        // window column of the list rows
constexpr int kFailurePause = 200;  // hundredths of a second the read failure stays shown
constexpr int kFollowEvery = 3;     // runs of the idle task (a third of a second each) between looks

// What differs between the pickers: the file, the window and the row texts.
struct PickerConfig {
  RecordFile& file;
  std::string_view title;
  int titleCol;
  int rows, cols, top, left;  // window size and screen position, shadow included
  int pageRows;
  int arrowRow;               // window row of the up arrow; the down arrow is below it
  std::string_view heading;
  int barWidth;
  std::string_view keyLine;
  int keyLineRow, keyLineCol;
  std::string (*key)();                  // key field of the record buffer
  void (*setKey)(std::string_view);      // sets the key field of the record buffer
  std::string (*rowText)();              // list row of the record buffer, barWidth wide
};

std::string padTo(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string repeat(char ch, int n) { return std::string(static_cast<std::size_t>(n < 0 ? 0 : n), ch); }

// A read that failed, as opposed to one that found no record there.
bool readFailed() { return LastErrorCode() != FileError::None && LastErrorCode() != FileError::NoMoreRecords; }

class Picker {
 public:
  explicit Picker(const PickerConfig& cfg) : cfg_(cfg), window_(cfg.rows, cfg.cols, cfg.top, cfg.left, kFrameAttr) {
    build();
  }

  void run() {
    request_ = GLO.Action;
    ScopedScreen shown(window_);
    HideCursor();
    bar_ = 1;
    hasRecords_ = true;

    RecordFile& file = cfg_.file;
    // Noted before the page is read, so that a write that comes while it is read shows too.
    seen_ = file.ChangeCount();
    idleRuns_ = 0;
    staleRecno_ = 0;
    target_ = file.RecordNumber();
    table_.clear();
    if (target_ == 0) {
      // No record of that key: open on the first record at or after the key value. A file
      // that ends before it reads no record here, and the page below shows the last records.
      file.PositionByKey();
      file.NextRecord();
      target_ = readOk() ? file.RecordNumber() : 0;
    }
    if (target_ != 0) {
      // The record the list opens on is in the buffer, read just now or by the caller by its
      // key, and reading goes on after it: the page's first row, not read a second time.
      table_.push_back(entryOfBuffer());
      fillPage();
    } else {
      nextPage();
    }

    loop();
    table_.clear();
  }

 private:
  struct Entry {
    std::int32_t recno;
    std::string key;
    std::string row;
  };

  void build() {
    const int frameRows = cfg_.rows - 1;
    const int frameCols = cfg_.cols - 2;
    Window& w = window_;
    w.frame(1, 1, frameRows, frameCols, kFrameAttr, Frame::Double);
    const int titleLen = static_cast<int>(cfg_.title.size());
    w.text(1, cfg_.titleCol - 3, "\xB5  ");
    w.text(1, cfg_.titleCol, cfg_.title);
    w.text(1, cfg_.titleCol + titleLen, " \xC6");
    w.colour(1, cfg_.titleCol - 2, 1, titleLen + 3, kTitleAttr);
    w.text(3, 2, cfg_.heading);
    w.paint(kListTop, kListLeft, cfg_.pageRows, cfg_.barWidth, kListAttr);
    w.text(cfg_.arrowRow, frameCols, "\x1E");
    w.text(cfg_.arrowRow + 1, frameCols, "\x1F");
    w.text(kListTop + cfg_.pageRows, 1, "\xC7" + repeat('\xC4', frameCols - 2) + "\xB6");
    w.text(cfg_.keyLineRow, cfg_.keyLineCol, cfg_.keyLine);
    w.fill(2, frameCols + 1, frameRows - 1, 2, 0xB0, kShadowAttr);
    w.fill(cfg_.rows, 3, 1, cfg_.cols - 2, 0xB0, kShadowAttr);
    // The two corners the shadow leaves free are blank in the shadow's colour.
    w.paint(1, frameCols + 1, 1, 2, kShadowAttr);
    w.paint(cfg_.rows, 1, 1, 2, kShadowAttr);
    startField_ = w.step(2, 2);
    preListField_ = w.step(2, 2);
    listField_ = w.list(kListTop, kListLeft, cfg_.pageRows, cfg_.barWidth, kListAttr, kBarAttr);
    w.onIdle([this] { followChanges(); });
  }

  // While the list waits for a key, about once a second: when another program may have written
  // to the file since the list last looked, the page on screen is read again from its first
  // row, the bar staying on its record. A record under the bar that went stays on its row as
  // the operator saw it until the bar leaves it, so that a key pressed as the page changes never
  // picks a record the operator did not see there: Enter on it picks nothing, as on any record
  // gone since it was listed. The file's current record, position and buffer stay as the list
  // left them, so that what a close without a pick leaves, and what a run prints, is as it was.
  void followChanges() {
    if (++idleRuns_ % kFollowEvery != 0) return;
    RecordFile& file = cfg_.file;
    const int row = std::max(1, ListRow(listField_));
    const bool barLeftStale = staleRecno_ != 0 && (row > static_cast<int>(table_.size()) ||
                                                   table_[static_cast<std::size_t>(row - 1)].recno != staleRecno_);
    const std::optional<std::uint64_t> now = file.ChangeCount();
    if (now && seen_ && *now == *seen_ && !barLeftStale) return;
    seen_ = now;
    const KeepFileState keep(file);
    const bool onRow = row <= static_cast<int>(table_.size());
    const Entry underBar = onRow ? table_[static_cast<std::size_t>(row - 1)] : Entry{0, {}, {}};
    std::vector<Entry> page;
    // Read from the first row that is a record of the file (a row left as seen is not).
    const Entry* from = nullptr;
    for (const Entry& e : table_) {
      if (e.recno != staleRecno_) {
        from = &e;
        break;
      }
    }
    if (from != nullptr) {
      cfg_.setKey(from->key);
      file.PositionByKey(from->recno);
    } else {
      file.ClearRecord(ClearMode::Lowest);
      file.PositionByKey();
    }
    // A failed read keeps the page as it was: the next key that reads says why.
    if (!readPageInto(page, true)) return;
    if (page.size() < pageRows()) {
      // The page no longer reaches its last row (records at the end went): the records before
      // its first row fill it from above, as the last page is shown.
      if (page.empty()) {
        file.ClearRecord(ClearMode::Highest);
        file.PositionByKey();
      } else {
        cfg_.setKey(page.front().key);
        file.PositionByKey(page.front().recno);
        file.PreviousRecord();  // the first row itself
      }
      std::vector<Entry> before;  // nearest first
      if (!readPageInto(before, false)) return;
      for (Entry& e : before) {
        if (page.size() >= pageRows()) break;
        page.insert(page.begin(), std::move(e));
      }
    }
    staleRecno_ = 0;
    int barAt = row;
    const bool stillThere = std::any_of(page.begin(), page.end(), [&](const Entry& e) {
      return e.recno == underBar.recno && e.key == underBar.key;
    });
    if (onRow && !barLeftStale && !stillThere) {
      // Gone or re-keyed under the bar: its row stays as seen, where the bar is.
      std::size_t at = std::min(static_cast<std::size_t>(row - 1), page.size());
      page.insert(page.begin() + static_cast<std::ptrdiff_t>(at), underBar);
      if (page.size() > pageRows()) {
        if (at + 1 < page.size()) {
          page.pop_back();
        } else {
          page.erase(page.begin());
          --at;
        }
      }
      staleRecno_ = underBar.recno;
      barAt = static_cast<int>(at) + 1;
    }
    table_ = std::move(page);
    bar_ = barAt;
    target_ = staleRecno_ != 0 ? 0 : underBar.recno;
    draw();
  }

  // Up to a page of entries read forward (or backward, each put in front of the last) from the
  // position; false when a read failed.
  bool readPageInto(std::vector<Entry>& out, bool forward) {
    RecordFile& file = cfg_.file;
    while (out.size() < pageRows()) {
      if (forward ? file.AtEnd() : file.AtStart()) break;
      if (forward) {
        file.NextRecord();
      } else {
        file.PreviousRecord();
      }
      if (LastErrorCode() == FileError::NoMoreRecords || (readOk() && file.RecordNumber() == 0)) break;
      if (!readOk()) return false;
      out.push_back(entryOfBuffer());
    }
    return true;
  }

  void loop() {
    for (;;) {
      // Every path that closes the list other than a pick leaves the request code in place.
      GLO.Action = request_;
      showTyped();
      const Accepted how = AcceptField();
      const int k = KeyCode();
      if (how == Accepted::Alert) {
        if (k == key::CtrlEsc) return;
        if ((k == key::Up || k == key::Down) && CurrentField() == listField_ && moveBar(k)) return;
        continue;
      }
      const int field = CurrentField();
      if (field == startField_) {
        if (k == key::Escape || !hasRecords_) return;
      } else if (field == preListField_) {
        if (k == key::Escape) SelectField(startField_);
      } else if (field == listField_) {
        if (onListKey(k)) return;
        SelectField(listField_);
      }
    }
  }

  // Acts on a key that completed the list; true closes the picker.
  bool onListKey(int k) {
    RecordFile& file = cfg_.file;
    if (table_.empty()) {
      firstPage();
      if (table_.empty()) {
        hasRecords_ = false;
        return true;
      }
      return false;
    }
    bar_ = ListRow(listField_);
    const bool onBlankRow = bar_ > static_cast<int>(table_.size());
    if (onBlankRow) {
      bar_ = static_cast<int>(table_.size());
      SetListRow(listField_, bar_);
    }
    switch (k) {
      case key::Enter: {
        if (onBlankRow) {
          PlayTone();
          return false;
        }
        const Entry& e = table_[static_cast<std::size_t>(bar_ - 1)];
        file.GetByNumber(e.recno);
        // A record gone or re-keyed since it was listed is not the one the operator chose.
        if (!readOk() || cfg_.key() != e.key) file.ClearRecord();
        GLO.Action = 0;
        return true;
      }
      case key::CtrlEsc:
        return true;
      case key::Down:
        scrollForward();
        break;
      case key::Up:
        scrollBackward();
        break;
      case key::PgDn:
        positionAfterPage();
        nextPage();
        break;
      case key::PgUp:
        positionBeforePage();
        previousPage();
        break;
      case key::CtrlPgDn:
        lastPage(true);
        break;
      case key::CtrlPgUp:
        firstPage();
        break;
      case key::Del:
      case key::CtrlEnter:
        if (!onBlankRow) file.GetByNumber(table_[static_cast<std::size_t>(bar_ - 1)].recno);
        break;
      case key::Ins:
        file.ClearRecord();
        break;
      case key::Backspace:
        // The letters left stay typed even if no key starts with them any more.
        if (!typed_.empty()) typed_.pop_back();
        if (!typed_.empty()) typeAhead();
        return false;
      default:
        if (key::isPrintable(k)) {
          typed_ += static_cast<char>(k);
          if (!typeAhead()) typed_.pop_back();
          return false;
        }
        break;
    }
    typed_.clear();
    return false;
  }

  // Letters typed on the list jump to the first key that starts with them, without regard to
  // case or accents; the page is drawn from there as when the picker opens on a record. When no
  // key starts with them the picker beeps and the page stays; false then.
  bool typeAhead() {
    RecordFile& file = cfg_.file;
    std::int32_t foundAt = 0;
    const auto seek = [&](std::string_view key) -> std::optional<std::string> {
      file.ClearRecord();
      cfg_.setKey(key);
      file.PositionByKey();
      if (file.AtEnd()) return std::nullopt;
      file.NextRecord();
      if (!readOk() || file.RecordNumber() == 0) return std::nullopt;
      foundAt = file.RecordNumber();
      return cfg_.key();
    };
    std::optional<std::string> found;
    {
      // The search leaves the file as the list had it: letters that find nothing change neither
      // the page nor what Esc leaves behind.
      const KeepFileState keep(file);
      found = firstKeyStartingWith(typed_, seek);
    }
    if (!found) {
      PlayTone();
      return false;
    }
    // The last seek is the one that found the key: its record is the key's first.
    cfg_.setKey(*found);
    target_ = foundAt;
    file.PositionByKey(target_);
    table_.clear();
    nextPage();
    return true;
  }

  // The letters typed so far, on the window's blank row above the key line while there are any;
  // the row is blank again once they are gone. While they show, Up and Down come here first
  // (alerted), so that moving the bar clears them.
  void showTyped() {
    const int width = cfg_.cols - 4;
    SetTextColors(kFrameAttr & 15, kFrameAttr >> 4);
    if (typed_.empty()) {
      if (typedShown_) ClearArea(cfg_.keyLineRow - 1, 2, 1, width);
      typedShown_ = false;
      ClearAlerts();
    } else {
      ShowText(cfg_.keyLineRow - 1, 2, padTo(typeAheadShown(typed_, static_cast<std::size_t>(width)), static_cast<std::size_t>(width)));
      typedShown_ = true;
      AlertKey(key::Up);
      AlertKey(key::Down);
    }
    SetTextColors();
  }

  // Up or Down while letters are typed: the letters go and the bar moves as the list moves it;
  // true closes the picker.
  bool moveBar(int k) {
    typed_.clear();
    const int row = ListRow(listField_);
    if (k == key::Down && row < cfg_.pageRows) {
      SetListRow(listField_, row + 1);
    } else if (k == key::Up && row > 1) {
      SetListRow(listField_, row - 1);
    } else {
      if (onListKey(k)) return true;
    }
    SelectField(listField_);
    return false;
  }

  static bool readOk() { return LastErrorCode() == FileError::None; }

  // A list that cannot be read says so on the message row, once per opening, instead of
  // looking empty; false, as a read that found nothing.
  bool noteFailure() {
    if (!readFailed() || failureShown_) return false;
    failureShown_ = true;
    const std::string message = listUnreadableMessage();
    Window note(1, 78, 24, 2, kFrameAttr);
    note.text(1, 1, message);
    ScopedScreen shown(note);
    PlayTone();
    PlayTone(0, kFailurePause);
    return false;
  }

  std::size_t pageRows() const { return static_cast<std::size_t>(cfg_.pageRows); }

  Entry entryOfBuffer() const { return {cfg_.file.RecordNumber(), cfg_.key(), padTo(cfg_.rowText(), static_cast<std::size_t>(cfg_.barWidth))}; }

  bool readForward() {
    RecordFile& file = cfg_.file;
    if (file.AtEnd()) return noteFailure();
    file.NextRecord();
    if (!readOk() || file.RecordNumber() == 0) return noteFailure();
    table_.push_back(entryOfBuffer());
    if (table_.size() > pageRows()) table_.erase(table_.begin());
    return true;
  }

  bool readBackward() {
    RecordFile& file = cfg_.file;
    if (file.AtStart()) return noteFailure();
    file.PreviousRecord();
    if (!readOk() || file.RecordNumber() == 0) return noteFailure();
    table_.insert(table_.begin(), entryOfBuffer());
    if (table_.size() > pageRows()) table_.pop_back();
    return true;
  }

  // Reads the page's last record so that the next forward read delivers the one after it. If
  // that record has gone, the record read in its place is stepped back over so it is not lost.
  void positionAfterPage() {
    RecordFile& file = cfg_.file;
    const Entry& e = table_.back();
    cfg_.setKey(e.key);
    file.PositionByKey(e.recno);
    file.NextRecord();
    if (readOk() && file.RecordNumber() != e.recno && file.RecordNumber() != 0) file.SkipRecords(-1);
  }

  void positionBeforePage() {
    RecordFile& file = cfg_.file;
    const Entry& e = table_.front();
    cfg_.setKey(e.key);
    file.PositionByKey(e.recno);
    file.PreviousRecord();
    if (readOk() && file.RecordNumber() != e.recno && file.RecordNumber() != 0) file.SkipRecords(1);
  }

  void showRow(std::size_t i, const std::string& text) {
    SetTextColors(kListAttr & 15, kListAttr >> 4);
    ShowText(kListTop + static_cast<int>(i), kListLeft, text);
    SetTextColors();
  }

  void draw() {
    SetTextColors(kListAttr & 15, kListAttr >> 4);
    for (std::size_t i = 0; i < pageRows(); ++i) {
      const int row = kListTop + static_cast<int>(i);
      if (i < table_.size()) {
        ShowText(row, kListLeft, table_[i].row);
        if (table_[i].recno == target_) bar_ = static_cast<int>(i) + 1;
      } else {
        ClearArea(row, kListLeft, 1, cfg_.barWidth);
      }
    }
    SetTextColors();
    target_ = 0;
    cfg_.file.ClearRecord();
    const int last = table_.empty() ? 1 : static_cast<int>(table_.size());
    if (bar_ > last) bar_ = last;
    if (bar_ < 1) bar_ = 1;
    SetListRow(listField_, bar_);
  }

  void firstPage() {
    RecordFile& file = cfg_.file;
    table_.clear();
    file.ClearRecord(ClearMode::Lowest);
    file.PositionByKey();
    for (std::size_t i = 0; i < pageRows() && readForward(); ++i) {
    }
    bar_ = 1;
    draw();
  }

  void lastPage(bool barOnLast) {
    RecordFile& file = cfg_.file;
    const int savedBar = bar_;
    table_.clear();
    file.ClearRecord(ClearMode::Highest);
    file.PositionByKey();
    for (std::size_t i = 0; i < pageRows() && readBackward(); ++i) {
    }
    bar_ = barOnLast ? static_cast<int>(table_.size()) : savedBar;
    draw();
  }

  void nextPage() {
    const bool hadEntries = !table_.empty();
    for (std::size_t i = 0; i < pageRows(); ++i) {
      if (!readForward()) {
        if (!hadEntries) {
          lastPage(false);
          return;
        }
        break;
      }
    }
    draw();
  }

  // Reads on after the page's first row, as nextPage does after it from an empty table: a file
  // that ends before the page is full shows its last page instead.
  void fillPage() {
    while (table_.size() < pageRows()) {
      if (!readForward()) {
        lastPage(false);
        return;
      }
    }
    draw();
  }

  void previousPage() {
    for (std::size_t i = 0; i < pageRows() && readBackward(); ++i) {
    }
    draw();
  }

  // Down on the bottom row: one record more at the bottom, the list moving up under the bar.
  void scrollForward() {
    const std::size_t before = table_.size();
    positionAfterPage();
    if (!readForward()) return;
    if (before < pageRows()) {
      // The page was not full: the new record fills the next blank row.
      draw();
      return;
    }
    SetTextColors(kListAttr & 15, kListAttr >> 4);
    ScrollArea(FieldRow(listField_), FieldCol(listField_), FieldRows(listField_), FieldCols(listField_), 1);
    SetTextColors();
    showRow(pageRows() - 1, table_.back().row);
    SetListRow(listField_, bar_);
  }

  // Up on the top row: one record more at the top, the list moving down under the bar.
  void scrollBackward() {
    const std::size_t before = table_.size();
    positionBeforePage();
    if (!readBackward()) return;
    if (before < pageRows()) {
      draw();
      return;
    }
    SetTextColors(kListAttr & 15, kListAttr >> 4);
    ScrollArea(FieldRow(listField_), FieldCol(listField_), FieldRows(listField_), FieldCols(listField_), -1);
    SetTextColors();
    showRow(0, table_.front().row);
    SetListRow(listField_, bar_);
  }

  const PickerConfig& cfg_;
  Window window_;
  int startField_ = 0;
  int preListField_ = 0;
  int listField_ = 0;
  std::vector<Entry> table_;
  int bar_ = 1;
  bool hasRecords_ = true;
  std::int32_t target_ = 0;
  std::int16_t request_ = 0;
  std::string typed_;  // the type-ahead so far
  std::optional<std::uint64_t> seen_;  // the file's change count when the list last looked
  int idleRuns_ = 0;
  std::int32_t staleRecno_ = 0;  // a row kept as seen under the bar after its record went
  bool typedShown_ = false;  // the typed letters are on the window's blank row
  bool failureShown_ = false;
};

void runPicker(const PickerConfig& cfg) {
  Picker picker(cfg);
  picker.run();
}

}  // namespace

std::string listUnreadableMessage() {
  return fitMessage("Cannot Read The List - " + LastErrorText(), 78);
}

void GET_FORM() {
  static const PickerConfig cfg{
      FORMS, "PRINT ON WHICH FORM?", 16, 13, 51, 4, 26, 5, 7, "Form Description", 46,
      "[ESC]Exit                       [ENTER]Select", 11, 3,
      [] { return std::string(FOR.Name.view()); },
      [](std::string_view k) { FOR.Name = k; },
      [] { return std::string(FOR.Name.view()); }};
  runPicker(cfg);
}

void GET_VERSE() {
  static const PickerConfig cfg{
      VERSES, "USE WHICH VERSE?", 12, 13, 39, 5, 39, 5, 7, "Verse #   For  Verse First Line", 35,
      "[ESC]Exit           [ENTER]Select", 11, 3,
      [] { return std::string(MCD.Code.view()); },
      [](std::string_view k) { MCD.Code = k; },
      [] {
        // Code, kind and the first line without its indent, in columns 2, 13 and 17.
        std::string row(MCD.Code.view());
        row += "   ";
        row += MCD.Kind.view();
        row += "   ";
        row += LeftAligned(MCD.Line[2].view()).substr(0, 20);
        return row;
      }};
  runPicker(cfg);
}

void GET_NAME() {
  static const PickerConfig cfg{
      OBITDATA, "PRINT WHICH NAME?", 6, 22, 29, 4, 48, 14, 15, "Name", 25,
      "[ESC]Exit   [ENTER]Select", 20, 2,
      [] { return std::string(OBI.Name.view()); },
      [](std::string_view k) { OBI.Name = k; },
      [] { return std::string(OBI.Name.view().substr(0, 25)); }};
  runPicker(cfg);
}

}  // namespace talvorin
