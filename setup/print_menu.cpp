#include "setup/print_menu.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/chosen_records.hpp"
#include "setup/handoff.hpp"
#include "jobs/picture_boxes.hpp"
#include "jobs/run_fit.hpp"
#include "base/file_error.hpp"
#include "base/fit_message.hpp"
#include "records/database_config.hpp"
#include "records/field_model.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "textfiles/text_file.hpp"
#include "setup/load_vars.hpp"
#include "setup/pickers.hpp"
#include "setup/printer_windows.hpp"
#include "setup/reprint.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

constexpr Attr kScreenAttr = 0x1F;    // bright white on blue
constexpr Attr kKeyLineAttr = 0x4F;   // bright white on red
constexpr Attr kKeyWordAttr = 0x4E;   // yellow on red
constexpr Attr kSummaryAttr = 0x70;   // black on light grey
constexpr Attr kLabelAttr = 0x7F;     // bright white on light grey
constexpr Attr kPromptAttr = 0x1B;    // bright cyan on blue
constexpr Attr kValueBarAttr = 0x71;  // blue on light grey
constexpr Attr kBarShadowAttr = 0x18; // dark grey on blue
constexpr Attr kWarningAttr = 0x1E;   // yellow on blue
constexpr Attr kMenuTitleAttr = 0x0E; // yellow on black
constexpr Attr kMenuBarAttr = 0x70;   // black on light grey

constexpr unsigned char kLowerHalf = 0xDC;
constexpr unsigned char kUpperHalf = 0xDF;

constexpr int kValueCol = 30;  // column of the texts of the four value bars
constexpr int kSilentPause = 300;

constexpr std::string_view kNoVerses = "No Verses Entered Yet, Please Enter One";
constexpr std::string_view kNoLayouts = "No Layout Entered Yet, Please Enter One";
constexpr std::string_view kVerseWarning = "Verse May Not Fit On A Prayer Card";

bool readOk() { return LastErrorCode() == FileError::None; }

// A value bar on light grey that starts one column left of its text, with a half-block shadow
// just right of it and along the row below.
void valueBar(Window& w, int row, int width) {
  w.paint(row, kValueCol - 1, 1, width + 1, kValueBarAttr);
  w.fill(row, kValueCol + width, 1, 1, kLowerHalf, kBarShadowAttr);
  w.fill(row + 1, kValueCol, 1, width + 1, kUpperHalf, kBarShadowAttr);
}

// "1" -> " 1": the verse font number as the generators expect it.
std::string twoDigitFont(std::int16_t font) {
  std::string s = std::to_string(font);
  if (s.size() < 2) s.insert(0, 2 - s.size(), ' ');
  return s;
}

void noteAndPause(std::string_view message) {
  ShowText(24, 2, fitMessage(std::string(message), 79));
  PlayTone();
  PlayTone(0, kSilentPause);
}

class SetupScreen {
 public:
  SetupScreen() : w_(kScreenAttr) { build(); }

  void run() {
    ScopedScreen shown(w_);
    HideCursor();
    RegisterIdle(SHO_TIME, 0.33);
    GLO.Quantity = "1";
    GLO.FormName = "?";
    SYSTEM.GetByNumber(1);
    GLO.PrinterPort = SYS.PrinterPort;
    AlertKey(key::F5);
    AlertKey(key::CtrlEsc);
    AlertKey(key::CtrlEnter);
    SelectField(startStep_);
    loop();
    ClearAlerts();
  }

