#include "setup/reprint.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "jobs/last_run.hpp"
#include "setup/handoff.hpp"
#include "base/env.hpp"
#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "screen/keys.hpp"
#include "textfiles/report.hpp"
#include "screen/screen.hpp"
#include "textfiles/text_file.hpp"
#include "shell/globals.hpp"
#include "setup/window_loop.hpp"

namespace talvorin {
void COPIES() {
  GLO.ReportFile = kCopiesFile;
  // Written to this program's own copies file: COPIES.TXT is part of the last run, which only
  // a whole new run (or a reprint) replaces.
  Text<64> device(pendingCopiesFile());
  static const struct RemoveAtExit {
    ~RemoveAtExit() {
      TextFile pending{pendingCopiesFile()};
      pending.RemoveFile();
    }
  } removeAtExit;
  // A signal that ends the program (the terminal closed) runs no destructor: it removes the
  // file itself.
  setSignalExitFile(hostPath(pendingCopiesFile()));
  bool failed = false;
  std::string why;
  {
    Report creation(device.ref());
    creation.PrintDetail("\r");
    creation.CloseReport();
    if (creation.failed()) {
      failed = true;
      why = LastErrorText();
    }
  }
  bool plusAdded = false;
  if (device.view()[0] != '+') {
    device = "+" + std::string(device.trimmed());
    plusAdded = true;
  }
  if (!failed) {
    Report copies(device.ref(), Report::Options{&GLO.ReportPage, &GLO.ReportLine, "\r", "\r"});
    copies.OpenReport();
    Text<6> locCopies;
    // Without blanks on either side, as in the page job's copies slot (a typed " 7" is a number).
    locCopies = "\x1b&l" + std::string(trimLeft(GLO.Quantity.trimmed())) + "X";
    copies.PrintDetail(std::string(locCopies.view()) + "\r\n\r");
    copies.PrintDetail("\r");
    copies.CloseReport();
    if (copies.failed()) {
      failed = true;
      why = LastErrorText();
    }
  }
  if (plusAdded) device = std::string(device.trimmed().substr(1));
  if (failed) {
    // No half copies file is ever taken by a run: the next run refuses until a Pages step
    // writes it whole.
    TextFile temp{std::string(device.trimmed())};
    temp.RemoveFile();
    markPendingCopiesLost();
    FatalStop("Cannot Write " + std::string(GLO.ReportFile.view()) + " - Error: " + why);
  }
}



namespace {

// The run a "Y" would send, on two rows of 80 columns below the window: who, which verse, how
// many copies, when and where on the first, the form on the second, so that none of them is
// cut. A workstation that does not fit is left out before anything else is shortened.
std::pair<std::string, std::string> lastRunLines(const RunDescription& run) {
  constexpr std::size_t kRow = 80;
  std::string who = "Last Run: " + run.person + ", Verse " + run.verse + ", " + copiesText(run.copies) + ", " +
                    run.when.substr(0, 16);
  if (!run.workstation.empty() && who.size() + 2 + run.workstation.size() <= kRow) who += ", " + run.workstation;
  return {who, "Form: " + run.form};
}

}  // namespace

void REPRINT() {
  // The shadow is two strips of their own, so the corners beside it keep what is beneath.
  Window shadowRight(8, 2, 6, 64, 0x0F);
  Window shadowBelow(1, 47, 13, 18, 0x0F);
  Window w(8, 48, 5, 16, 0x4F);
  w.frame(1, 1, 8, 48, 0x4F, Frame::Double)
      .text(1, 17, " PRINT RUN REPRINT ")
      .colour(1, 17, 1, 19, 0x0E)
      .text(3, 5, "Do you wish to reprint the last run?: [")
      .text(3, 45, "]")
      .text(5, 7, "(Same Style, Name, Verse and Quanity)", 0x4E)
      .text(7, 3, "[Esc] Exit")
      .paint(4, 42, 1, 3, 0x44);
  const int first = w.step(7, 13);
  const int answer = w.choice(3, 44, GLO.Reprint.ref(), "YN", 0x4F);
  const int last = w.step(4, 45);
  // Below the window, the run a "Y" would send, so nobody reprints the wrong family.
  const RunDescription run = describeLastRun();
  // "Y" sends this run or nothing, even when another program makes a new one meanwhile.
  const ReprintOf onlyThis(run);
  std::string named;
  std::string form;
  if (lastRunState() != LastRunState::Finished) {
    named = "There Is No Finished Print Run To Reprint";
  } else if (!run.known) {
    named = "The Last Run Was Not Noted: Whose Cards It Holds Is Not Known";
  } else {
    std::tie(named, form) = lastRunLines(run);
  }
  Window runLine(form.empty() ? 1 : 2, 80, 15, 1, 0x1F);
  runLine.text(1, 1, centred80(named));
  if (!form.empty()) runLine.text(2, 1, centred80(form));
  ScopedScreen right(shadowRight);
  ScopedScreen below(shadowBelow);
  ScopedScreen lineOpen(runLine);
  ScopedScreen open(w);
  HideCursor();
  PlayTone(3000, 10);
  DisplayFields();
  runWindowLoop(first, last, [answer](int field, int) {
    if (field == answer && GLO.Reprint.view() == "Y") PRNTCOPY();
  });
}

}  // namespace talvorin
