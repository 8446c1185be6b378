#pragma once
// Records of a demo installation found by what they are, not by name, so the tests follow the
// demo data when it changes: the first form of each type letter, the first person and the
// first verse in key order.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/paths.hpp"
#include "shell/records.hpp"

namespace talvorin::preview {

struct DemoPicks {
  std::map<char, std::string> formOfType;
  std::string person;
  std::string verse;
};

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

}  // namespace talvorin::preview