 private:
  void build() {
    Window& w = w_;
    w.text(1, 2, "PRINT RUN SET-UP", kScreenAttr);

    w.paint(3, 2, 6, 78, kSummaryAttr);
    w.frame(3, 2, 6, 78, kSummaryAttr, Frame::Single);
    w.text(4, 4, "Pages", kLabelAttr);
    w.text(5, 4, "Form", kLabelAttr);
    w.text(6, 4, "Verse", kLabelAttr);
    w.text(7, 4, "Name", kLabelAttr);

    w.colour(10, 1, 7, 29, kPromptAttr);
    w.text(10, 13, "Select Form.....", kPromptAttr);
    w.text(12, 12, "Select Verse.....", kPromptAttr);
    w.text(14, 13, "Select Name.....", kPromptAttr);
    w.text(16, 4, "How Many Pages?", kPromptAttr);
    w.text(16, 20, "(1-99).", kPromptAttr);
    w.text(16, 27, "..", kPromptAttr);
    valueBar(w, 10, 46);
    valueBar(w, 12, 8);
    valueBar(w, 14, 27);
    valueBar(w, 16, 2);

    w.frame(19, 2, 5, 42, kPromptAttr, Frame::Single);
    w.text(20, 4, "Make sure that selections are correct.", kWarningAttr);
    w.text(21, 4, "Make sure printer is on-line and ready.", kWarningAttr);
    w.text(22, 4, "Suggestion: Print a single test copy.", kWarningAttr);

    w.frame(19, 53, 5, 23, kPromptAttr, Frame::Single);
    w.text(19, 56, "\xB4 Select Action \xC3", kPromptAttr);
    w.colour(19, 57, 1, 15, kMenuTitleAttr);
    w.text(22, 53, "\x19", kPromptAttr);
    w.text(22, 75, "\x18", kPromptAttr);

    w.paint(25, 1, 1, 80, kKeyLineAttr);
    w.text(25, 2, "[ESC]", kKeyLineAttr);
    w.text(25, 7, "Back", kKeyWordAttr);
    w.text(25, 12, "Up", kKeyWordAttr);
    w.text(25, 15, "\x18", kKeyWordAttr);
    w.text(25, 17, "& Exit", kKeyWordAttr);
    w.text(25, 68, "[F5]", kKeyLineAttr);
    w.text(25, 72, "Reprints", kKeyWordAttr);

    // The steps, in the order the operator goes through them.
    startStep_ = w.step(1, 1);
    formStep_ = w.bar(10, kValueCol, 46, kValueBarAttr, [] { return std::string(FOR.Name.view()); });
    verseStep_ = w.bar(12, kValueCol, 8, kValueBarAttr, [] { return std::string(GLO.VerseCode.view()); });
    nameStep_ = w.bar(14, kValueCol, 27, kValueBarAttr, [] { return std::string(OBI.Name.view().substr(0, 27)); });
    pagesField_ = w.entry(16, kValueCol, GLO.Quantity.ref(), kValueBarAttr, kValueBarAttr);
    preMenuStep_ = w.step(22, 55);
    menu_ = w.menu(20, 55, 20, {"Start Printing Now", "Temporary Alignment", "Return to Main Menu"},
                   kScreenAttr, kMenuBarAttr);

    // What the summary and the warning show; refreshed on every pass.
    w.display(4, 10, 2, [] { return std::string(GLO.Quantity.view()); }, kSummaryAttr);
    formSummary_ = w.display(5, 10, 46, [] { return std::string(FOR.Name.view()); }, kSummaryAttr);
    w.display(6, 10, 48, [] { return std::string(MCD.Line[2].view().substr(0, 48)); }, kSummaryAttr);
    nameSummary_ = w.display(7, 10, 50, [] { return std::string(GLO.Name.view()); }, kSummaryAttr);
    // Row 2, between the free memory and the clock: a temporary alignment in effect for the
    // chosen form (its shifts are the form's own from the verse step until the alignment window
    // changes them).
    w.display(2, 30, 36, [] {
      const bool chosen = GLO.FormName == FOR.Name && !GLO.VerseCode.blank() && GLO.VerseCode != "NONE";
      return chosen ? temporaryAlignmentText(FOR.RightShift, FOR.DownShift) : std::string();
    }, kWarningAttr);
    // What the fit check found comes first: on a prayer card with a long verse it says by how
    // much, where the fixed text can only say that it may not fit.
    warningField_ = w.display(12, 40, 40, [this] {
      const bool mayNotFit = FOR.Type == "C" && MCD.Kind == "M";
      return mayNotFit && fitWarning_.empty() ? std::string(kVerseWarning) : fitWarning_;
    }, kWarningAttr);
    // While the screen waits (on the action menu above all), the warning follows what other
    // programs write to the records it was worked out from.
    w.onIdle([this] { followRecords(); });
  }

