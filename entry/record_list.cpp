#include "entry/record_list.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "base/text.hpp"
#include "base/type_ahead.hpp"
#include "entry/field_access.hpp"
#include "entry/look.hpp"
#include "screen/keys.hpp"

namespace talvorin::entry {
namespace {

constexpr int kListTop = 4;
constexpr int kListLeft = 2;
// Starting in column 2, the 78 columns reach column 79 and leave one blank column at either side
// of the 80.
constexpr int kListWidth = 78;
constexpr int kFindRow = 22;
constexpr Attr kHeadingAttr = 0x30;  // black on cyan

bool ok() { return LastErrorCode() == FileError::None; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Bytes from 0x80 up count as part of a word so that accented CP437 letters do not split it. The
// cast comes first because isalnum is undefined for a negative char.
bool wordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || u >= 0x80 || c == '\'';
}

}  // namespace

std::vector<std::string> searchWords(std::string_view cp437) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : cp437) {
    if (wordChar(c)) {
      word += lowerAscii(c);
      continue;
    }
    // A star right after a word asks for every word that starts with it.
    if (c == '*' && !word.empty()) word += '*';
    if (!word.empty()) words.push_back(word);
    word.clear();
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool hasAllWords(std::string_view text, const std::vector<std::string>& words) {
  for (const std::string& term : words) {
    const bool prefix = term.ends_with('*');
    const std::string_view w = prefix ? std::string_view(term).substr(0, term.size() - 1) : std::string_view(term);
    bool found = false;
    for (std::size_t at = 0; at + w.size() <= text.size() && !found; ++at) {
      if (at > 0 && wordChar(text[at - 1])) continue;
      const std::size_t end = at + w.size();
      found = startsWithAnyCase(text.substr(at), w) && (prefix || end == text.size() || !wordChar(text[end]));
    }
    if (!found) return false;
  }
  return true;
}

RecordList::RecordList(ListSpec desc) : spec_(std::move(desc)), window_(kScreenAttr) { build(); }
RecordList::~RecordList() = default;

void RecordList::build() {
  Window& w = window_;
  fullScreen(w, spec_.title, spec_.keys);
  w.paint(3, 1, 1, 80, kHeadingAttr);
  w.text(3, kListLeft, padded(spec_.heading, kListWidth), kHeadingAttr);
  w.paint(kListTop, kListLeft, kRows, kListWidth, kListAttr);
  startField_ = w.step(1, 1);
  listField_ = w.list(kListTop, kListLeft, kRows, kListWidth, kListAttr, kBarAttr);
  w.onIdle([this] { followChanges(); });
}

void RecordList::reread() {
  if (searchingIndexed()) {
    // The matches again from the same place.
    const int bar = bar_;
    indexedPage(currentBefore_);
    bar_ = bar;
  } else if (page_.empty()) {
    firstPage();
  } else {
    const int row = std::clamp(bar_, 1, static_cast<int>(page_.size()));
    const std::int32_t under = page_[static_cast<std::size_t>(row - 1)].recno;
    const Entry top = page_.front();
    pageFrom(&top, true, true);
    // The bar stays on its record, or on its row when the record is gone.
    bar_ = row;
    for (std::size_t i = 0; i < page_.size(); ++i) {
      if (page_[i].recno == under) bar_ = static_cast<int>(i) + 1;
    }
  }
}

void RecordList::followChanges() {
  const std::optional<std::uint64_t> now = spec_.file->ChangeCount();
  if (now && seen_ && *now == *seen_) return;
  seen_ = now;
  // The bar may have moved inside the page since the list last looked.
  bar_ = std::clamp(ListRow(listField_), 1, std::max(1, static_cast<int>(page_.size())));
  reread();
  draw();
}

// Describes the record now in the file's buffer, so it must follow a successful read directly. The
// key is kept with the row because positionAt() needs it to find the place again.
RecordList::Entry RecordList::entryOfBuffer() const {
  const RecordLayout& layout = spec_.file->layout();
  const std::string key = layout.hasKey() ? fieldText(layout, spec_.file->buffer(), layout.key().name) : std::string();
  return {spec_.file->RecordNumber(), key, padded(spec_.rowText(), kListWidth)};
}

// The record number goes along with the key to tell records of the same key apart. This overwrites
// the file's buffer.
void RecordList::positionAt(const Entry& e) {
  RecordFile& f = *spec_.file;
  const RecordLayout& layout = f.layout();
  f.ClearRecord();
  if (layout.hasKey()) setField(layout, f.buffer(), layout.key().name, 1, e.key);
  f.PositionByKey(e.recno);
}

// Steps until a record passes both the caller's filter and the search words. False means the end
// of the file or a read error, and `out` is then unchanged.
bool RecordList::readEntry(bool forward, Entry& out) {
  RecordFile& f = *spec_.file;
  for (;;) {
    if (forward) {
      f.NextRecord();
    } else {
      f.PreviousRecord();
    }
    if (!ok() || f.RecordNumber() == 0) return false;
    ++scanned_;
    if (spec_.listed && !spec_.listed()) continue;
    if (!searchWords_.empty() && !hasAllWords(spec_.words(), searchWords_)) continue;
    out = entryOfBuffer();
    return true;
  }
}

// The page that starts (forward) or ends (backward) at `start`, the record itself included
// or not; a page cut short by an end of the file is filled from the other side.
void RecordList::pageFrom(const Entry* start, bool inclusive, bool forward) {
  RecordFile& f = *spec_.file;
  std::vector<Entry> got;
  Entry e;
  if (start != nullptr) {
    positionAt(*start);
    if (!inclusive) {
      // Step over the start record; a record read in its place (the start was deleted) counts.
      if (forward) f.NextRecord(); else f.PreviousRecord();
      // The step read a different record, so the position is put back by one and the loop below
      // reads that record as its first.
      if (ok() && f.RecordNumber() != 0 && f.RecordNumber() != start->recno) {
        f.SkipRecords(forward ? -1 : 1);
      }
    }
  } else {
    f.ClearRecord(forward ? ClearMode::Lowest : ClearMode::Highest);
    f.PositionByKey();
  }
  while (static_cast<int>(got.size()) < kRows && readEntry(forward, e)) got.push_back(e);
  // Reading backward collects the rows last first; the screen needs them in file order.
  if (!forward) std::reverse(got.begin(), got.end());
  // With a start given, finding nothing leaves the old page standing, as for PgDn at the end of
  // the list. Only a read from the end of the file itself may empty the page.
  if (got.empty()) {
    if (start == nullptr) page_.clear();
    return;
  }
  // Remembered before rows are put above it, so that the bar can find it afterwards.
  const std::int32_t first = got.front().recno;
  if (static_cast<int>(got.size()) < kRows) {
    // Fill the page from the other side so that it stays full.
    const Entry edge = forward ? got.front() : got.back();
    // The first step from here reads the edge record itself, which is already in the page; the
    // loop then goes on beyond it.
    positionAt(edge);
    if (forward) f.PreviousRecord(); else f.NextRecord();
    std::vector<Entry> more;
    while (static_cast<int>(got.size() + more.size()) < kRows && readEntry(!forward, e)) more.push_back(e);
    // With a page of 5 rows and records 8 and 9 found, the loop reads 7, 6, 5; turned round and
    // put in front they make 5 to 9, with the bar on 8 in row 4.
    if (forward) {
      std::reverse(more.begin(), more.end());
      got.insert(got.begin(), more.begin(), more.end());
    } else {
      got.insert(got.end(), more.begin(), more.end());
    }
  }
  page_ = std::move(got);
  bar_ = 1;
  for (std::size_t i = 0; i < page_.size(); ++i) {
    if (page_[i].recno == (forward ? first : page_.back().recno)) bar_ = static_cast<int>(i) + 1;
  }
  if (!forward) bar_ = 1;
}

void RecordList::firstPage() {
  pageFrom(nullptr, true, true);
  bar_ = 1;
}

void RecordList::lastPage() {
  pageFrom(nullptr, true, false);
  bar_ = static_cast<int>(std::max<std::size_t>(page_.size(), 1));
}

// Moves the page by one record, stepping over its edge record in the same way as pageFrom().
void RecordList::scroll(bool forward) {
  if (page_.empty()) return;
  RecordFile& f = *spec_.file;
  const Entry edge = forward ? page_.back() : page_.front();
  positionAt(edge);
  if (forward) f.NextRecord(); else f.PreviousRecord();
  if (ok() && f.RecordNumber() != 0 && f.RecordNumber() != edge.recno) f.SkipRecords(forward ? -1 : 1);
  Entry e;
  if (!readEntry(forward, e)) return;
  if (forward) {
    page_.push_back(e);
    // A full page loses its top row, so the unchanged bar number now stands on the next record; a
    // page still growing needs the bar moved down instead.
    if (static_cast<int>(page_.size()) > kRows) page_.erase(page_.begin()); else ++bar_;
  } else {
    page_.insert(page_.begin(), e);
    if (static_cast<int>(page_.size()) > kRows) page_.pop_back();
  }
}

// Starts the page at the given record. If it can no longer be read, the page is read again from
// its old top row.
void RecordList::reopenAt(std::int32_t recno) {
  RecordFile& f = *spec_.file;
  f.GetByNumber(recno);
  if (!ok()) {
    if (page_.empty()) firstPage(); else pageFrom(&page_.front(), true, true);
    return;
  }
  const Entry e = entryOfBuffer();
  pageFrom(&e, true, true);
  for (std::size_t i = 0; i < page_.size(); ++i) {
    if (page_[i].recno == recno) bar_ = static_cast<int>(i) + 1;
  }
}

bool RecordList::jumpTo(std::string_view prefix) {
  RecordFile& f = *spec_.file;
  const RecordLayout& layout = f.layout();
  if (!layout.hasKey()) return false;
  searchWords_.clear();
  search_.clear();
  indexed_ = false;
  Entry at;
  const auto seek = [&](std::string_view key) -> std::optional<std::string> {
    f.ClearRecord();
    if (!setField(layout, f.buffer(), layout.key().name, 1, key).empty()) return std::nullopt;
    f.PositionByKey();
    if (!readEntry(true, at)) return std::nullopt;
    return at.key;
  };
  const std::optional<std::string> found = firstKeyStartingWith(prefix, seek);
  if (!found) {
    showMessage("Nothing starts with " + quoted(prefix), true);
    return false;
  }
  // The last seek is the one that found the key: `at` is its first record.
  clearMessage();
  pageFrom(&at, true, true);
  for (std::size_t i = 0; i < page_.size(); ++i) {
    if (page_[i].recno == at.recno) bar_ = static_cast<int>(i) + 1;
  }
  return true;
}

// Shows the matches with record numbers below `before`, newest first; 0 starts at the newest.
// False means that the index gave no answer, and searchFor() then steps through the file instead.
bool RecordList::indexedPage(std::int32_t before) {
  RecordFile& f = *spec_.file;
  const auto found = f.SearchWords(searchWords_, before, kRows);
  if (!found) return false;
  std::vector<Entry> got;
  for (const std::int32_t n : *found) {
    f.GetByNumber(n);
    if (ok()) got.push_back(entryOfBuffer());
  }
  if (got.empty() && !page_.empty() && before != 0) return true;  // past the oldest match: the page stays
  page_ = std::move(got);
  currentBefore_ = before;
  bar_ = 1;
  return true;
}

// If the page shows records 90 down to 71, it asks for matches before 71 and stores 91, the
// `before` value with which indexedPageUp() gets 90 down to 71 back.
bool RecordList::indexedOlder() {
  if (page_.empty()) return false;
  const std::int32_t shownFrom = page_.front().recno + 1;
  const std::int32_t last = page_.back().recno;
  indexedPage(last);
  if (page_.front().recno == shownFrom - 1) return false;  // no older match: the page stayed
  pageStarts_.push_back(shownFrom);
  return true;
}

void RecordList::indexedPageUp() {
  if (pageStarts_.empty()) return;
  const std::int32_t before = pageStarts_.back();
  pageStarts_.pop_back();
  indexedPage(before);
}

void RecordList::searchFor(std::string_view words) {
  search_ = std::string(trimRight(words));
  searchWords_ = searchWords(search_);
  typed_.clear();
  scanned_ = 0;
  pageStarts_.clear();
  // The first search of a file makes its word index, which takes a while on a large file.
  showMessage("Searching...");
  ShowNow();
  // Without an indexed search this stays false, and firstPage() finds the matches by testing each
  // record against searchWords_.
  indexed_ = spec_.indexedSearch && !searchWords_.empty() && indexedPage(0);
  clearMessage();
  if (!indexed_) firstPage();
  if (!searchWords_.empty() && page_.empty()) {
    showMessage("No record holds " + quoted(search_), true);
  }
}

std::vector<std::int32_t> RecordList::pageRecords() const {
  std::vector<std::int32_t> out;
  for (const Entry& e : page_) out.push_back(e.recno);
  return out;
}

void RecordList::showFind() {
  std::string line;
  if (!searchWords_.empty()) {
    line = "Search: " + search_ + (indexed_ ? ", newest first" : "") + "   ([ESC] shows all records again)";
  } else if (!typed_.empty()) {
    line = "Find: " + typed_;
  } else {
    line = "Type the first letters to find a record";
    if (std::find(spec_.actionKeys.begin(), spec_.actionKeys.end(), key::F7) != spec_.actionKeys.end()) {
      line += "    [F7] Recently deleted and changed";
    }
  }
  SetTextColors(kLabelAttr & 15, kLabelAttr >> 4);
  ShowText(kFindRow, 2, padded(line, 78));
  SetTextColors();
  if (spec_.info) {
    SetTextColors(kScreenAttr & 15, kScreenAttr >> 4);
    ShowText(2, 2, padded(spec_.info(), 78));
    SetTextColors();
  }
}

void RecordList::draw() {
  SetTextColors(kListAttr & 15, kListAttr >> 4);
  for (int i = 0; i < kRows; ++i) {
    if (i < static_cast<int>(page_.size())) {
      ShowText(kListTop + i, kListLeft, page_[static_cast<std::size_t>(i)].row);
    } else {
      ClearArea(kListTop + i, kListLeft, 1, kListWidth);
    }
  }
  SetTextColors();
  // The page may have become shorter. The inner max keeps the upper bound at 1 for an empty page,
  // as clamp needs bounds in order.
  bar_ = std::clamp(bar_, 1, std::max(1, static_cast<int>(page_.size())));
  SetListRow(listField_, bar_);
  showFind();
}

// Keeps the window open across several calls of run(), which opens its own only when held_ is
// false. It refers to the list and must not outlive it.
RecordList::Held::Held(RecordList& list) : list_(list) {
  OpenScreen(list_.window_);
  list_.held_ = true;
}

RecordList::Held::~Held() {
  list_.held_ = false;
  CloseScreen();
}

bool RecordList::moveBarWhileTyping(int k) {
  if ((k != key::Up && k != key::Down) || CurrentField() != listField_) return false;
  typed_.clear();
  bar_ = ListRow(listField_);
  if (k == key::Down && bar_ < static_cast<int>(page_.size())) {
    ++bar_;
  } else if (k == key::Up && bar_ > 1) {
    --bar_;
  } else {
    scroll(k == key::Down);
  }
  SelectField(listField_);
  return true;
}

void RecordList::leaveSearch() {
  const std::int32_t under = page_.empty() ? 0 : page_[static_cast<std::size_t>(bar_ - 1)].recno;
  searchWords_.clear();
  search_.clear();
  typed_.clear();
  indexed_ = false;
  if (under != 0) reopenAt(under); else firstPage();
  SelectField(listField_);
}

bool RecordList::typeAhead(int k) {
  if (key::isPrintable(k)) {
    typed_ += static_cast<char>(k);
    if (!jumpTo(typed_)) typed_.pop_back();
    return true;
  }
  if (key::isNotInCodePage(k)) {
    showMessage(sentenceName(key::codePointOf(k)) + " cannot be printed by the card fonts, so no record holds it", true);
    return true;
  }
  if (k == key::Backspace) {
    // The letters left stay typed even if no key starts with them any more.
    if (!typed_.empty()) typed_.pop_back();
    if (!typed_.empty()) jumpTo(typed_);
    return true;
  }
  return false;
}

bool RecordList::turnPage(int k) {
  switch (k) {
    case key::Down:
    case key::PgDn:
      if (searchingIndexed()) {
        indexedOlder();
      } else if (k == key::Down) {
        scroll(true);
      } else if (!page_.empty()) {
        const Entry last = page_.back();
        pageFrom(&last, false, true);
        if (!page_.empty() && page_.back().recno == last.recno) bar_ = static_cast<int>(page_.size());
      }
      return true;
    case key::Up:
    case key::PgUp:
      if (searchingIndexed()) {
        indexedPageUp();
      } else if (k == key::Up) {
        scroll(false);
      } else if (!page_.empty()) {
        const Entry first = page_.front();
        pageFrom(&first, false, false);
      }
      return true;
    case key::CtrlPgUp:
      if (searchingIndexed()) {
        pageStarts_.clear();
        indexedPage(0);
      } else {
        firstPage();
      }
      return true;
    case key::CtrlPgDn:
      if (searchingIndexed()) {
        while (indexedOlder()) {
        }
      } else {
        lastPage();
      }
      return true;
    default:
      return false;
  }
}

ListChoice RecordList::run(std::int32_t onRecord) {
  std::optional<ScopedScreen> shown;
  if (!held_) shown.emplace(window_);
  HideCursor();
  // Noted before the page is read, so that a write that comes while it is read shows too.
  seen_ = spec_.file->ChangeCount();
  if (onRecord != 0) {
    reopenAt(onRecord);
  } else {
    // Read the page again: another program may have changed it meanwhile.
    reread();
  }
  AlertKey(key::CtrlEsc);
  SelectField(listField_);
  for (;;) {
    draw();
    // While letters are typed, Up and Down come here first so that moving the bar clears them.
    if (typed_.empty()) {
      ClearAlerts();
      AlertKey(key::CtrlEsc);
    } else {
      AlertKey(key::Up);
      AlertKey(key::Down);
    }
    const Accepted how = AcceptField();
    const int k = KeyCode();
    if (how == Accepted::Alert && moveBarWhileTyping(k)) continue;
    if (how == Accepted::Alert) return {ListChoice::Leave, k, 0};
    if (CurrentField() == startField_) {
      // Esc first leaves the search (or the type-ahead).
      if (searchWords_.empty() && typed_.empty()) return {ListChoice::Leave, k, 0};
      leaveSearch();
      continue;
    }
    bar_ = std::clamp(ListRow(listField_), 1, std::max(1, static_cast<int>(page_.size())));
    const std::int32_t under = page_.empty() ? 0 : page_[static_cast<std::size_t>(bar_ - 1)].recno;
    SelectField(listField_);
    if (typeAhead(k)) continue;
    typed_.clear();
    if (turnPage(k)) continue;
    switch (k) {
      case key::Enter:
        if (under == 0) { PlayTone(); break; }
        return {ListChoice::Edit, k, under};
      case key::Ins:
        return {ListChoice::New, k, under};
      case key::Del:
        if (under == 0) { PlayTone(); break; }
        return {ListChoice::Delete, k, under};
      default:
        if (std::find(spec_.actionKeys.begin(), spec_.actionKeys.end(), k) != spec_.actionKeys.end()) {
          return {ListChoice::Action, k, under};
        }
        break;
    }
  }
}

}  // namespace talvorin::entry
