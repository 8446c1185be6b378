// The fit warning of a person of many records is worked out between the operator's keys: the
// key after the name step is taken before the warning is complete, and the warning, once the
// screen has waited long enough, names the line of a record far down the person's records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator_fixture.hpp"

namespace talvorin::testing {
namespace {

constexpr const char* kMany = "Agnes M. Aabel";

TEST(FitWarningBetweenKeys, ThePersonsRecordsAreMeasuredWhileTheScreenTakesKeys) {
  OperatorInstall install;
  {
    // More records than the screen measures at once; the one that runs over comes late.
    OtherProgram<ObiRecord> other(kObiLayout);
    for (int i = 1; i <= 150; ++i) {
      other.buffer = ObiRecord{};
      other.buffer.Name = kMany;
      other.buffer.NameFont = 4;
      other.buffer.Line3 = i == 140 ? std::string(50, 'W') : "Born May " + std::to_string(i % 28 + 1) + ", 1952";
      other.buffer.Line3Font = 4;  // 12 pt: 50 W are wider than the card
      other.add();
    }
  }
  const std::vector<std::string> forms = formKeys(), verses = verseKeys(), names = nameKeys();
  std::vector<int> keys = arrowsFrom(0, indexOf(forms, "Single Card - Upper Half"));
  keys.push_back(key::Enter);
  for (int k : arrowsFrom(openingRow(verses, "NONE"), indexOf(verses, "PSALM23"))) keys.push_back(k);
  keys.push_back(key::Enter);
  for (int k : arrowsFrom(0, indexOf(names, kMany))) keys.push_back(k);
  keys.push_back(key::Enter);
  const std::size_t afterName = keys.size();
  keys.push_back(key::Enter);  // typed at once: the pages as they are
  for (int k : keys) install.screen().press(k);
  // Once the screen has waited: back to the Pages field, then leave.
  install.screen().pressAfterIdle(key::Escape, 1);
  install.screen().press(key::CtrlEsc);
  install.backend->keepScreens = true;
  std::string where;
  ASSERT_TRUE(install.runSetUp(where)) << where;
  const auto& screens = install.backend->screens;
  ASSERT_GT(screens.size(), afterName + 1);
  EXPECT_EQ(rowOf(screens[afterName], 7).find(kMany) != std::string::npos, true) << "the name was picked";
  EXPECT_NE(warningOf(screens[afterName]), "1 Line Runs Past The Card: Line 3")
      << "the key after the name step waited for the warning";
  EXPECT_EQ(warningOf(screens[afterName + 1]), "1 Line Runs Past The Card: Line 3");
}

}  // namespace
}  // namespace talvorin::testing
