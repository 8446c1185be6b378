#pragma once
// The list of a record screen: a file's records in key order, paged through the keyset cursor
// as the pickers page (a page costs the reads of its rows, however large the file), with
// type-ahead (typed characters jump to the first key that starts with them) and a search for
// the words of a record. The operator picks a record to edit, or asks for a new one, a copy or
// a deletion; the list keeps its place between calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_file.hpp"
#include "screen/screen.hpp"

namespace talvorin::entry {

struct ListSpec {
  RecordFile* file = nullptr;
  std::string title;    // row 1
  std::string heading;  // row 3, the column headings
  std::string keys;     // row 25
  // The row of the record in the file's buffer, 78 columns.
  std::function<std::string()> rowText;
  // The texts a search looks in (CP437), of the record in the file's buffer.
  std::function<std::string()> words;
  // Whether the record in the file's buffer is listed at all; empty: every record is.
  std::function<bool()> listed;
  // Row 2: what the list is judged against (the form of the fit check); may be empty.
  std::function<std::string()> info;
  // The keys the list hands back to its caller besides Enter, Ins and Del (F2, F4, ...).
  std::vector<int> actionKeys;
  // A search goes through the store's word index where it keeps one (a large file): matches
  // come newest first. Otherwise, and for small files, the records are read in key order.
  bool indexedSearch = false;
};

// What the operator asked for. `recno` is the record under the bar (0 on an empty list).
struct ListChoice {
  enum Kind { Edit, New, Delete, Action, Leave };
  Kind kind = Leave;
  int key = 0;
  std::int32_t recno = 0;
};

class RecordList {
 public:
  explicit RecordList(ListSpec desc);
  ~RecordList();

  // Shows the list until the operator asks for something. `onRecord` != 0 puts the bar on that
  // record (after a save).
  ListChoice run(std::int32_t onRecord = 0);

  // Type-ahead, for tests and the benchmark: the page shown after typing `prefix`, from the
  // first key that starts with it without regard to case or accents; false (with a beep and a
  // word on the message row) when no key does.
  bool jumpTo(std::string_view prefix);
  // The search for `words`, for tests and the benchmark: the first page of matches.
  void searchFor(std::string_view words);
  // The record numbers of the page shown, top to bottom.
  std::vector<std::int32_t> pageRecords() const;

  static constexpr int kRows = 18;  // list rows, screen rows 4 to 21

  // For its life the list stays on screen between the calls of run(): beneath the edit screen
  // and the dialogs the operator's choices open (the search words, a deletion's question), so
  // that they appear over the list they belong to, and with the messages they leave.
  class Held {
   public:
    explicit Held(RecordList& list);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    RecordList& list_;
  };

 private:
  struct Entry {
    std::int32_t recno;
    std::string key;  // the key field as displayed, to position the cursor at it again
    std::string row;
  };
  void build();
  void draw();
  bool readEntry(bool forward, Entry& out);
  void pageFrom(const Entry* start, bool inclusive, bool forward);
  void firstPage();
  void lastPage();
  void scroll(bool forward);
  void reopenAt(std::int32_t recno);
  // The keys of run() by kind, each true when it took the key:
  // Up and Down on the list while letters are typed (the letters go, the bar moves);
  bool moveBarWhileTyping(int k);
  // a letter (the type-ahead), a character no card font prints, Backspace;
  bool typeAhead(int k);
  // Down, PgDn, Up, PgUp, Ctrl+PgUp, Ctrl+PgDn, through the search's pages while searching.
  bool turnPage(int k);
  // Esc on the start step while a search or type-ahead shows: back to the whole file in key
  // order with the record under the bar kept.
  void leaveSearch();
  bool matches(const std::vector<std::string>& words);
  // A page of the indexed search: the matches below record `before` (0: from the newest).
  bool indexedPage(std::int32_t before);
  void indexedPageUp();
  // The next page of older matches; false when there is none.
  bool indexedOlder();
  bool searchingIndexed() const { return indexed_ && !searchWords_.empty(); }
  void showFind();
  // The page read again from its first record (or the search's matches again), the bar kept on
  // its record while it is there.
  void reread();
  // Run while the list waits: when the file changed since the list last looked (another
  // program, or another workstation, wrote), the page is read again and drawn.
  void followChanges();
  Entry entryOfBuffer() const;
  void positionAt(const Entry& e);

  ListSpec spec_;
  Window window_;
  int listField_ = 0;
  int startField_ = 0;
  std::vector<Entry> page_;
  int bar_ = 1;
  std::string typed_;          // the type-ahead so far
  std::string search_;         // the search words; empty: the whole file in key order
  std::vector<std::string> searchWords_;
  bool indexed_ = false;                  // the search runs through the word index
  std::vector<std::int32_t> pageStarts_;  // indexed search: the `before` of each page shown before
  std::int32_t currentBefore_ = 0;        // indexed search: the `before` of the page shown
  std::int64_t scanned_ = 0;
  bool held_ = false;  // a Held keeps the window open
  std::optional<std::uint64_t> seen_;  // the file's change count when the page was last read whole
};

// The words of a search, folded to lower case for comparing ("Rosa  DELGADO" -> rosa, delgado);
// a word typed with a star after it keeps the star ("Delg*" -> delg*).
std::vector<std::string> searchWords(std::string_view cp437);
// True when every word of `words` is a word of `text`, or starts one where it ends in a star
// (case-insensitive, CP437).
bool hasAllWords(std::string_view text, const std::vector<std::string>& words);

}  // namespace talvorin::entry
