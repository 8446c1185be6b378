// Seeded random operators on the set-up screen, against a small model of what its summary
// shows. An operator picks by arrows, pages and type-ahead, types the pages, starts runs,
// reprints with F5 (Y and N), backs up with Esc to any step and sets a temporary alignment,
// while another program renames, adds and deletes records between the steps. Every job sent
// must hold exactly the person, verse, form and copies the model says the summary showed at
// Start, judged from the job's bytes; nothing may be sent when a chosen record is gone; a
// reprint sends the last run again. A failure names its seed and the keys pressed.

#include <gtest/gtest.h>
#include <unistd.h>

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
  for (std::size_t at = page.find("\x1b*t300R"); at != std::string_view::npos; at = page.find("\x1b*t300R", at + 1)) ++blocks;
  for (std::size_t at = page.find("\x1b*p"); at != std::string_view::npos; at = page.find("\x1b*p", at + 1)) {
    std::size_t i = at + 3;
    while (i < page.size() && ((page[i] >= '0' && page[i] <= '9') || page[i] == 'x' || page[i] == '-')) ++i;
    if (i >= page.size() || page[i] != 'Y') continue;  // a rule's position, not a placed text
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
};

// What a batch of sequences did, so that a driver that stopped reaching a run is noticed.
struct Tally {
  int sent = 0, refused = 0, reprinted = 0, changes = 0;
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
    if (r < 5) {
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
    if (n == 1) startPending_ = true;
  }

  void inReprint() {
    const bool yes = roll(2) == 0;
    if (yes && !lastSent_.page.empty()) reprintPending_ = true;
    press(yes ? 'Y' : 'N');
  }

  void inAlignment() {
    // A new down shift for the following runs.
    static const char* kShifts[] = {"1", "-2", "0.5"};
    press(key::Enter);
    type(kShifts[roll(3)]);
    press(key::Enter);
    press(key::Enter);
    summary_.alignment = true;
  }

  bool chosenThere() const {
    return forms_.count(summary_.form) && verses_.count(summary_.verse) && names_.count(summary_.person);
  }

  // Another program renames, adds or deletes a record now and then, between two steps.
  void otherProgram() {
    if (roll(3) != 0) return;
    const int which = roll(3), what = roll(3);
    std::set<std::string>& keys = which == 0 ? names_ : which == 1 ? verses_ : forms_;
    if (keys.empty()) return;
    auto it = keys.begin();
    std::advance(it, roll(static_cast<int>(keys.size())));
    // The chosen record half of the time, so that a gone one is met often.
    std::string key = *it;
    const std::string& chosen = which == 0 ? summary_.person : which == 1 ? summary_.verse : summary_.form;
    if (roll(2) == 0 && keys.count(chosen)) key = chosen;
    const std::string cp = cp437::fromUtf8Lossy(key);
    const std::string renamed = which == 1 ? std::string("ZZ") + std::to_string(++made_) : key + " " + std::to_string(++made_);
    ++tally_.changes;
    keys_ << "[other program: " << (what == 0 ? "rename " : what == 1 ? "add " : "delete ") << key << "] ";
    if (which == 0) change<ObiRecord>(kObiLayout, [](ObiRecord& r) -> auto& { return r.Name; }, cp, renamed, what, keys);
    if (which == 1) change<McdRecord>(kMcdLayout, [](McdRecord& r) -> auto& { return r.Code; }, cp, renamed, what, keys);
    if (which == 2) change<ForRecord>(kForLayout, [](ForRecord& r) -> auto& { return r.Name; }, cp, renamed, what, keys);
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
      keys.insert(renamed);
    } else if (what == 1) {
      keyOf(other.buffer) = renamed;
      if constexpr (std::is_same_v<Buffer, McdRecord>) {
        for (std::size_t k = 1; k <= 17; ++k) {
          if (!other.buffer.Line[k].blank()) other.buffer.Line[k] = "Added verse " + renamed + " line " + std::to_string(k);
        }
      }
      other.add();
      keys.insert(renamed);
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
        if (fresh != 1) return fail("Start sent " + std::to_string(fresh) + " jobs for records that are all there");
        checkJob(sent.back());
        checkVerse(sent.back());
        lastSent_ = sent.back();
        ++tally_.sent;
      } else if (fresh != 0) {
        return fail("Start sent a job though a chosen record is gone");
      } else {
        ++tally_.refused;
      }
    } else if (reprintPending_) {
      reprintPending_ = false;
      if (fresh != 1) return fail("a reprint sent " + std::to_string(fresh) + " jobs");
      if (sent.back().page != lastSent_.page || sent.back().verse != lastSent_.verse) {
        return fail("a reprint sent another job than the last run");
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
  }
  if (std::getenv("MODEL_TRACE")) {
    std::fprintf(stderr, "sent %d refused %d reprinted %d changes %d\n", tally_.sent, tally_.refused, tally_.reprinted,
                 tally_.changes);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, OperatorBatch, ::testing::Range<std::uint32_t>(0, kBatches));

}  // namespace
}  // namespace talvorin::testing
