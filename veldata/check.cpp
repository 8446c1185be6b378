#include "veldata/photo_transfer.hpp"
#include "veldata/check.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "preview/tool_error.hpp"
#include "base/paths.hpp"
#include "jobs/picture_boxes.hpp"
#include "preview/preview_job.hpp"
#include "printer/printer_map.hpp"
#include "printer/printer_status.hpp"
#include "records/field_model.hpp"
#include "records/record_backend.hpp"
#include "records/record_file.hpp"
#include "records/store_factory.hpp"
#include "records/store_staging.hpp"
#include "shell/records.hpp"
#include "veldata/data_store.hpp"
#include "veldata/leftovers.hpp"
#include "veldata/progress.hpp"
#include "veldata/record_codec.hpp"
#include "veldata/store_move.hpp"

namespace talvorin::veldata {

namespace fs = std::filesystem;

namespace {

// Hands every record of one file to `fn`, one at a time, so that a file of any size is checked
// in the same small memory; false when the file cannot be opened or read (the reason is added
// to the problems; the records before a failed read have been checked).
// On a terminal, a progress line shows the records read; `active` points to it meanwhile.
// `byNumber`: in record-number order (a file whose check needs no key order), else key order.
bool readChecked(const RecordLayout& layout, CheckResult& result, ProgressLine*& active, bool byNumber,
                 const std::function<void(const RecordImage&)>& fn) {
  const std::string name(layout.fileName);
  std::int32_t count = 0;
  {
    RecordImage buffer(layout);
    RecordFile file(layout, buffer.data());
    file.OpenShared();
    const FileError code = LastErrorCode();
    const std::string text = LastErrorText();
    const bool open = file.isOpen();
    if (open) count = file.RecordCount();
    file.CloseFile();
    if (code == FileError::NotFound) {
      result.addProblem(name + ": missing (the program creates it empty at start-up; "
                                       "`veldata import` fills it)");
      return false;
    }
    if (!open) {
      // Only a damaged file or one of another kind needs a restore: a full disk, a folder or
      // file nobody may write, or a file in use is fine as it is, and a restore would put old
      // records over good ones.
      const bool fine = text.find(" is full") != std::string::npos || text.find("read-only") != std::string::npos ||
                        text.find("in use") != std::string::npos || text.find("cannot be locked") != std::string::npos;
      result.addProblem(name + ": cannot be opened: " + text +
                        (fine ? " (the file was left as it is; do not restore it: its records are fine)"
                              : " (the file was left as it is; restore it from a backup or an export)"));
      return false;
    }
    if (code == FileError::KeysNeedRebuilding) {
      result.addProblem(name + ": its keys need rebuilding (the program rebuilds them at "
                                       "start-up when it can have the file to itself)");
    }
  }
  ProgressLine progress = ProgressLine::onTerminal(name, "records checked");
  active = &progress;
  struct Done {
    ProgressLine*& active;
    ~Done() { active = nullptr; }
  } done{active};
  std::uint64_t n = 0;
  try {
    const auto each = [&](const RecordImage& r) {
      fn(r);
      if (++n % 1024 == 0 && progress.shown()) {
        progress.update(n, count > 0 ? static_cast<double>(n) / count : -1.0);
      }
    };
    if (byNumber) {
      forEachRecordByNumber(layout, each);
    } else {
      forEachRecord(layout, each);
    }
    return true;
  } catch (const ToolError& e) {
    result.addProblem(name + ": " + e.what());
    return false;
  }
}

// Follows the records of a file in key order, where equal keys stand together: the number of
// the first record of the key the last record has, or 0 when that record is the first of it.
class KeyRuns {
 public:
  explicit KeyRuns(const RecordLayout& layout) : layout_(layout) {}
  std::int32_t firstOfSame(const RecordImage& r) {
    const FieldDesc& key = layout_.key();
    const std::string_view value(fieldAddress(r.data(), key), key.memberStride);
    if (first_ > 0 && value == previous_) return first_;
    previous_.assign(value);
    first_ = r.recordNumber;
    return 0;
  }

