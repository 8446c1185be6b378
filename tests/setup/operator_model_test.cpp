// Seeded random operators on the set-up screen, against a small model of what its summary
// shows. An operator picks by arrows, pages and type-ahead, types the pages, starts runs,
// reprints with F5 (Y and N), backs up with Esc to any step and sets a temporary alignment,
// while another program renames, adds and deletes records between the steps. Every job sent
// must hold exactly the person, verse, form and copies the model says the summary showed at
// Start, judged from the job's bytes (the name moved by the alignment the summary's form and
// the alignment window give it); nothing may be sent when a chosen record is gone, nor a line
// the screen did not warn of; a reprint sends the last run again with the copies its question
// named. Another program's changes also come while a list or the menu waits: the list must then
// show the file as it is, and the warning the records as they are. A failure names its seed and
// the keys pressed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <type_traits>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "operator_fixture.hpp"
#include "jobs/run_fit.hpp"
#include "printrun/preview_print.hpp"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

// Where a set-up screen operator is, read from the display.
enum class Place { FormList, VerseList, NameList, Pages, Menu, Reprint, Alignment, Sending, Unknown };

// The display as the program holds it, read without copying it: `length` cells from (row,
// col) as UTF-8, and one cell's colour.
std::string shown(int row, int col, int length) {
  const CellGrid& cells = DisplayCells();
  std::string out;
  for (int c = col; c < col + length && c <= kScreenCols; ++c) {
    cp437::appendUtf8(out, cp437::glyph(cells[static_cast<std::size_t>((row - 1) * kScreenCols + c - 1)].ch));
  }
  return out;
}
Attr colourAt(int row, int col) { return DisplayCells()[static_cast<std::size_t>((row - 1) * kScreenCols + col - 1)].attr; }

Place placeOf(const HeadlessBackend& s) {
  if (shown(1, 1, 31) == "Preparing To Load Laser Printer") return Place::Sending;
  if (shown(5, 33, 17) == "PRINT RUN REPRINT") return Place::Reprint;
  if (shown(4, 47, 17) == "PRINTER ALIGNMENT") return Place::Alignment;
  if (shown(4, 41, 20) == "PRINT ON WHICH FORM?") return Place::FormList;
  if (shown(5, 50, 16) == "USE WHICH VERSE?") return Place::VerseList;
  if (shown(4, 53, 17) == "PRINT WHICH NAME?") return Place::NameList;
  if (shown(1, 2, 16) == "PRINT RUN SET-UP") return s.cursorVisible() ? Place::Pages : Place::Menu;
  return Place::Unknown;
}

