#pragma once
// The data tool's demo installation in a temporary folder, and records of it found by what they
// are, not by name, so the tests follow the demo data when it changes: the first form of each
// type letter, the first person and the first verse in key order.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "base/paths.hpp"
#include "shell/records.hpp"
#include "support/temp_install.hpp"
#include "veldata/installation.hpp"

namespace talvorin::testing {

struct DemoPicks {
  std::map<char, std::string> formOfType;
  std::string person;
  std::string verse;
};

// The picks of the installation in `dir`, which becomes the drive root.
inline DemoPicks demoPicks(const std::filesystem::path& dir) {
  setDriveRoot(dir.string());
  DemoPicks picks;
  FORMS.OpenShared();
  FORMS.ClearRecord(ClearMode::Lowest);
  FORMS.PositionByKey();
  while (!FORMS.AtEnd()) {
    FORMS.NextRecord();
    picks.formOfType.emplace(FOR.Type.view()[0], FOR.Name.str());
  }
  FORMS.CloseFile();
  OBITDATA.OpenShared();
  OBITDATA.ClearRecord(ClearMode::Lowest);
  OBITDATA.PositionByKey();
  OBITDATA.NextRecord();
  picks.person = OBI.Name.str();
  OBITDATA.CloseFile();
  VERSES.OpenShared();
  VERSES.ClearRecord(ClearMode::Lowest);
  VERSES.PositionByKey();
  VERSES.NextRecord();
  picks.verse = MCD.Code.str();
  VERSES.CloseFile();
  EXPECT_FALSE(picks.person.empty());
  EXPECT_FALSE(picks.verse.empty());
  for (char type : {'A', 'B', 'C', 'D', 'F'}) EXPECT_TRUE(picks.formOfType.count(type)) << "no demo form of type " << type;
  return picks;
}

// A demo installation of its own (forms of every type, verses, persons, real font widths) in
// the folder "demo" of a temporary installation, made in-process, with its picks.
class DemoInstall {
 public:
  DemoInstall() : dir_(temp_.root() / "demo") {
    std::ostringstream log;
    veldata::demoInstallation(dir_, log);
    picks = demoPicks(dir_);
  }

  // The temporary folder that holds "demo", for other folders a test needs beside it.
  const std::filesystem::path& root() const { return temp_.root(); }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path data() const { return dir_ / "VELDRANE" / "DATA"; }

 private:
  TempInstall temp_;
  std::filesystem::path dir_;

 public:
  DemoPicks picks;
};

}  // namespace talvorin::testing

// The preview's tests use the picks in their own namespace.
namespace talvorin::preview {
using talvorin::testing::demoPicks;
using talvorin::testing::DemoPicks;
}  // namespace talvorin::preview