 private:
  const RecordLayout& layout_;
  std::string previous_;
  std::int32_t first_ = 0;
};

template <class Record>
Record as(const RecordImage& image) {
  Record r;
  image.copyTo(&r);
  return r;
}

std::string recordName(std::string_view file, const RecordImage& r) {
  return std::string(file) + " record " + std::to_string(r.recordNumber);
}

// Font number as the layout engine uses it: 0 stands for font 1.
int effectiveFont(int font) { return font == 0 ? 1 : font; }

// The kit and the printer map; the map when it is usable, so that the settings' port can be
// checked against it.
std::optional<PrinterMap> checkKit(const fs::path& dir, CheckResult& result) {
  for (const char* batch : {"LOADPCL.BAT", "CLEARPRT.BAT"}) {
    const fs::path p = dir / "VELDRANE" / batch;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) {
      result.addProblem(std::string("VELDRANE/") + batch + ": missing (nothing can be printed; "
                                "`veldata init` in an empty directory makes a fresh kit to copy from)");
    } else if (::access(p.c_str(), X_OK) != 0) {
      result.addNote(std::string("VELDRANE/") + batch + ": not executable (it is run with sh)");
    }
  }
  const fs::path map = dir / "VELDRANE" / "PRINTERS.CFG";
  std::ifstream in(map, std::ios::binary);
  if (!in) {
    result.addNote("VELDRANE/PRINTERS.CFG: missing; the program looks for a printer device itself");
    return std::nullopt;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const PrinterMap parsed = parsePrinterMap(text);
  if (!parsed.problem.empty()) {
    result.addProblem(parsed.problem);
    return std::nullopt;
  }
  return parsed;
}

// A name read from a store, shown with its control bytes as '?' so that it cannot act on the
// terminal.
std::string shown(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return "\"" + out + "\"";
}

// One planted object as a finding: tables, views, triggers, rules and policies are problems (a trigger
// or rule runs whenever the program writes the file, the settings record at every print run);
// an extra index only slows writes, and a leftover of our own interrupted run can go.
void reportForeign(const std::string& where, const ForeignObject& o, CheckResult& result) {
  const std::string what = o.kind + " " + shown(o.name) + (o.on.empty() ? "" : " on " + shown(o.on));
  if (o.leftover) {
    result.addNote(where + ": " + what + " was left by an interrupted veldata run; it can be dropped");
  } else if (o.kind == "index") {
    result.addNote(where + ": " + what + " was not made by the program; harmless, but it slows every write");
  } else if (o.kind == "trigger" || o.kind == "rule") {
    result.addProblem(where + ": " + what + " was not made by the program and runs whenever the records "
                              "are written; look at what it does, then remove it (DROP " +
                              (o.kind == "trigger" ? "TRIGGER" : "RULE") + ")");
  } else if (o.kind == "policy") {
    result.addProblem(where + ": row security " + what + " was not made by the program and decides which "
                              "records the programs see and write; look at it, then remove it (DROP POLICY)");
  } else {
    result.addProblem(where + ": " + what + " was not made by the program; a data file holds only its "
                              "records: look at it, then remove it (DROP " +
                              (o.kind == "view" ? "VIEW" : "TABLE") + ")");
  }
}

// The objects beside the records that the program did not make: in each local data file that
// could be read, or in the database schema when the installation keeps its records on a server.
void checkForeignObjects(const std::vector<const RecordLayout*>& readable, CheckResult& result) {
  try {
    const std::vector<const RecordLayout*> all(allLayouts(), allLayouts() + kDataFileCount);
    for (const PlacedForeignObject& o : foreignObjectsOfStore(all, readable)) reportForeign(o.where, o.object, result);
  } catch (const BackendError& e) {
    result.addProblem(std::string(e.what()) + " (looking for objects the program did not make)");
  }
}

// Keeps the first few findings of each kind and counts the rest, so that a file with thousands
// of records of one fault still gives a readable report.
class Findings {
 public:
  Findings(CheckResult& result, bool problems) : result_(result), problems_(problems) {}
  Findings(const Findings&) = delete;
  Findings& operator=(const Findings&) = delete;
  ~Findings() {
    for (const auto& [kind, n] : counts_) {
      if (n > kShown) put("... and " + std::to_string(n - kShown) + " more " + kind);
    }
  }
  void add(const std::string& kind, std::string text) {
    if (++counts_[kind] <= kShown) put(std::move(text));
  }