  void loop() {
    for (;;) {
      UpdateFields();
      MCD.Code = GLO.VerseCode;
      VERSES.GetByKey();
      if (!readOk()) VERSES.ClearRecord();
      FOR.Name = GLO.FormName;
      FORMS.GetByKey();
      if (!readOk()) FORMS.ClearRecord();
      refreshFitWarning();
      DisplayFields();

      if (AcceptField() == Accepted::Alert) {
        const int k = KeyCode();
        if (k == key::F5) {
          UpdateField();
          if (!chosenStillThere(false)) continue;
          const std::int16_t saved = GLO.Action;
          REPRINT();
          GLO.Action = saved;
          SelectCurrentField();
        } else if (k == key::CtrlEsc) {
          return;
        } else if (k == key::CtrlEnter) {
          UpdateFields();
          SelectCurrentField();
          SelectRemainingFields();
        }
        continue;
      }
      if (!onStep(CurrentField())) return;
    }
  }

  // Handles the step just completed; false leaves the screen.
  bool onStep(int field) {
    const int k = KeyCode();
    if (field == startStep_) return k != key::Escape;
    if (field == formStep_) return formStep();
    if (field == verseStep_) return verseStep();
    if (field == nameStep_) return nameStep();
    if (field == pagesField_) return pagesStep();
    if (field == preMenuStep_) {
      if (k == key::Escape) SelectField(pagesField_);
      return true;
    }
    if (field == menu_) return menuChoice();
    return true;
  }

  // Calls a picker with the pick request; true when a record was picked.
  static bool pick(void (*picker)()) {
    const std::int16_t saved = GLO.Action;
    GLO.Action = 4;
    picker();
    const bool picked = GLO.Action == 0;
    GLO.Action = saved;
    return picked;
  }

  bool formStep() {
    FORMS.GetByKey();
    if (!pick(GET_FORM)) {
      SelectField(startStep_);
      return true;
    }
    DisplayField(formSummary_);
    if (FOR.Name.blank()) {
      PlayTone();
      SelectField(formStep_);
      return true;
    }
    formNumber_ = FORMS.RecordNumber();
    SYSTEM.GetByNumber(1);
    GLO.PrinterPort = SYS.PrinterPort;
    GLO.Reprint = "N";
    GLO.FormName = FOR.Name;
    GLO.VerseCode = "NONE";
    DisplayFields();
    // Whether one record exists, not how many: the same time for any size of file.
    if (!VERSES.HasRecords()) noteAndPause(readOk() ? kNoVerses : listUnreadableMessage());
    return true;
  }

  bool verseStep() {
    MCD.Code = GLO.VerseCode;
    VERSES.GetByKey();
    if (!pick(GET_VERSE)) {
      SelectField(formStep_);
      return true;
    }
    GLO.VerseCode = MCD.Code;
    verseNumber_ = VERSES.RecordNumber();
    DisplayField(verseStep_);
    if (GLO.VerseCode.blank()) {
      PlayTone();
      SelectField(verseStep_);
      return true;
    }
    GLO.Reprint = "N";
    GLO.FormType = FOR.Type;
    GLO.RightShift = FOR.RightShift;
    GLO.DownShift = FOR.DownShift;
    if (!OBITDATA.HasRecords()) {
      noteAndPause(readOk() ? kNoLayouts : listUnreadableMessage());
      return false;
    }
    // The fit of the verse (and of a person chosen before) is worked out once the name list
    // that follows is on the terminal, before it takes a key: the list does not wait for the
    // check, and the warning is in place by the time the operator can act on the list. It is
    // the check of this run: the person of now, the verse and form just chosen.
    fitWarning_.clear();
    fitBasis_.reset();
    work_.reset();
    WorkBetweenKeys(nullptr);
    const std::string person(OBI.Name.trimmed());
    AfterShown([this, person] {
      workOutFitWarning(person);
      DisplayField(warningField_);
    });
    return true;
  }

  bool nameStep() {
    // A list closed without a pick leaves no current person, while the summary still shows
    // the one chosen: the list opens on that one, so that the bar, the summary and what an
    // Enter prints agree.
    if (OBI.Name.blank() && !GLO.Name.blank()) {
      OBITDATA.ClearRecord();
      OBI.Name = GLO.Name;
    }
    OBITDATA.GetByKey();
    if (!pick(GET_NAME)) {
      SelectField(verseStep_);
      return true;
    }
    DisplayField(nameStep_);
    if (OBI.Name.blank()) {
      PlayTone();
      SelectField(nameStep_);
      return true;
    }
    GLO.Name = OBI.Name;
    GLO.Reprint = "N";
    workOutFitWarning(std::string(OBI.Name.trimmed()));
    DisplayField(nameSummary_);
    return true;
  }

