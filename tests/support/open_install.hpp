#pragma once
// A temporary installation open as the program holds it: the program's state fresh, the data
// files a test names created empty and open shared (closed again at the end), and the records
// most tests need (the settings record, fonts). PrintRunInstall adds the headless screen and a
// person and verse, as a print run finds them.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_error.hpp"
#include "screen/headless.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/fresh_program.hpp"
#include "support/temp_install.hpp"

namespace talvorin::testing {

class OpenInstall {
  FreshProgramState fresh_;  // first: before the files, and before any screen a user installs

 public:
  explicit OpenInstall(std::initializer_list<RecordFile*> files) : files_(files) {
    // Thrown, not asserted: the benchmarks use these fixtures too. A test reports it as failed.
    for (RecordFile* f : files_) {
      f->CreateFile();
      if (LastErrorCode() == FileError::None) f->OpenShared();
      if (LastErrorCode() != FileError::None) throw std::runtime_error(f->FileName() + ": " + LastErrorText());
    }
  }
  ~OpenInstall() {
    for (RecordFile* f : files_) f->CloseFile();
  }
  OpenInstall(const OpenInstall&) = delete;
  OpenInstall& operator=(const OpenInstall&) = delete;

  // The settings record, record 1, with the page rule and the verse border on.
  static void addSettings(const char* sound = "", std::int16_t printerPort = 0) {
    SYSTEM.ClearRecord();
    SYS.PageRule = "Y";
    SYS.VerseBorder = "Y";
    SYS.Sound = sound;
    SYS.PrinterPort = printerPort;
    SYSTEM.AddRecord();
  }
  // A FONTS.DAT record: the selection command and one width for every slot.
  static void addFont(std::int16_t number, const std::string& select, std::int16_t width) {
    FONTS.ClearRecord();
    FON.Number = number;
    for (std::size_t i = 1; i <= 25; ++i)
      FON.Select[i] = static_cast<std::uint8_t>(i <= select.size() ? select[i - 1] : ' ');
    FON.Width.fill(width);
    FONTS.AddRecord();
  }

  void writeMap(const std::string& text) const {
    TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", text);
  }
  // A file of the data folder, whole.
  std::string data(const std::string& name) const { return TempInstall::read(install.data() / name); }

  TempInstall install;

 private:
  std::vector<RecordFile*> files_;
};

// A temporary installation as a print run finds it: the settings (tones on, port 1), persons,
// verses and one font open shared, and the headless screen.
class PrintRunInstall : public OpenInstall {
 public:
  PrintRunInstall() : OpenInstall{&SYSTEM, &OBITDATA, &VERSES, &FONTS}, screen(InstallHeadless()) {
    addSettings("Y", 1);
    addFont(1, "\x1b(s1p12v0s0b4101T", 25);
  }

  // One person and one verse, current in their buffers and chosen in the shared variables.
  void choosePersonAndVerse() const {
    OBITDATA.ClearRecord();
    OBI.Name = "Jane Doe";
    OBI.NameFont = 1;
    OBI.Line1 = "In Loving Memory";
    OBI.Line1Font = 1;
    OBI.Body[1] = "The Lord is my shepherd";
    OBI.BodyFont[1] = 1;
    OBITDATA.AddRecord();
    VERSES.ClearRecord();
    MCD.Code = "PSALM23";
    MCD.Line[1] = "The Lord Is My Shepherd";
    MCD.Line[2] = "I shall not want.";
    MCD.Font = 1;
    VERSES.AddRecord();
    GLO.Name = "Jane Doe";
    GLO.VerseCode = "PSALM23";
    GLO.VerseFont = "1";
  }

  HeadlessBackend& screen;
};

}  // namespace talvorin::testing