 private:
  void put(std::string text) {
    if (problems_) {
      result_.addProblem(std::move(text));
    } else {
      result_.addNote(std::move(text));
    }
  }

  static constexpr int kShown = 10;
  CheckResult& result_;
  bool problems_;
  std::map<std::string, int> counts_;
};

// The records of the six files, each read once, record by record: the fonts first, as the
// others refer to them, then the card texts, verses, forms, titles and the settings. Repeated
// findings are cut short; the counts of the rest are added when the checks end.
class RecordChecks {
 public:
  // `progress` points to the progress line of the file being read, while one is shown.
  RecordChecks(CheckResult& result, ProgressLine*& progress)
      : result_(result), progress_(progress), problems_(std::make_unique<Findings>(result, true)),
        notes_(std::make_unique<Findings>(result, false)) {}

  void fonts();
  void cardTexts();
  void verses();
  void forms();
  void titles();
  void settings(const fs::path& dir, const std::optional<PrinterMap>& printers);

  // The objects beside the records in the files that could be read; then the counts of the
  // findings cut short.
  void finish() {
    checkForeignObjects(readable_, result_);
    problems_.reset();
    notes_.reset();
  }

 private:
  // Reads one file, handing each record to `fn` after the checks every file has.
  // `byNumber`: the file is read where its records lie, for a check that needs no key order.
  bool check(const RecordLayout& layout, const std::function<void(const RecordImage&)>& fn, bool byNumber = false) {
    const std::vector<Column> columns = recordColumns(layout);
    const bool read = readChecked(layout, result_, progress_, byNumber, [&](const RecordImage& r) {
      blankKey(layout, r);
      controlBytes(layout, columns, r);
      fn(r);
    });
    if (read) readable_.push_back(&layout);
    return read;
  }

  // Records with blank keys cannot be chosen in a picker.
  void blankKey(const RecordLayout& layout, const RecordImage& r) {
    if (!layout.hasKey() || layout.key().type != FieldType::Text) return;
    const FieldDesc& key = layout.key();
    if (trimRight(std::string_view(fieldAddress(r.data(), key), key.width)).empty()) {
      problems_->add(std::string(layout.fileName) + " records with a blank " + std::string(key.name),
                     recordName(layout.fileName, r) + ": blank " + std::string(key.name) +
                         " (it cannot be chosen; give it a " + std::string(key.name) + ")");
    }
  }

  // A control byte in a text reaches the printer as a command (an escape, a form feed): texts
  // entered before the entry points refused them are reported, field by field.
  void controlBytes(const RecordLayout& layout, const std::vector<Column>& columns, const RecordImage& r) {
    for (const Column& c : columns) {
      if (c.kind != ColumnKind::Text) continue;
      const std::string_view text = getTextBytes(r.data(), c);
      if (const std::optional<cp437::ControlByte> control = cp437::firstControlByte(text)) {
        problems_->add(std::string(layout.fileName) + " texts holding control bytes",
                       recordName(layout.fileName, r) + ": " + c.name + " holds " + cp437::characterName(control->byte) +
                           " at character " + std::to_string(control->position + 1) +
                           ", which reaches the printer as a command; remove it with the records program or "
                           "`veldata update`");
      }
    }
  }

  // `plural`: `where` names several things ("the eight-up forms"), which "use" the font.
  // True when FONTS.DAT was read and holds no font of that number (0 stands for font 1).
  bool missingFont(int font) const {
    const int f = effectiveFont(font);
    return fontsKnown_ && (f < 0 || f > 255 ? !fonts_.count(f) : !fontHeld_[static_cast<std::size_t>(f)]);
  }
  void needFont(int font, const std::string& where, bool plural = false) {
    if (missingFont(font)) {
      const std::string n = std::to_string(effectiveFont(font));
      problems_->add("uses of the missing font " + n,
                     where + (plural ? " use font " : " uses font ") + n +
                         ", which FONTS.DAT does not hold (its lines print unmeasured in the printer's default font)");
    }
  }

