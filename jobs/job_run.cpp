#include "jobs/job_run.hpp"

#include <memory>

#include "base/file_error.hpp"
#include "jobs/last_run.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {

namespace {

constexpr Attr kWindowAttr = 0x1F;

struct WindowPlace {
  int row, col, firstCol, secondCol, kindCol;
  std::string_view second;
};

WindowPlace placeOf(GenerationWindow w) {
  switch (w) {
    case GenerationWindow::MultiUpPage:
      return {10, 22, 8, 6, 36, "Please Wait...This Could Take A Few Minutes"};
    case GenerationWindow::MultiUpVerse:
      return {10, 22, 8, 5, 36, "Please Wait...This Could Take A Minute or Two"};
    // Leaves the switch for the return below, which also serves any value not listed.
    case GenerationWindow::Standard:
      break;
  }
  return {17, 2, 7, 5, 35, "Please Wait...This Could Take A Few Minutes"};
}


bool& settingsNotNotedFlag() {
  static bool flag = false;
  return flag;
}

class Generation {
 public:
  Generation(const JobRun& run, JobSink& sink) : run_(run), sink_(sink) {}

  bool go() {
    done_ = false;
    readFailed_ = false;
    GLO.ReportFile = run_.reportFile;

    SYSTEM.GetByNumber(1);
    if (LastErrorCode() == FileError::None) {
      run_.noted.assign(run_.key.view());
      SYSTEM.PutRecord();
    }
    // A store that lets this workstation only read (a database role for printing only): the
    // name is not noted, which nothing of the run needs, and the run goes on; the hand-off says
    // so. Any other failure stops the program, or, when the operator goes on, ends the run
    // unsent as a job that cannot be written does: the verse job must not ask again, and
    // nothing prints.
    if (LastErrorCode() == FileError::AccessDenied) {
      settingsNotNotedFlag() = true;
    } else if (LastErrorCode() != FileError::None) {
      const std::string message = LastErrorText();
      GLO.RunAbandoned = true;
      FatalStop(message);
      return false;
    }

    GLO.CharCount = 0;
    openWindow();

    savedPointer_ = run_.file->RecordNumber();
    saved_.assign(run_.key.view());
    run_.saveBuffer();
    run_.file->ClearRecord();
    run_.key.assign(saved_);

    sink_.create();
    if (!sinkOk()) return false;

    run_.file->PositionByKey();
    nextRecord();
    if (readFailed_) return readFailure();

    plusAdded_ = false;
    if (GLO.ReportFile.at(1) != '+') {
      GLO.ReportFile = "+" + std::string(GLO.ReportFile.trimmed());
      plusAdded_ = true;
    }
    sink_.open();
    if (!sinkOk()) return false;

    while (!done_) {
      sink_.write(block_);
      if (!sinkOk()) return false;
      DisplayFields();
      if (!keyboardCheck()) return false;
      nextRecord();
      if (readFailed_) return readFailure();
    }

    sink_.write(kEmptySection);
    if (!sinkOk()) return false;
    if (!keyboardCheck()) return false;
    closeWindow();
    sink_.close();
    if (!sinkOk()) return false;
    removePlus();
    restoreRecord();
    return true;
  }

 private:
  void openWindow() {
    const WindowPlace p = placeOf(run_.window);
    kind_ = GLO.JobKind == 1 ? "Page Layout" : GLO.JobKind == 2 ? "Verse Layout" : "";
    window_ = std::make_unique<Window>(7, 53, p.row, p.col, kWindowAttr);
    window_->frame(1, 1, 7, 53, kWindowAttr, Frame::Double)
        .text(2, p.firstCol, "Generating The PCL File For")
        .text(4, p.secondCol, p.second)
        .text(6, 15, "Don't Disturb The Computer");
    // Reads kind_ through this object at each repaint, so it is set before the first
    // DisplayFields.
    window_->display(2, p.kindCol, 12, [this] { return kind_; });
    OpenScreen(*window_);
    windowOpen_ = true;
    DisplayFields();
  }

  void closeWindow() {
    if (windowOpen_) CloseScreen();
    windowOpen_ = false;
  }

  void removePlus() {
    if (plusAdded_ && GLO.ReportFile.at(1) == '+')
      GLO.ReportFile = std::string(GLO.ReportFile.trimmed().substr(1));
    plusAdded_ = false;
  }

  void restoreRecord() {
    run_.file->GetByNumber(savedPointer_);
    // When the old record cannot be read again, the copy taken at the start refills the buffer.
    if (LastErrorCode() != FileError::None) run_.restoreBuffer();
  }

