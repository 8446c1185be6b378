// Runs started again from the set-up screen print what its summary shows: a second "Start
// Printing Now" prints the same person on every demo form, and after a new form pick the name
// list opens on the person the summary shows. Judged from the bytes of the jobs sent.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "operator_fixture.hpp"

namespace talvorin::testing {
namespace {

class RepeatedRun : public ::testing::Test {
 protected:
  void press(const std::vector<int>& keys) {
    for (int k : keys) install.screen().press(k);
  }
  // A key typed once the run before has ended (a run drops what is typed meanwhile).
  void afterRun(int k) { install.screen().pressAfterIdle(k, 1); }

  // Picks the form, the verse and the person by arrows from where each list opens.
  void pick(const std::string& form, const std::string& verse, int personRow, int nameListAt = 0) {
    press(arrowsFrom(0, indexOf(forms, form)));
    press({key::Enter});
    press(arrowsFrom(openingRow(verses, "NONE"), indexOf(verses, verse)));
    press({key::Enter});
    press(arrowsFrom(nameListAt, personRow));
    press({key::Enter});
  }

  std::set<std::string> personsSent(std::size_t run) const {
    return personsIn(install.backend->sent.at(run).page, {names.begin(), names.end()});
  }

  OperatorInstall install;
  const std::vector<std::string> forms = formKeys();
  const std::vector<std::string> verses = verseKeys();
  const std::vector<std::string> names = nameKeys();
};

TEST_F(RepeatedRun, ASecondStartPrintsTheSamePersonOnEveryForm) {
  const std::string verse = verses.front();
  for (const std::string person : {"Harold Brennan", "Rosa Delgado"}) {
    for (const std::string& form : forms) {
      SCOPED_TRACE(form + " / " + person);
      install.restart();
      pick(form, verse, indexOf(names, person));
      press({key::Enter, key::Enter});  // the pages as they are; "Start Printing Now"
      afterRun(key::Enter);              // and once more
      afterRun(key::CtrlEsc);
      std::string where;
      ASSERT_TRUE(install.runSetUp(where)) << where;
      ASSERT_EQ(install.backend->sent.size(), 2u) << install.screen().dump(true);
      EXPECT_EQ(personsSent(0), std::set<std::string>{person});
      EXPECT_EQ(personsSent(1), std::set<std::string>{person});
      EXPECT_TRUE(install.backend->sent[1].page == install.backend->sent[0].page) << "the second page job differs";
      EXPECT_EQ(GLO.Name.trimmed(), person);
      EXPECT_EQ(OBI.Name.trimmed(), person);
    }
  }
}

TEST_F(RepeatedRun, ANewFormPickOpensTheNameListOnThePersonTheSummaryShows) {
  const std::string person = "Rosa Delgado";
  pick(forms[0], verses.front(), indexOf(names, person));
  press({key::Enter, key::Enter});  // pages, Start
  // Back to the form list (menu, Pages field, name list, verse list), another form, the verse
  // under the bar, and the person the name list opens on.
  afterRun(key::Escape);
  press({key::Escape, key::Escape, key::Escape, key::Down, key::Enter, key::Enter, key::Enter});
  press({key::Enter, key::Enter});  // pages, Start
  afterRun(key::CtrlEsc);
  std::string where;
  ASSERT_TRUE(install.runSetUp(where)) << where;
  ASSERT_EQ(install.backend->sent.size(), 2u) << install.screen().dump(true);
  EXPECT_EQ(personsSent(0), std::set<std::string>{person});
  EXPECT_EQ(personsSent(1), std::set<std::string>{person});
  EXPECT_EQ(GLO.FormName.trimmed(), forms[1]);
}

}  // namespace
}  // namespace talvorin::testing