  // What the fit warning was worked out from: the form type, the alignment, the verse record and
  // every record of the person's name, these as their count and digest (a person may have
  // thousands). Another program's change to any of them, or a temporary alignment, shows as a
  // difference.
  struct FitBasis {
    std::string formType;
    Decimal2 right, down;
    McdRecord verse;
    std::string person;
    std::size_t records = 0;
    std::uint64_t digest = kFieldsDigestStart;
    // OBITDATA's change count before the records were read: while it stays, they are as read.
    std::optional<std::uint64_t> changes;
    // The form's photo box, which the lines must keep out of (another workstation may move it).
    std::optional<PictureBox> photoBox;

    bool sameRun(const FitBasis& o) const {
      return formType == o.formType && right == o.right && down == o.down && person == o.person &&
             photoBox == o.photoBox && differingFields(kMcdLayout, &verse, &o.verse).empty();
    }
    bool operator==(const FitBasis& o) const { return sameRun(o) && records == o.records && digest == o.digest; }
  };

  // The photo box of the chosen form as the pictures file (or the server) holds it now.
  static std::optional<PictureBox> photoBoxNow() { return loadPictureBoxes().of(GLO.FormName.view()).photo; }

  // Whether the chosen form's photo box differs from the one the warning was worked out with.
  // No count tells of a change to the boxes: the small local file is read at every look, the
  // server (a connection and a query) every few seconds.
  bool photoBoxMoved() {
    const auto now = std::chrono::steady_clock::now();
    if (boxesOnServer_ && now - boxesReadAt_ < std::chrono::seconds(5)) return false;
    boxesReadAt_ = now;
    return photoBoxNow() != fitBasis_->photoBox;
  }

  // Reads the basis for `person` with the verse in MCD; OBITDATA is left as it was.
  static FitBasis basisNow(const std::string& person) {
    FitBasis b{std::string(GLO.FormType.view()), GLO.RightShift, GLO.DownShift, MCD, person, 0, kFieldsDigestStart,
               OBITDATA.ChangeCount(), photoBoxNow()};
    if (person.empty()) return b;
    const KeepFileState keep(OBITDATA);
    OBITDATA.ClearRecord();
    OBI.Name = person;
    OBITDATA.PositionByKey();
    for (;;) {
      OBITDATA.NextRecord();
      if (!readOk() || OBI.Name.trimmed() != person) break;
      ++b.records;
      b.digest = preview::addToRecordsDigest(b.digest, OBITDATA.RecordNumber(), OBI);
    }
    return b;
  }

  // The records of a name measured before the next key is taken; a name of more is measured
  // in slices while the screen waits for keys, so the key after the name step is never held
  // back by a person of thousands of records.
  static constexpr std::size_t kFitRecordsAtOnce = 100;
  static constexpr std::size_t kFitRecordsPerSlice = 25;

  // One slice of the fit of the chosen run for `person` and the verse in MCD, worked out in
  // `work_`. The files it reads are left as the steps and the run rely on them: the person's
  // record stays the current one, for the generators' saved pointer, and a list open meanwhile
  // goes on from where it was.
  bool fitSlice(std::size_t records) {
    const KeepFileState keepPersons(OBITDATA);
    // The verse is laid out in its own font, which the Pages step will hand to the run.
    const std::string heldFont(GLO.VerseFont.view());
    GLO.VerseFont = twoDigitFont(work_->verse.Font);
    const bool done = work_->fit.step(records);
    GLO.VerseFont = heldFont;
    if (!done) return false;
    fitWarning_ = preview::warningOf(work_->fit.report());
    FitBasis basis{work_->formType, GLO.RightShift, GLO.DownShift, work_->verse, work_->person,
                   work_->fit.report().records, work_->fit.recordsDigest(), work_->changes, work_->photoBox};
    fitBasis_ = std::move(basis);
    work_.reset();
    return true;
  }

