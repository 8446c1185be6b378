#include "shell/talvorin.hpp"

#include <string>
#include <string_view>

#include "base/file_error.hpp"
#include "screen/screen.hpp"
#include "base/text.hpp"
#include "records/store_factory.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

// The text centred in a line of `width` columns, blank on both sides.
std::string centred(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  const std::size_t left = (width - text.size()) / 2;
  std::string line(width, ' ');
  line.replace(left, text.size(), text);
  return line;
}

// A failure start-up cannot repair: the message comes back for as long as the operator
// declines to end the program.
[[noreturn]] void stopFor(const std::string& message) {
  for (;;) FatalStop(message);
}

std::string failure(std::string_view what, const Text<64>& fileName) {
  return std::string(what) + std::string(fileName.view()) + " - Error: " + LastErrorText();
}

// Row 25 back to white on black after a key rebuild.
void clearRow25() {
  SetTextColors(7, 0);
  ClearArea(25, 1, 1, 80);
}

}  // namespace

void TALVORIN(MainScreen mainScreen) {
  // The settings record decides the colours. No error is examined: without SYSTEM.DAT or its
  // record 1 the buffer keeps its blank initial value. It is only read, beside the other
  // programs that have the file open: a sole-use open would miss the settings whenever another
  // workstation runs, and would make one that starts at the same moment fail to share the file.
  SYSTEM.OpenReadOnly();
  if (SYSTEM.isOpen()) SYSTEM.GetByNumber(1);
  SYSTEM.CloseFile();

  if (SYS.Color == "N") {
    SetColorMap(GLO.MonoColors);
  } else if (SYS.Color == "Y") {
    SetColorMap();
  }

  SetTextColors(7, 0);
  ClearArea();
  G_OPENFILES();
  SetTextColors();
  mainScreen();
}

void G_OPENFILES() {
  // The waiting window: the whole display, "Please Wait..." on a bright white on blue bar.
  // It is not closed: the clear at the end removes it, and it must outlive the run.
  static Window waiting(0x07);
  static const bool built = [] {
    waiting.paint(1, 1, 1, 15, 0x1F).text(1, 1, "Please Wait...", 0x1F);
    return true;
  }();
  (void)built;

  SetTextColors();
  OpenScreen(waiting);
  for (RecordFile* const* file = allDataFiles(); file != allDataFiles() + kDataFileCount; ++file) {
    G_OPENFILES2(**file);
  }
  ClearArea();
}

void G_OPENFILES2(RecordFile& file) {
  Text<64> locFileName;
  locFileName = file.FileName();

  file.OpenShared();
  if (LastErrorCode() == FileError::None) return;

  switch (LastErrorCode()) {
    case FileError::KeysNeedRebuilding: {
      SetTextColors(0, 7);
      ShowText(25, 1, centred("REBUILDING KEY FILES FOR " + std::string(locFileName.trimmed()), 80));
      ShowNow();  // the rebuild waits for no key: show the line before it starts
      file.CloseFile();
      file.OpenExclusive();
      if (LastErrorCode() != FileError::None && LastErrorCode() != FileError::KeysNeedRebuilding) {
        stopFor(failure("Cannot Share ", locFileName));
      }
      file.RebuildKeys();
      if (LastErrorCode() != FileError::None) stopFor(failure("Cannot Build ", locFileName));
      clearRow25();
      file.CloseFile();
      file.OpenShared();
      if (LastErrorCode() != FileError::None) stopFor(failure("Cannot Share ", locFileName));
      clearRow25();
      return;
    }
    case FileError::MemoMissing:
      stopFor("Cannot Open Memo File for " + std::string(locFileName.view()) + LastErrorText());
    case FileError::NotFound:
      file.CreateFile();
      if (LastErrorCode() != FileError::None) stopFor(failure("Cannot Create ", locFileName));
      file.CloseFile();
      file.OpenShared();
      if (LastErrorCode() != FileError::None) stopFor(failure("Cannot Share ", locFileName));
      return;
    default:
      stopFor(failure("Cannot Share ", locFileName));
  }
}

void closeDataFiles() {
  for (RecordFile* const* file = allDataFiles(); file != allDataFiles() + kDataFileCount; ++file) {
    if ((*file)->isOpen()) (*file)->CloseFile();
  }
  endIdleStoreConnections();
}

}  // namespace talvorin