// A list's rows on the screen: first row, left column, rows, and how much of a row is the key.
struct ListPlace {
  int top, left, rows, keyWidth;
};
ListPlace listOf(Place p) {
  switch (p) {
    case Place::FormList: return {7, 27, 5, 46};
    case Place::VerseList: return {8, 40, 5, 8};
    default: return {7, 49, 14, 25};
  }
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The form's job as a shape: the orientation of its placed texts, how many a block places, and
// where the name's first placement stands (it moves with the form's alignment).
struct Shape {
  char orientation = '?';
  std::size_t perBlock = 0;
  std::string nameAt;
  friend bool operator==(const Shape&, const Shape&) = default;
};

Shape shapeOf(std::string_view page, std::string_view name) {
  Shape s;
  std::size_t blocks = 0, placed = 0;
  // A block starts with its set-up slot, an orientation and then the raster resolution; a
  // picture's raster also ends by setting that resolution again, and starts no block.
  for (std::size_t at = page.find("\x1b*t300R"); at != std::string_view::npos; at = page.find("\x1b*t300R", at + 1)) {
    if (at >= 5 && page.compare(at - 5, 3, "\x1b&l") == 0 && page[at - 1] == 'O') ++blocks;
  }
  for (std::size_t at = page.find("\x1b*p"); at != std::string_view::npos; at = page.find("\x1b*p", at + 1)) {
    std::size_t i = at + 3;
    while (i < page.size() && ((page[i] >= '0' && page[i] <= '9') || page[i] == 'x' || page[i] == '-')) ++i;
    if (i >= page.size() || page[i] != 'Y') continue;  // a rule's position, not a placed text
    // A picture's position, or the cursor set home before the pictures: no placed text.
    if (page.compare(i + 1, 3, "\x1b*t") == 0 || page.compare(i + 1, 3, "\x1b*p") == 0) continue;
    ++placed;
    const std::size_t orient = page.rfind("\x1b&l", at);
    if (s.orientation == '?' && orient != std::string_view::npos && orient + 4 < page.size()) s.orientation = page[orient + 3];
    const std::size_t end = page.find('\x1b', i + 1);
    if (s.nameAt.empty() && page.substr(i + 1, end - i - 1) == name) s.nameAt = std::string(page.substr(at + 3, i - at - 3));
  }
  s.perBlock = blocks == 0 ? 0 : placed / blocks;
  return s;
}

// What the summary shows, as the model has it: the names picked (in UTF-8, as shown).
struct Summary {
  std::string form, verse, person, pages = "1";
  bool alignment = false;  // a temporary alignment is in effect
  std::string downShift;   // the down shift typed in the alignment window, in lines
};

// The y of a placement "x...Y" as the shape holds it ("1234x567"); -1 when there is none.
long placedY(const std::string& at) {
  const std::size_t x = at.find('x');
  return x == std::string::npos ? -1 : std::stol(at.substr(x + 1));
}

// The copies a printer prints for the files sent: each copies command holds for the sheets
// after it, and one asking for 0 is not acted on.
int copiesPrinted(const SentJob& job) {
  int inEffect = -1;
  bool zero = false;
  for (const std::string* part : {&job.copies, &job.page, &job.verse}) {
    for (const std::string& c : copiesAskedIn(*part)) {
      if (std::stoi(c) == 0) zero = true;
      else inEffect = std::stoi(c);
    }
  }
  return inEffect > 0 ? inEffect : zero ? 0 : 1;
}

// The fit warning of the chosen run worked out now from the files, as the screen works it out:
// the program's files, positions and buffers stay as they are.
std::string fitWarningNow(const std::string& personUtf8) {
  const KeepFileState persons(OBITDATA), verses(VERSES), fonts(FONTS);
  VERSES.ClearRecord();
  MCD.Code = GLO.VerseCode;
  VERSES.GetByKey();
  if (LastErrorCode() != FileError::None) VERSES.ClearRecord();
  OBITDATA.ClearRecord();
  OBI.Name = cp437::fromUtf8Lossy(personUtf8);
  const std::string held(GLO.VerseFont.view());
  char font[8];
  std::snprintf(font, sizeof font, "%2d", static_cast<int>(MCD.Font));
  GLO.VerseFont = font;
  std::string w = preview::runFitWarning();
  GLO.VerseFont = held;
  return w;
}

// What a batch of sequences did, so that a driver that stopped reaching a run is noticed.
struct Tally {
  int sent = 0, refused = 0, reprinted = 0, changes = 0, followed = 0, fitRefused = 0;
};

// Thousands of print runs write and sync their job files: on a memory file system, where the
// machine has one, they cost the processor only.
struct TemporaryFilesInMemory {
  TemporaryFilesInMemory() {
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  }
};

class OperatorModel : public ::testing::Test {
  TemporaryFilesInMemory memory_;  // before the installation is made

 protected:
  void SetUp() override {
    data_ = install.demo.data();
    pristine_ = install.demo.root() / "pristine";
    closeFiles();
    fs::copy(data_, pristine_, fs::copy_options::recursive);
    // Each form's shape, from the data tool's run of the first person and verse.
    for (const std::string& form : formKeys()) {
      preview::PrintChoice c;
      c.form = form;
      c.verse = verseKeys().front();
      c.name = nameKeys().front();
      c.send = false;
      preview::scriptedPrint(install.demo.dir(), c);
      shapes_[cp437::toUtf8(form)] = shapeOf(TempInstall::read(data_ / "PCLPRINT.TXT"), c.name);
    }
  }

  void closeFiles() {
    for (int i = 0; i < kDataFileCount; ++i) allDataFiles()[i]->CloseFile();
  }

  // The installation's data as the demo made it, and the program as at start.
  void startOver() {
    resetProgramState();
    fs::remove_all(data_);
    fs::copy(pristine_, data_, fs::copy_options::recursive);
    install.restart();
    files_.forms.clear();
    files_.verses.clear();
    files_.names.clear();
    for (const std::string& k : formKeys()) files_.forms.insert(cp437::toUtf8(k));
    for (const std::string& k : verseKeys()) files_.verses.insert(cp437::toUtf8(k));
    for (const std::string& k : nameKeys()) files_.names.insert(cp437::toUtf8(k));
  }

  // One operator's session; "" when every invariant held, else what failed.
  std::string runSequence(std::uint32_t seed);
  Tally tally_;

  OperatorInstall install;
  fs::path data_, pristine_;
  std::map<std::string, Shape> shapes_;
  struct Files {
    std::set<std::string> forms, verses, names;  // keys in the files now (UTF-8)
  } files_;
};

// The driver: at every wait for a key it reads where the operator is, checks what was sent
// since the last wait against the model, and chooses the next keys.
class Driver {
 public:
  Driver(std::uint32_t seed, HeadlessBackend& screen, SpoolingBackend& spool, const std::map<std::string, Shape>& shapes,
         std::set<std::string>& forms, std::set<std::string>& verses, std::set<std::string>& names, Tally& tally)
      : rng_(seed), screen_(screen), spool_(spool), shapes_(shapes), forms_(forms), verses_(verses), names_(names),
        tally_(tally) {}

  void atWait() {
    if (screen_.keysLeft() > 0) return;
    const Place p = placeOf(screen_);
    if (std::getenv("MODEL_TRACE")) std::fprintf(stderr, "wait place=%d keys=%s\n", static_cast<int>(p), keys_.str().c_str());
    if (failure_.empty()) checkSent();
    if (f5Pending_) {
      f5Pending_ = false;
      if (p != Place::Reprint && expectReprintWindow_) fail("F5 did not open the reprint window though the chosen records are there");
      if (p == Place::Reprint && !expectReprintWindow_) fail("the reprint window opened though a chosen record is gone");
    }
    // The job is being sent: the operator waits for it.
    if (p == Place::Sending) return;
    if (!failure_.empty()) return leave(p);
    // After another program's change the operator waits a while (the idle task runs meanwhile),
    // then what the screen shows must be the files as they are.
    if (idleLeft_ > 0) {
      --idleLeft_;
      return;
    }
    if (judgeAfterWait_) {
      judgeAfterWait_ = false;
      judgeShown(p);
      if (!failure_.empty()) return leave(p);
    }
    if (++waits_ > kMaxWaits) return leave(p);
    if (actions_ >= length_) return leave(p);
    switch (p) {
      case Place::FormList:
      case Place::VerseList:
      case Place::NameList: return inList(p);
      case Place::Pages: return inPages();
      case Place::Menu: return inMenu();
      case Place::Reprint: return inReprint();
      case Place::Alignment: return inAlignment();
      case Place::Sending: return;
      case Place::Unknown: fail("the operator is on a screen the model does not know"); return press(key::CtrlEsc);
    }
  }

  // After the screen was left: the last check, then what failed.
  std::string finish() {
    checkSent();
    if (!failure_.empty()) return failure_ + "\nkeys: " + keys_.str();
    return {};
  }

 private:
  static constexpr int kMaxWaits = 200;

  void press(int k) {
    screen_.press(k);
    keys_ << keyName(k) << ' ';
  }
  void type(const std::string& s) {
    for (char c : s) press(static_cast<unsigned char>(c));
  }
  static std::string keyName(int k) {
    switch (k) {
      case key::Enter: return "Enter";
      case key::Escape: return "Esc";
      case key::Up: return "Up";
      case key::Down: return "Down";
      case key::PgUp: return "PgUp";
      case key::PgDn: return "PgDn";
      case key::CtrlPgUp: return "^PgUp";
      case key::CtrlPgDn: return "^PgDn";
      case key::CtrlEsc: return "^Esc";
      case key::F5: return "F5";
      case key::Backspace: return "Bksp";
      default: return k >= 32 && k < 127 ? std::string(1, static_cast<char>(k)) : "#" + std::to_string(k);
    }
  }
  int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  void fail(const std::string& what) {
    if (failure_.empty()) failure_ = what + "\nscreen:\n" + screen_.dump(true);
  }
  void leave(Place p) {
    // Esc from any step walks back to the form list, and Esc there leaves.
    if (p == Place::Pages || p == Place::Menu) return press(key::CtrlEsc);
    press(key::Escape);
  }

  // The bar's row in a list (1-based), from the bar's colour; 0 when none shows.
  int barRow(const ListPlace& l) const {
    for (int r = 0; r < l.rows; ++r) {
      if (colourAt(l.top + r, l.left) == 0x70) return r + 1;
    }
    return 0;
  }
  std::string rowKey(const ListPlace& l, int row) const {
    return trimmed(shown(l.top + row - 1, l.left, l.keyWidth));
  }

  void inList(Place p) {
    const ListPlace l = listOf(p);
    const int bar = barRow(l);
    int filled = 0;
    while (filled < l.rows && !rowKey(l, filled + 1).empty()) ++filled;
    const int r = roll(20);
    if (filled == 0 || r < 2) {
      ++actions_;
      return press(key::Escape);
    }
    if (r < 3 && otherProgram(true)) {
      // The list left waiting must follow the change within a second.
      idleLeft_ = 5;
      judgeAfterWait_ = true;
      return;
    }
    if (r < 4) {
      static constexpr int kPaging[] = {key::PgUp, key::PgDn, key::CtrlPgUp, key::CtrlPgDn};
      return press(kPaging[roll(4)]);
    }
    if (r < 7) {
      // Type-ahead: the first letters of a key shown; the bar goes to the first key they start.
      const std::string k = rowKey(l, 1 + roll(filled));
      if (static_cast<unsigned char>(k[0]) < 0x80) return type(k.substr(0, 1 + static_cast<std::size_t>(roll(3))));
    }
    // A pick by arrows: the bar to a row of the page, then Enter.
    const int target = 1 + roll(filled);
    for (int i = bar; i < target; ++i) press(key::Down);
    for (int i = bar; i > target && bar > 0; --i) press(key::Up);
    const std::string picked = rowKey(l, target);
    press(key::Enter);
    ++actions_;
    // A row whose record went (kept as seen under the bar) picks nothing: the list opens again.
    if (!keyShownIsInFile(p, picked)) return;
    if (p == Place::FormList) {
      summary_.form = picked;
      summary_.verse.clear();  // "NONE" until the verse step
      summary_.alignment = false;
    } else if (p == Place::VerseList) {
      summary_.verse = picked;
      summary_.alignment = false;
    } else {
      // The list shows the first 25 characters of a name.
      summary_.person = picked;
      for (const std::string& n : names_) {
        if (n.starts_with(picked) && (n == picked || n.size() > 25)) summary_.person = n;
      }
    }
  }

  void inPages() {
    ++actions_;
    const int r = roll(10);
    if (r < 1) return press(key::Escape);
    if (r < 2) return atMenuOrPages(true);
    static const char* kPages[] = {"1", "2", "7", "12"};
    if (r < 5) {
      const std::string q = kPages[roll(4)];
      type(q);
      pagesTyped_ = q;
    } else {
      pagesTyped_ = summary_.pages;
    }
    press(key::Enter);
    summary_.pages = pagesTyped_;
    summary_.alignment = false;
    otherProgram();
  }

  void inMenu() {
    ++actions_;
    const int r = roll(12);
    if (r < 1) return press(key::Escape);
    if (r < 3) return atMenuOrPages(false);
    if (r < 4 && roll(2) == 0 && names_.count(summary_.person)) {
      // Another program makes a line of the chosen person long, or short again, while the menu
      // waits: the warning must follow before the operator acts.
      setLine3(roll(2) == 0);
      idleLeft_ = 3;
      judgeAfterWait_ = true;
      return;
    }
    if (r < 5) {
      if (roll(3) == 0 && names_.count(summary_.person)) {
        // Made just before Start: Start judges the records as they are then.
        setLine3(roll(2) == 0);
        return choose(1);
      }
      otherProgram();
      // Stays on the menu: Esc to the Pages field and on again would complete it.
      return choose(1);
    }
    if (r < 6) return choose(2);
    choose(1);
  }

  // F5 from the Pages field or the menu.
  void atMenuOrPages(bool) {
    expectReprintWindow_ = chosenThere();
    f5Pending_ = true;
    press(key::F5);
  }

  // Chooses menu item n: the highlight moved there, then Enter.
  void choose(int n) {
    int cur = 0;
    for (int r = 20; r <= 22; ++r) {
      if (colourAt(r, 56) == 0x70) cur = r - 19;
    }
    for (int i = cur; i < n; ++i) press(key::Down);
    for (int i = cur; i > n && cur > 0; --i) press(key::Up);
    press(key::Enter);
    if (n == 1) {
      startPending_ = true;
      warningAtStart_ = shownWarning();
    }
  }

  // The fit warning on row 12, "" for none or the fixed text of a long verse on prayer cards.
  static std::string shownWarning() {
    std::string w = trimmed(shown(12, 40, 40));
    return w == "Verse May Not Fit On A Prayer Card" ? std::string() : w;
  }

  // Line 3 of every record of the chosen person, set by another program: 60 W in 12 pt run past
  // any card, a date fits.
  void setLine3(bool tooLong) {
    ++tally_.changes;
    keys_ << "[other program: line 3 of " << summary_.person << (tooLong ? " too long" : " short") << "] ";
    OtherProgram<ObiRecord> other(kObiLayout);
    const std::string key = cp437::fromUtf8Lossy(summary_.person);
    if (!other.read(key, [](ObiRecord& r) -> auto& { return r.Name; })) return fail("another program could not read " + summary_.person);
    other.buffer.Line3 = tooLong ? std::string(60, 'W') : std::string("Born May 1, 1952");
    other.buffer.Line3Font = 4;
    other.rewrite();
  }

  // Whether a key as a list row shows it (names cut at 25) is a key of the file now.
  bool keyShownIsInFile(Place p, const std::string& shownKey) const {
    const std::set<std::string>& keys = p == Place::FormList ? forms_ : p == Place::VerseList ? verses_ : names_;
    if (keys.count(shownKey)) return true;
    if (p != Place::NameList) return false;
    for (const std::string& k : keys) {
      if (k.size() > 25 && k.starts_with(shownKey)) return true;
    }
    return false;
  }

  // After a wait: a list shows records of the file only (but the row under the bar, which stays
  // as seen when its record went), in key order with none of the file's left out between them;
  // the menu's warning is the one the records give now.
  void judgeShown(Place p) {
    if (p == Place::Menu) {
      const std::string want = fitWarningNow(summary_.person);
      if (shownWarning() != want) fail("the fit warning shows \"" + shownWarning() + "\" after a wait, the records give \"" + want + "\"");
      ++tally_.followed;
      return;
    }
    if (p != Place::FormList && p != Place::VerseList && p != Place::NameList) return;
    const ListPlace l = listOf(p);
    const int bar = barRow(l);
    const std::set<std::string>& keys = p == Place::FormList ? forms_ : p == Place::VerseList ? verses_ : names_;
    std::vector<std::string> rows;
    for (int r = 1; r <= l.rows; ++r) {
      const std::string k = rowKey(l, r);
      if (k.empty()) break;
      if (r == bar && !keyShownIsInFile(p, k)) continue;
      if (!keyShownIsInFile(p, k)) return fail("the list still shows " + k + " after a wait, which the file no longer has");
      rows.push_back(k);
    }
    // Names cut at 25 characters cannot be placed exactly: only whole keys are held to the order.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
      if (!keys.count(rows[i]) || !keys.count(rows[i + 1])) continue;
      auto it = keys.upper_bound(rows[i]);
      if (it != keys.end() && *it != rows[i + 1] && *it < rows[i + 1]) {
        return fail("the list leaves out " + *it + " between " + rows[i] + " and " + rows[i + 1] + " after a wait");
      }
    }
    ++tally_.followed;
  }

  void inReprint() {
    const bool yes = roll(2) == 0;
    if (yes && !lastSent_.page.empty()) {
      reprintPending_ = true;
      // The run line below the window: "Last Run: form, person, Verse code, 2 copies, ...".
      const std::string line = trimmed(shown(15, 1, 80));
      const std::size_t cop = line.find(" cop");
      std::size_t at = cop;
      while (at != std::string::npos && at > 0 && line[at - 1] >= '0' && line[at - 1] <= '9') --at;
      reprintNamedCopies_ = line.find("Copies 0") != std::string::npos ? 0
                            : cop != std::string::npos && at < cop ? std::stoi(line.substr(at, cop - at))
                                                                   : -1;
    }
    press(yes ? 'Y' : 'N');
  }

  void inAlignment() {
    // A new down shift for the following runs.
    static const char* kShifts[] = {"1", "-2", "0.5"};
    press(key::Enter);
    summary_.downShift = kShifts[roll(3)];
    type(summary_.downShift);
    press(key::Enter);
    press(key::Enter);
    summary_.alignment = true;
  }

  bool chosenThere() const {
    return forms_.count(summary_.form) && verses_.count(summary_.verse) && names_.count(summary_.person);
  }

  // Another program renames, adds or deletes a record now and then, between two steps (or,
  // with `now`, at once); true when it did.
  bool otherProgram(bool now = false) {
    if (!now && roll(3) != 0) return false;
    const int which = roll(3), what = roll(3);
    std::set<std::string>& keys = which == 0 ? names_ : which == 1 ? verses_ : forms_;
    if (keys.empty()) return false;
    auto it = keys.begin();
    std::advance(it, roll(static_cast<int>(keys.size())));
    // The chosen record half of the time, so that a gone one is met often.
    std::string key = *it;
    const std::string& chosen = which == 0 ? summary_.person : which == 1 ? summary_.verse : summary_.form;
    if (roll(2) == 0 && keys.count(chosen)) key = chosen;
    const std::string cp = cp437::fromUtf8Lossy(key);
    // The new key in the files' code page (the key sets hold UTF-8).
    const std::string renamed = which == 1 ? std::string("ZZ") + std::to_string(++made_) : cp + " " + std::to_string(++made_);
    ++tally_.changes;
    keys_ << "[other program: " << (what == 0 ? "rename " : what == 1 ? "add " : "delete ") << key << "] ";
    if (which == 0) change<ObiRecord>(kObiLayout, [](ObiRecord& r) -> auto& { return r.Name; }, cp, renamed, what, keys);
    if (which == 1) change<McdRecord>(kMcdLayout, [](McdRecord& r) -> auto& { return r.Code; }, cp, renamed, what, keys);
    if (which == 2) change<ForRecord>(kForLayout, [](ForRecord& r) -> auto& { return r.Name; }, cp, renamed, what, keys);
    return true;
  }

  template <class Buffer, class KeyOf>
  void change(const RecordLayout& layout, KeyOf keyOf, const std::string& key, const std::string& renamed, int what,
              std::set<std::string>& keys) {
    OtherProgram<Buffer> other(layout);
    if (!other.read(key, keyOf)) return fail("another program could not read " + key);
    const std::string utf8 = cp437::toUtf8(key);
    if (what == 0) {
      keyOf(other.buffer) = renamed;
      other.rewrite();
      // The key is gone only when no other record has it (a name may have several).
      if (!other.read(key, keyOf)) keys.erase(utf8);
      keys.insert(cp437::toUtf8(renamed));
    } else if (what == 1) {
      keyOf(other.buffer) = renamed;
      if constexpr (std::is_same_v<Buffer, McdRecord>) {
        for (std::size_t k = 1; k <= 17; ++k) {
          if (!other.buffer.Line[k].blank()) other.buffer.Line[k] = "Added verse " + renamed + " line " + std::to_string(k);
        }
      }
      other.add();
      keys.insert(cp437::toUtf8(renamed));
    } else {
      other.remove();
      if (!other.read(key, keyOf)) keys.erase(utf8);
    }
  }

  // What was sent since the last wait, against what the model expected.
  void checkSent() {
    const std::vector<SentJob>& sent = spool_.sent;
    const std::size_t fresh = sent.size() - seen_;
    if (startPending_) {
      startPending_ = false;
      if (chosenThere()) {
        // Start judges the fit of the records as they are: a warning the screen did not show
        // refuses the run (the new warning is shown for the next Start).
        const std::string now = fitWarningNow(summary_.person);
        const bool fitRefusal = !now.empty() && now != warningAtStart_;
        if (fitRefusal) {
          if (fresh != 0) return fail("Start printed \"" + now + "\" while the screen warned \"" + warningAtStart_ + "\"");
          if (shownWarning() != now) return fail("a refused Start does not show the warning \"" + now + "\"");
          ++tally_.fitRefused;
          seen_ = sent.size();
          return;
        }
        if (fresh != 1) return fail("Start sent " + std::to_string(fresh) + " jobs for records that are all there");
        checkJob(sent.back());
        checkVerse(sent.back());
        lastSent_ = sent.back();
        ++tally_.sent;
      } else if (fresh != 0) {
        return fail("Start sent a job though a chosen record is gone (form \"" + summary_.form + "\"" +
                    (forms_.count(summary_.form) ? "" : " gone") + ", verse \"" + summary_.verse + "\"" +
                    (verses_.count(summary_.verse) ? "" : " gone") + ", person \"" + summary_.person + "\"" +
                    (names_.count(summary_.person) ? "" : " gone") + ")");
      } else {
        ++tally_.refused;
      }
    } else if (reprintPending_) {
      reprintPending_ = false;
      if (fresh != 1) return fail("a reprint sent " + std::to_string(fresh) + " jobs");
      if (sent.back().page != lastSent_.page || sent.back().verse != lastSent_.verse) {
        return fail("a reprint sent another job than the last run");
      }
      const int printed = copiesPrinted(sent.back());
      if (printed != reprintNamedCopies_) {
        return fail("a reprint prints " + std::to_string(printed) + " copies, its question named " +
                    std::to_string(reprintNamedCopies_));
      }
      ++tally_.reprinted;
    } else if (fresh != 0) {
      return fail("a job was sent without Start or a reprint");
    }
    seen_ = sent.size();
  }

  void checkJob(const SentJob& job) {
    std::set<std::string> allNames, person{cp437::fromUtf8Lossy(summary_.person)};
    for (const std::string& n : names_) allNames.insert(cp437::fromUtf8Lossy(n));
    allNames.insert(person.begin(), person.end());
    if (personsIn(job.page, allNames) != person) fail("the page job prints another person than " + summary_.person);
    const std::vector<std::string> copies = copiesAskedIn(job.copies);
    if (copies.empty() || copies.front() != summary_.pages) fail("the copies file does not ask for " + summary_.pages);
    for (const std::string& c : copiesAskedIn(job.page)) {
      if (c != summary_.pages) fail("the page job asks for " + c + " copies, not " + summary_.pages);
    }
    const auto shape = shapes_.find(summary_.form);
    if (shape == shapes_.end()) return;  // a form another program added: no shape known
    const Shape got = shapeOf(job.page, cp437::fromUtf8Lossy(summary_.person));
    const Shape& want = shape->second;
    if (got.orientation != want.orientation || got.perBlock != want.perBlock) {
      fail("the page job is not laid out for the form " + summary_.form);
    }
    if (!summary_.alignment && got.nameAt.empty()) fail("the page job places no name");
    if (summary_.alignment && !want.nameAt.empty()) {
      // The window's down shift replaces the form's own for the run: the name moves by the
      // difference, 50 dots a line, and stops at the top of the page.
      const double moved = (std::stod(summary_.downShift) - formDownShift(summary_.form)) * 50.0;
      const long expected = std::max(0L, placedY(want.nameAt) + std::lround(moved));
      if (got.nameAt.empty()) return fail("the page job places no name with the alignment");
      if (placedY(got.nameAt) != expected) {
        fail("with down shift " + summary_.downShift + " the name stands at y " + std::to_string(placedY(got.nameAt)) +
             ", not " + std::to_string(expected));
      }
    }
  }

  // The form's own down shift, in lines, as the file holds it.
  static double formDownShift(const std::string& formUtf8) {
    OtherProgram<ForRecord> other(kForLayout);
    if (!other.read(cp437::fromUtf8Lossy(formUtf8), [](ForRecord& r) -> auto& { return r.Name; })) return 0;
    return static_cast<double>(other.buffer.DownShift.hundredths()) / 100.0;
  }

  // The verse job places the lines of the chosen verse and of no other.
  void checkVerse(const SentJob& job) {
    McdRecord buffer{};
    RecordFile file(kMcdLayout, &buffer);
    file.OpenShared();
    std::map<std::string, std::vector<std::string>> lines;
    file.ClearRecord(ClearMode::Lowest);
    file.PositionByKey();
    for (;;) {
      file.NextRecord();
      if (LastErrorCode() != FileError::None) break;
      std::vector<std::string>& of = lines[cp437::toUtf8(buffer.Code.trimmed())];
      for (std::size_t k = 1; k <= 17; ++k) of.emplace_back(buffer.Line[k].trimmed());
    }
    file.CloseFile();
    const std::set<std::string> found = versesIn(job.verse, lines);
    if (found != std::set<std::string>{summary_.verse}) {
      std::string names;
      for (const std::string& v : found) names += " " + v;
      fail("the verse job prints" + (names.empty() ? std::string(" no verse") : names) + ", not " + summary_.verse);
    }
  }

  std::mt19937 rng_;
  HeadlessBackend& screen_;
  SpoolingBackend& spool_;
  const std::map<std::string, Shape>& shapes_;
  std::set<std::string>& forms_;
  std::set<std::string>& verses_;
  std::set<std::string>& names_;
  Tally& tally_;
  Summary summary_;
  std::string pagesTyped_ = "1";
  std::ostringstream keys_;
  std::string failure_;
  SentJob lastSent_;
  std::size_t seen_ = 0;
  int waits_ = 0;
  int actions_ = 0;
  int length_ = 3 + roll(10);
  int made_ = 0;
  bool startPending_ = false, reprintPending_ = false, f5Pending_ = false, expectReprintWindow_ = false;
  int idleLeft_ = 0;             // waits left before the operator acts again
  bool judgeAfterWait_ = false;  // then the screen is judged against the files
  std::string warningAtStart_;   // the fit warning shown when Start was chosen
  int reprintNamedCopies_ = -1;  // the copies the reprint question named
};