  // Starts the fit of the chosen run for `person` and the verse in MCD: done at once for a
  // name of a few records, otherwise finished between keys (the warning shows once it is).
  // With `keepShown`, the warning on screen stays until the new one replaces it.
  void workOutFitWarning(const std::string& person, bool keepShown = false) {
    WorkBetweenKeys(nullptr);
    // Noted before the records are read, so that a write that comes meanwhile is followed too.
    bool fontsMoved = false;
    recordsMayHaveChanged(fontsMoved);
    const std::optional<std::uint64_t> changes = OBITDATA.ChangeCount();
    const std::optional<PictureBox> photoBox = photoBoxNow();
    {
      const KeepFileState keepPersons(OBITDATA);
      const KeepFileState keepFonts(FONTS);
      OBI.Name = person;
      work_.emplace(Work{preview::RunFitWork(preview::fitFontsOfFile(), !MCD.Code.blank(), false),
                         std::string(GLO.FormType.view()), MCD, person, changes, photoBox});
    }
    fitBasis_.reset();
    if (fitSlice(kFitRecordsAtOnce)) return;
    if (!keepShown) fitWarning_.clear();
    WorkBetweenKeys([this] {
      if (!work_) return false;
      if (!fitSlice(kFitRecordsPerSlice)) return true;
      DisplayField(warningField_);
      return false;
    });
  }

  // Works the warning out again when a record it was worked out from has changed since (the
  // records program fixed a line, or made one longer). The person's records are read again
  // only once OBITDATA's change count has moved.
  void refreshFitWarning() {
    // A verse gone since it was chosen leaves the buffer blank: the person's lines are judged alone.
    if (!fitBasis_ || (GLO.VerseCode != MCD.Code && !MCD.Code.blank())) return;
    FitBasis now{std::string(GLO.FormType.view()), GLO.RightShift, GLO.DownShift, MCD, fitBasis_->person, 0,
                 kFieldsDigestStart, OBITDATA.ChangeCount(), photoBoxNow()};
    if (now.sameRun(*fitBasis_) && now.changes && fitBasis_->changes && *now.changes == *fitBasis_->changes) return;
    if (now.sameRun(*fitBasis_)) {
      now = basisNow(fitBasis_->person);
      if (now == *fitBasis_) {
        fitBasis_->changes = now.changes;
        return;
      }
    }
    workOutFitWarning(fitBasis_->person, true);
  }

  // Whether a file the warning reads may have been written since this was last asked: the
  // counts move with every write of any program, and cost no read. `fontsMoved` when FONTS.DAT
  // surely was: its widths are not part of the basis, so the warning is then worked out anew.
  bool recordsMayHaveChanged(bool& fontsMoved) {
    bool moved = false;
    RecordFile* const files[] = {&OBITDATA, &VERSES, &FONTS};
    for (std::size_t i = 0; i < seenCounts_.size(); ++i) {
      const std::optional<std::uint64_t> now = files[i]->ChangeCount();
      const bool known = now && seenCounts_[i];
      if (i == 2) {
        fontsMoved = known && *now != *seenCounts_[i];
        moved = moved || fontsMoved;
      } else if (!known || *now != *seenCounts_[i]) {
        moved = true;
      }
      seenCounts_[i] = now;
    }
    return moved;
  }

  // Run while the screen waits for a key: when another program wrote to the person's, the
  // verse's or the fonts' file, the warning is worked out from the records as they are now, so
  // that it never shows a verdict older than a moment. The current records, their positions and
  // buffers stay as the steps left them.
  void followRecords() {
    bool fontsMoved = false;
    if (!fitBasis_) return;
    if (!recordsMayHaveChanged(fontsMoved) && !photoBoxMoved()) return;
    const KeepFileState keepVerses(VERSES);
    MCD.Code = GLO.VerseCode;
    VERSES.GetByKey();
    if (!readOk()) VERSES.ClearRecord();
    const std::string before = fitWarning_;
    if (fontsMoved && (GLO.VerseCode == MCD.Code || MCD.Code.blank())) {
      workOutFitWarning(fitBasis_->person);
    } else {
      refreshFitWarning();
    }
    if (fitWarning_ != before) DisplayField(warningField_);
  }

