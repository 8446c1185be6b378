#pragma once
// A temporary installation as a print run finds it: the settings, persons, verses and fonts
// open shared, the headless screen, and a printer map.

#include <string>

#include "screen/headless.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/fresh_program.hpp"
#include "support/temp_install.hpp"

namespace talvorin::testing {

class PrintRunInstall {
  FreshProgramState fresh_;  // before the screen and the files

 public:
  PrintRunInstall() : screen(InstallHeadless()) {
    for (RecordFile* f : {&SYSTEM, &OBITDATA, &VERSES, &FONTS}) {
      f->CreateFile();
      f->OpenShared();
    }
    SYSTEM.ClearRecord();
    SYS.PageRule = "Y";
    SYS.VerseBorder = "Y";
    SYS.Sound = "Y";
    SYS.PrinterPort = 1;
    SYSTEM.AddRecord();
    FONTS.ClearRecord();
    FON.Number = 1;
    const std::string select = "\x1b(s1p12v0s0b4101T";
    for (std::size_t i = 1; i <= 25; ++i)
      FON.Select[i] = static_cast<std::uint8_t>(i <= select.size() ? select[i - 1] : ' ');
    FON.Width.fill(25);
    FONTS.AddRecord();
  }
  ~PrintRunInstall() {
    for (RecordFile* f : {&SYSTEM, &OBITDATA, &VERSES, &FONTS}) f->CloseFile();
  }
  PrintRunInstall(const PrintRunInstall&) = delete;
  PrintRunInstall& operator=(const PrintRunInstall&) = delete;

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
  void writeMap(const std::string& text) const {
    TempInstall::write(install.root() / "VELDRANE" / "PRINTERS.CFG", text);
  }
  std::string data(const std::string& name) const { return TempInstall::read(install.data() / name); }

  TempInstall install;
  HeadlessBackend& screen;
};

}  // namespace talvorin::testing