std::string OperatorModel::runSequence(std::uint32_t seed) {
  startOver();
  Driver driver(seed, install.screen(), *install.backend, shapes_, files_.forms, files_.verses, files_.names, tally_);
  install.screen().setWaitHook([&] { driver.atWait(); });
  try {
    PRINT_MENU();
  } catch (const ScriptExhausted& e) {
    return std::string("the screen waited for a key the operator did not press: ") + e.what() + driver.finish();
  }
  return driver.finish();
}

// The sequences in batches, one installation each, so that the suite can run them side by
// side. MODEL_SEED=n runs sequence n alone (MODEL_TRACE=1 shows each wait).
class OperatorBatch : public OperatorModel, public ::testing::WithParamInterface<std::uint32_t> {};

constexpr std::uint32_t kBatches = 8;
constexpr std::uint32_t kPerBatch = 200;

TEST_P(OperatorBatch, EveryJobSentHoldsWhatTheSummaryShowed) {
  const char* only = std::getenv("MODEL_SEED");
  if (only && GetParam() != 0) GTEST_SKIP() << "MODEL_SEED runs in the first batch";
  const std::uint32_t first = only ? static_cast<std::uint32_t>(std::atoi(only)) : GetParam() * kPerBatch + 1;
  const std::uint32_t last = only ? first : first + kPerBatch - 1;
  std::vector<std::string> failures;
  for (std::uint32_t seed = first; seed <= last && failures.size() < 3; ++seed) {
    const std::string failed = runSequence(seed);
    if (!failed.empty()) failures.push_back("seed " + std::to_string(seed) + ": " + failed);
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  if (!only && failures.empty()) {
    // The operators reach every outcome many times over.
    EXPECT_GT(tally_.sent, static_cast<int>(kPerBatch) / 4);
    EXPECT_GT(tally_.refused, 5);
    EXPECT_GT(tally_.reprinted, 5);
    EXPECT_GT(tally_.changes, static_cast<int>(kPerBatch) / 4);
    EXPECT_GT(tally_.followed, 5);
  }
  if (std::getenv("MODEL_TRACE")) {
    std::fprintf(stderr, "sent %d refused %d reprinted %d changes %d followed %d fit refusals %d\n", tally_.sent,
                 tally_.refused, tally_.reprinted, tally_.changes, tally_.followed, tally_.fitRefused);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, OperatorBatch, ::testing::Range<std::uint32_t>(0, kBatches));

}  // namespace
}  // namespace talvorin::testing