  void fontRecord(const RecordImage& image, KeyRuns& runs);
  void formRecord(const RecordImage& image, KeyRuns& runs);

  CheckResult& result_;
  ProgressLine*& progress_;
  std::unique_ptr<Findings> problems_;
  std::unique_ptr<Findings> notes_;
  std::vector<const RecordLayout*> readable_;
  std::set<int> fonts_;
  // The fonts of 0 to 255 (all a card or verse line can name), looked up without a search, as
  // every line of every card asks.
  std::array<bool, 256> fontHeld_{};
  bool fontsKnown_ = false;
  bool multiUp_ = false;
};

void RecordChecks::fonts() {
  KeyRuns runs(kFonLayout);
  fontsKnown_ = check(kFonLayout, [&](const RecordImage& image) { fontRecord(image, runs); });
}

void RecordChecks::fontRecord(const RecordImage& image, KeyRuns& runs) {
  const FonRecord f = as<FonRecord>(image);
  const std::string where = recordName("FONTS.DAT", image) + " (font " + std::to_string(f.Number) + ")";
  if (const std::int32_t first = runs.firstOfSame(image)) {
    problems_->add("fonts with a number used twice", where + ": the number is also used by record " +
                                                         std::to_string(first) + ", which hides this one");
  }
  fonts_.insert(f.Number);
  if (f.Number >= 0 && f.Number < 256) fontHeld_[static_cast<std::size_t>(f.Number)] = true;
  if (f.Number < 1 || f.Number > 255) {
    notes_->add("fonts outside 1 to 255", where + ": cards and verses can only use fonts 1 to 255");
  }
  for (std::size_t k = 1; k <= 92; ++k) {
    if (f.Width[k] < 0) {
      problems_->add("negative widths", where + ": width slot " + std::to_string(k) + " is negative (" +
                                            std::to_string(f.Width[k]) + ")");
    }
  }
  if (f.Width[90] != 0 || f.Width[92] != 0) {
    notes_->add("fonts with values in the spare slots",
                where + ": width slots 90 and 92 hold values that no character uses");
  }
  if (f.Select[1] != 27) {
    notes_->add("select commands without Escape", where + ": its select command does not start with Escape (27)");
  }
}

void RecordChecks::cardTexts() {
  check(kObiLayout, [&](const RecordImage& image) {
    const ObiRecord r = as<ObiRecord>(image);
    // The record's name is made only for a finding: most cards have none.
    const auto who = [&] {
      return recordName("OBITDATA.DAT", image) + " (" + cp437::toTerminal(r.Name.trimmed()) + ")";
    };
    const std::pair<std::uint8_t, bool> lines[] = {
        {r.Line1Font, !r.Line1.blank()},
        {r.NameFont, !r.Name.blank()},
        {r.Line3Font, !r.Line3.blank()},
        {r.Line4Font, !r.Line4Part1.blank() || !r.Line4Part2.blank()},
        {r.Line5Font, !r.Line5.blank()},
        {r.Line6Font, !r.Line6Part1.blank() || !r.Line6Part2.blank()},
        {r.Line7Font, !r.Line7.blank()},
    };
    const char* names[] = {"Line1Font", "NameFont", "Line3Font", "Line4Font", "Line5Font", "Line6Font", "Line7Font"};
    for (std::size_t i = 0; i < std::size(lines); ++i) {
      if (lines[i].second && missingFont(lines[i].first)) needFont(lines[i].first, who() + ": " + names[i]);
    }
    for (std::size_t k = 1; k <= 21; ++k) {
      if (missingFont(r.BodyFont[k]) && !r.Body[k].blank()) {
        needFont(r.BodyFont[k], who() + ": BodyFont_" + std::to_string(k));
      }
    }
  }, true);  // no key order needed: the card texts are read where they lie
}

void RecordChecks::verses() {
  KeyRuns runs(kMcdLayout);
  check(kMcdLayout, [&](const RecordImage& image) {
    const McdRecord r = as<McdRecord>(image);
    const std::string where = recordName("VERSES.DAT", image) + " (" + cp437::toTerminal(r.Code.trimmed()) + ")";
    needFont(r.Font, where + ": Font");
    // Several verses of one code are printed together, as the multi-up sheets want; the
    // set-up screen shows the first one's first line and sets them all in its font.
    if (const std::int32_t first = runs.firstOfSame(image); first > 0 && !r.Code.blank()) {
      notes_->add("verses of a code used twice", where + ": the code is also used by record " + std::to_string(first) +
                                                     "; both are printed when it is chosen, in the font of record " +
                                                     std::to_string(first) + " (give it another code if it is "
                                                     "meant to be chosen on its own)");
    }
  });
}

void RecordChecks::forms() {
  KeyRuns runs(kForLayout);
  check(kForLayout, [&](const RecordImage& image) { formRecord(image, runs); });
  // The eight-up layouts set their small lines in fonts 1 and 2 whatever the records say.
  if (multiUp_) {
    needFont(1, "the eight-up forms (types other than A, B, D, F)", true);
    needFont(2, "the eight-up forms (types other than A, B, D, F)", true);
  }
}

void RecordChecks::formRecord(const RecordImage& image, KeyRuns& runs) {
  const ForRecord r = as<ForRecord>(image);
  const char t = r.Type.at(1);
  const std::string where = recordName("FORMS.DAT", image) + " (" + cp437::toTerminal(r.Name.trimmed()) + ")";
  // The set-up screen finds the chosen form again by its name, so only the first of equal
  // names can ever be printed with.
  if (const std::int32_t first = runs.firstOfSame(image); first > 0 && !r.Name.blank()) {
    problems_->add("forms with a name used twice",
                   where + ": the name is also used by record " + std::to_string(first) +
                       ", whose type and alignment are printed when either is chosen; rename one");
  }
  if (t == ' ') {
    problems_->add("forms with a blank Type",
                   where + ": blank Type (it prints as eight small cards; give it A, B, C, D, F or another letter)");
  }
  if (t != 'A' && t != 'B' && t != 'D' && t != 'F') multiUp_ = true;
  if (t != 'A' && t != 'B' && t != 'C' && t != 'D' && t != 'F' && t != ' ') {
    notes_->add("forms of other type letters", where + ": type " + cp437::toTerminal(std::string(1, t)) +
                                                   " prints as eight-up prayer cards, as type C does");
  }
}

void RecordChecks::titles() {
  KeyRuns runs(kTitLayout);
  check(kTitLayout, [&](const RecordImage& image) {
    const TitRecord r = as<TitRecord>(image);
    if (const std::int32_t first = runs.firstOfSame(image); first > 0 && !r.Title.blank()) {
      problems_->add("titles used twice", recordName("TITLES.DAT", image) + " (" +
                                              cp437::toTerminal(r.Title.trimmed()) + "): the title is also record " +
                                              std::to_string(first) + "; delete one (`veldata delete`)");
    }
  });
}

// The port the settings print to: one of 1 to 9, named in the printer map, and ready.
void checkSettingsPort(const fs::path& dir, const SysRecord& s, const std::optional<PrinterMap>& printers,
                       CheckResult& result) {
  if (s.PrinterPort < 1 || s.PrinterPort > 9) {
    result.addProblem("SYSTEM.DAT record 1: PrinterPort " + std::to_string(s.PrinterPort) +
                              " is not a port from 1 to 9");
    return;
  }
  if (!printers) return;
  if (!printers->port(s.PrinterPort)) {
    // The program prints to, and shows the status of, the port of the settings.
    result.addNote("VELDRANE/PRINTERS.CFG: names no printer for LPT" + std::to_string(s.PrinterPort) +
                           ", the port the settings print to");
    return;
  }
  setDriveRoot(dir.string());
  // A print queue or a network printer is asked in the background: wait for its answer
  // (its own time-outs end the wait) rather than report that none has come yet.
  PrinterStatus status = queryPrinterStatus(s.PrinterPort);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (status.problem.starts_with("no answer yet") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    status = queryPrinterStatus(s.PrinterPort);
  }
  if (!status.ready()) {
    result.addProblem("LPT" + std::to_string(s.PrinterPort) + ", the port the settings print to: " +
                              status.problem);
  } else if (const std::string note = printerStatusNote(s.PrinterPort); !note.empty()) {
    result.addNote(note);
  }
}

void RecordChecks::settings(const fs::path& dir, const std::optional<PrinterMap>& printers) {
  std::optional<SysRecord> record;
  const bool read = check(kSysLayout, [&](const RecordImage& image) {
    if (image.recordNumber == 1) record = as<SysRecord>(image);
  });
  if (!read) return;
  if (!record) {
    result_.addProblem("SYSTEM.DAT: no settings record (record 1): the printer port is 0 and every "
                               "option is off; import one with `veldata import DIR SYSTEM FILE`");
    return;
  }
  checkSettingsPort(dir, *record, printers, result_);
}

// What an interrupted import or installation leaves behind; the data files never depend on it.
void noteLeftovers(const fs::path& dir, CheckResult& result) {
  std::error_code ec;
  for (const fs::path& folder : {dir, dir / "VELDRANE" / "DATA"}) {
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".import-") != std::string::npos && stagingInUse(entry.path())) {
        result.addNote(entry.path().string() + ": in use by an import that is running now; leave it (the "
                               "import removes it when it ends)");
      } else if (name.find(".import-") != std::string::npos || name.starts_with(".veldata-new-")) {
        result.addNote(entry.path().string() + ": left by an interrupted veldata run; it can be deleted");
      }
    }
  }
  // Backups and previews half written by a killed run, and merges cut short.
  const Leftovers leftovers = leftoverReports(dir);
  for (const std::string& cut : leftovers.cutMerges) result.addProblem(cut);
  for (const std::string& half : leftovers.halfWritten) result.addNote(half);
}