  // Leaves the run the way Ctrl+Esc does: job file kept as written, nothing further sent.
  bool abandon() {
    removePlus();
    closeWindow();
    sink_.close();
    restoreRecord();
    GLO.RunAbandoned = true;
    return false;
  }

  // A job file that could not be written must not be printed as if it were whole.
  bool sinkOk() {
    if (!sink_.failed()) return true;
    // Composed before abandon, whose closing and rereading may replace the last error and which
    // also changes the report name.
    const std::string message = LastErrorText() + " WRITING JOB FILE - " +
                                std::string(trimLeftPlus(GLO.ReportFile.trimmed()));
    abandon();
    FatalStop(message);
    return false;
  }

  static std::string_view trimLeftPlus(std::string_view s) {
    return !s.empty() && s[0] == '+' ? s.substr(1) : s;
  }

  // A record that could not be read (a lost connection to the database server, a damaged
  // file) ends the run as a write failure does: a job cut short must never look whole.
  bool readFailure() {
    const std::string message = LastErrorText() + " READING RECORDS - " + run_.file->FileName();
    abandon();
    FatalStop(message);
    return false;
  }

  // True to carry on; false when the operator abandoned the run.
  bool keyboardCheck() {
    // Empties the whole key queue; keys other than Ctrl+Esc are dropped.
    while (KeyWaiting()) {
      ReadKey();
      if (KeyCode() == key::CtrlEsc) return abandon();
    }
    return true;
  }

  // Leaves either a filled block or done_ set. With the key A1 and records A1, A1, B2 it supplies
  // two blocks and stops at B2, which relies on records arriving in key order.
  void nextRecord() {
    for (;;) {
      if (run_.file->AtEnd()) {
        readFailed_ = LastErrorCode() != FileError::None;
        done_ = true;
        return;
      }
      run_.file->NextRecord();
      if (LastErrorCode() != FileError::None) {
        // Running out of records is the normal end; any other error marks the read as failed.
        readFailed_ = LastErrorCode() != FileError::NoMoreRecords;
        run_.key.assign(saved_);
        done_ = true;
        return;
      }
      DisplayFields();
      if (run_.key.view() != std::string_view(saved_)) {
        run_.key.assign(saved_);
        done_ = true;
        return;
      }
      // Called before the wanted test, so fill also runs for records that are then passed over.
      run_.fill(block_);
      if (run_.wanted && run_.key.view() != run_.wanted->view()) continue;
      return;
    }
  }

  const JobRun& run_;
  JobSink& sink_;
  std::unique_ptr<Window> window_;
  bool windowOpen_ = false;
  std::string kind_;
  bool done_ = false;
  bool readFailed_ = false;
  bool plusAdded_ = false;
  std::int32_t savedPointer_ = 0;
  std::string saved_;
  std::string block_;
};

}  // namespace

bool settingsNotNoted() { return settingsNotNotedFlag(); }
void clearSettingsNotNoted() { settingsNotNotedFlag() = false; }

bool runJob(const JobRun& run, JobSink& sink) {
  Generation generation(run, sink);
  return generation.go();
}

JobRun pageJobRun(bool multiUp, std::function<void(std::string&)> fill) {
  // Both callbacks share this one buffer, which lives as long as any copy of the run holds them.
  auto saved = std::make_shared<ObiRecord>();
  JobRun run;
  run.reportFile = pageJobFile();
  run.file = &OBITDATA;
  run.key = OBI.Name.ref();
  run.noted = SYS.LastName.ref();
  // Left unset for standard runs, which then take every record with the key.
  if (multiUp) run.wanted = GLO.Name.ref();
  run.window = multiUp ? GenerationWindow::MultiUpPage : GenerationWindow::Standard;
  run.fill = std::move(fill);
  run.saveBuffer = [saved] { *saved = OBI; };
  run.restoreBuffer = [saved] { OBI = *saved; };
  return run;
}

// Follows pageJobRun step for step, with the verse file and the MCD buffer in place of the page
// ones.
JobRun verseJobRun(bool multiUp, std::function<void(std::string&)> fill) {
  auto saved = std::make_shared<McdRecord>();
  JobRun run;
  run.reportFile = verseJobFile();
  run.file = &VERSES;
  run.key = MCD.Code.ref();
  run.noted = SYS.LastVerse.ref();
  if (multiUp) run.wanted = GLO.VerseCode.ref();
  run.window = multiUp ? GenerationWindow::MultiUpVerse : GenerationWindow::Standard;
  run.fill = std::move(fill);
  run.saveBuffer = [saved] { *saved = MCD; };
  run.restoreBuffer = [saved] { MCD = *saved; };
  return run;
}

}  // namespace talvorin