  // Whether the form, verse and person the summary shows are still in their files; when one is
  // gone (renamed or deleted by another program), says so on the message row, beeps, and makes
  // its step current, so that it is picked again. Nothing is sent then. With `judgeFit` (a new
  // run, not a reprint), the fit warning is worked out from the records as they are now, and a
  // warning the screen did not show refuses the run too: the new warning is shown and the
  // operator chooses again.
  bool chosenStillThere(bool judgeFit) {
    ChosenRecords chosen;
    chosen.form = GLO.FormName.trimmed();
    chosen.formNumber = formNumber_;
    if (!GLO.VerseCode.blank() && GLO.VerseCode != "NONE") chosen.verse = GLO.VerseCode.trimmed();
    chosen.verseNumber = verseNumber_;
    chosen.person = GLO.Name.trimmed();
    chosen.personNumber = OBITDATA.RecordNumber();
    if (judgeFit && fitBasis_) chosen.fitShown = fitWarning_;
    const ChosenCheck check = checkChosenRecords(chosen);
    if (chosen.fitShown && check.redo != RedoStep::Form && check.redo != RedoStep::Verse &&
        check.redo != RedoStep::Name && check.fitNow != fitWarning_) {
      fitWarning_ = check.fitNow;
      fitBasis_ = basisNow(fitBasis_->person);
      DisplayField(warningField_);
    }
    // A message of an earlier refusal is about that run: it goes now, before the hand-off's
    // windows keep what the screen shows and put it back after the send.
    ClearArea(24, 2, 1, 79);
    if (check.ok()) return true;
    noteAndPause(check.message);
    // Keys typed ahead for the run or the reprint question (Y, Enter) must not pick in the
    // list that opens now: that would take another person without the operator seeing it.
    FlushKeys();
    switch (check.redo) {
      case RedoStep::Form: SelectField(formStep_); break;
      case RedoStep::Verse: SelectField(verseStep_); break;
      case RedoStep::Name: SelectField(nameStep_); break;
      default: SelectField(menu_); break;
    }
    return false;
  }

  bool pagesStep() {
    if (!IsNumeric(GLO.Quantity.view())) {
      PlayTone();
      SelectField(pagesField_);
      return true;
    }
    DisplayFields();
    GLO.Name = OBI.Name;
    GLO.VerseFont = twoDigitFont(MCD.Font);
    GLO.RightShift = FOR.RightShift;
    GLO.DownShift = FOR.DownShift;
    GLO.Reprint = "N";
    COPIES();
    return true;
  }

  bool menuChoice() {
    switch (MenuChoice()) {
      case 1:
        // A record renamed or deleted by another program since it was picked would print
        // another person's card, or none: it is picked again instead.
        if (!chosenStillThere(true)) return true;
        PRNTCOPY();
        break;
      case 2:
        LOAD_VARS();
        break;
      default:
        return false;
    }
    SelectField(menu_);
    return true;
  }

  Window w_;
  int startStep_ = 0;
  int formStep_ = 0;
  int verseStep_ = 0;
  int nameStep_ = 0;
  int pagesField_ = 0;
  int preMenuStep_ = 0;
  int menu_ = 0;
  int formSummary_ = 0;
  int nameSummary_ = 0;
  int warningField_ = 0;
  // Lines past their card or extra sheets of the chosen run, from the verse and name steps,
  // and what they were worked out from.
  std::string fitWarning_;
  std::optional<FitBasis> fitBasis_;
  // The change counts of OBITDATA, VERSES and FONTS when the warning last looked.
  std::array<std::optional<std::uint64_t>, 3> seenCounts_;
  // The fit being worked out between keys, and what it is worked out from.
  struct Work {
    preview::RunFitWork fit;
    std::string formType;
    McdRecord verse;
    std::string person;
    std::optional<std::uint64_t> changes;
    std::optional<PictureBox> photoBox;
  };
  std::optional<Work> work_;
  // The picture boxes live on a database server (read seldom while the screen waits), and when
  // they were last read there.
  const bool boxesOnServer_ = readDatabaseConfig().present;
  std::chrono::steady_clock::time_point boxesReadAt_{};
  // The record numbers of the form and verse as picked, which tell a rename from a delete.
  std::int32_t formNumber_ = 0;
  std::int32_t verseNumber_ = 0;
};

}  // namespace

void PRINT_MENU() {
  SetupScreen screen;
  screen.run();
}

}  // namespace talvorin