// The job files of the last run against the records they were made from.
// The forms' picture boxes: a pictures file that cannot be read prints no pictures at all, an
// artwork file that cannot be read prints its form without the artwork.
void checkPictureBoxes(CheckResult& result) {
  const PictureBoxTable table = loadPictureBoxes();
  if (!table.problem.empty()) {
    const bool inFile = table.problem.rfind("PICBOXES.TXT", 0) == 0;
    result.addProblem((inFile ? "VELDRANE/DATA/" : "") + table.problem +
                      " (no form prints its pictures until it is corrected)");
    return;
  }
  for (const auto& e : table.entries) {
    if (!e.pictures.artwork) continue;
    std::string error;
    if (!formArtwork(e.form, *e.pictures.artwork, error)) {
      result.addProblem("the artwork of the form " + shown(e.form) + ": " + error + " (it prints without it)");
    }
  }
}

void checkLastRun(const fs::path& dir, CheckResult& result) {
  try {
    for (std::string& line : preview::lastRunProblems(dir)) result.addProblem(cp437::toTerminal(line));
  } catch (const ToolError& e) {
    result.addNote(std::string("the last run's job files were not checked: ") + e.what());
  }
}

}  // namespace

CheckResult checkInstallation(const fs::path& dir, FindingListener listener) {
  CheckResult result;
  // A finding is shown on a line of its own, so the progress line goes first.
  ProgressLine* progress = nullptr;
  result.listener = [&](bool problem, const std::string& text) {
    if (progress) progress->clear();
    if (listener) listener(problem, text);
  };
  std::error_code ec;
  if (!fs::is_directory(dir / "VELDRANE" / "DATA", ec)) {
    result.addProblem(dir.string() + " holds no installation (no VELDRANE/DATA folder)");
    return result;
  }
  const std::optional<PrinterMap> printers = checkKit(dir, result);
  noteLeftovers(dir, result);

  DriveRootScope root(dir);
  checkStores(result);
  RecordChecks records(result, progress);
  records.fonts();
  records.cardTexts();
  records.verses();
  records.forms();
  records.titles();
  records.settings(dir, printers);
  records.finish();
  checkPhotos(result);
  checkPictureBoxes(result);
  checkLastRun(dir, result);
  return result;
}

}  // namespace talvorin::veldata
