#pragma once
// A temporary installation with the data files a job run reads (SYSTEM, OBITDATA, VERSES,
// FONTS), the headless screen, and the small data set the expected job files in
// tests/fixtures/jobs/ were worked out for (make_fixtures.py there describes it).

#include <string>
#include <vector>

#include "screen/headless.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "support/open_install.hpp"

namespace talvorin::testing {

inline const std::string kEsc = "\x1b";

// FONTS.DAT record: the selection command and one width for every slot.
inline void addFont(std::int16_t number, const std::string& select, std::int16_t width) {
  OpenInstall::addFont(number, select, width);
}

// The person of the fixtures; body1 tells two records of one name apart.
inline std::int32_t addPerson(const std::string& name, const std::string& body1 = "The Lord is my shepherd") {
  OBITDATA.ClearRecord();
  OBI.Name = name;
  OBI.NameFont = 2;
  OBI.Line1 = "In Loving Memory";
  OBI.Line1Font = 1;
  OBI.Line3 = "March 3, 1931";
  OBI.Line3Font = 1;
  OBI.Line4Part1 = "Born in";
  OBI.Line4Part2 = "Leeds";
  OBI.Line4Font = 1;
  OBI.Line5Font = 1;
  OBI.Line6Part1 = "Died";
  OBI.Line6Part2 = ",";
  OBI.Line6Font = 1;
  OBI.Line7 = "Rest in peace";
  OBI.Line7Font = 1;
  OBI.Body[1] = body1;
  OBI.Body[2] = "I shall not want";
  OBI.Body[21] = "Amen";
  OBI.BodyFont[1] = 1;
  OBI.BodyFont[2] = 1;
  OBI.BodyFont[21] = 3;  // not in FONTS.DAT
  OBITDATA.AddRecord();
  return OBITDATA.RecordNumber();
}

inline std::int32_t addVerse(const std::string& code) {
  VERSES.ClearRecord();
  MCD.Code = code;
  MCD.Line[1] = "The Lord Is My Shepherd";
  MCD.Line[2] = "The Lord is my shepherd; I shall not want.";
  MCD.Line[3] = "He maketh me to lie down in green pastures:";
  for (std::size_t k = 5; k <= 16; ++k) MCD.Line[k] = "Line " + std::to_string(k) + " of the verse";
  MCD.Line[17] = "Amen.";
  VERSES.AddRecord();
  return VERSES.RecordNumber();
}

// The installation, open as the program holds it during a print run.
class JobInstall : public OpenInstall {
 public:
  JobInstall() : OpenInstall{&SYSTEM, &OBITDATA, &VERSES, &FONTS}, screen(InstallHeadless()) {
    addSettings();
    addFont(1, kEsc + "(s1p12v0s0b4101T", 25);
    addFont(2, kEsc + "(s1p18v1s3b4101T", 31);
  }

  // Settings record fields as a run finds them.
  void settings(const char* pageRule, const char* verseBorder) {
    SYSTEM.GetByNumber(1);
    SYS.PageRule = pageRule;
    SYS.VerseBorder = verseBorder;
    SYSTEM.PutRecord();
  }
  std::string pageJob() const { return data("PCLPRINT.TXT"); }
  std::string verseJob() const { return data("PCLVERSE.TXT"); }
  static std::string fixture(const std::string& name) {
    return TempInstall::read(std::string(TALVORIN_FIXTURES) + "/jobs/" + name);
  }

  HeadlessBackend& screen;
};

}  // namespace talvorin::testing
