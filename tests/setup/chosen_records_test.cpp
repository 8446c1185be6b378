// "Start Printing Now" and F5 check the form, verse and person the summary shows against the
// files: one that another program renamed or deleted since it was picked sends nothing, says
// so on the message row naming it, and opens its step's list again. The fit warning follows
// the chosen records when another program changes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "operator_fixture.hpp"
#include "jobs/picture_boxes.hpp"
#include "setup/chosen_records.hpp"

namespace talvorin::testing {
namespace {

auto& nameOf(ObiRecord& r) { return r.Name; }
auto& codeOf(McdRecord& r) { return r.Code; }
auto& formOf(ForRecord& r) { return r.Name; }

class ChosenRecordsTest : public ::testing::Test {
 protected:
  void press(const std::vector<int>& keys) {
    for (int k : keys) install().screen().press(k);
  }
  // Picks form, verse and person by arrows and completes the Pages step: the menu is next.
  // Returns the number of keys pressed.
  std::size_t pickAll(const std::string& form, const std::string& verse, const std::string& person) {
    std::vector<int> keys = arrowsFrom(0, indexOf(forms, form));
    keys.push_back(key::Enter);
    for (int k : arrowsFrom(openingRow(verses, "NONE"), indexOf(verses, verse))) keys.push_back(k);
    keys.push_back(key::Enter);
    for (int k : arrowsFrom(0, indexOf(names, person))) keys.push_back(k);
    keys.push_back(key::Enter);
    keys.push_back(key::Enter);  // the pages as they are
    press(keys);
    return keys.size();
  }
  bool listOpenAt(std::size_t i, std::string_view title) const {
    return install().backend->screens.at(i).find(title) != std::string::npos;
  }
  OperatorInstall& install() const { return *made_; }
  void fresh() {
    made_.reset();
    made_ = std::make_unique<OperatorInstall>();
  }
  std::set<std::string> personsSent(std::size_t run) const {
    return personsIn(install().backend->sent.at(run).page, {names.begin(), names.end()});
  }

  std::unique_ptr<OperatorInstall> made_ = std::make_unique<OperatorInstall>();
  const std::vector<std::string> forms = formKeys();
  const std::vector<std::string> verses = verseKeys();
  const std::vector<std::string> names = nameKeys();
};

struct Gone {
  std::string what;                  // "form", "verse", "person"
  bool rename;                       // renamed, else deleted
  int startKey;                      // key::Enter for Start, key::F5 for a reprint
  std::string message;               // row 24 from column 2
  std::string listTitle;             // the list open after the message
};

TEST_F(ChosenRecordsTest, ARecordGoneSincePickedSendsNothingAndNamesIt) {
  const std::string form = "Single Card - Upper Half", verse = "PSALM23", person = "Rosa Delgado";
  const std::vector<Gone> cases = {
      {"person", true, key::Enter, "Not Printed: Name \"Rosa Delgado\" Was Renamed By Another Program", "PRINT WHICH NAME?"},
      {"person", false, key::Enter, "Not Printed: Name \"Rosa Delgado\" Was Deleted By Another Program", "PRINT WHICH NAME?"},
      {"verse", true, key::Enter, "Not Printed: Verse \"PSALM23\" Was Renamed By Another Program", "USE WHICH VERSE?"},
      {"verse", false, key::F5, "Not Printed: Verse \"PSALM23\" Was Deleted By Another Program", "USE WHICH VERSE?"},
      {"form", true, key::F5,
       "Not Printed: Form \"Single Card - Upper Half\" Was Renamed By Another Program", "PRINT ON WHICH FORM?"},
      {"form", false, key::Enter,
       "Not Printed: Form \"Single Card - Upper Half\" Was Deleted By Another Program", "PRINT ON WHICH FORM?"},
  };
  for (const Gone& c : cases) {
    SCOPED_TRACE(c.what + (c.rename ? " renamed" : " deleted") + (c.startKey == key::F5 ? ", F5" : ", Start"));
    fresh();
    install().backend->keepScreens = true;
    const std::size_t start = pickAll(form, verse, person);
    // A first run, so that F5 has a finished run to send.
    press({key::Enter});
    install().screen().pressAfterIdle(c.startKey, 1);
    // Keys typed ahead of the refusal (the reprint's Y and Enter) are dropped, never picked.
    install().screen().press({'Y', key::Enter});
    for (int i = 0; i < 4; ++i) install().screen().pressAfterIdle(key::Escape, 1);
    install().backend->beforeKey[start + 1] = [&] {
      if (c.what == "person") {
        OtherProgram<ObiRecord> other(kObiLayout);
        ASSERT_TRUE(other.read(person, nameOf));
        if (c.rename) other.buffer.Name = "Rosa Delgado-Ruiz", other.rewrite();
        else other.remove();
      } else if (c.what == "verse") {
        OtherProgram<McdRecord> other(kMcdLayout);
        ASSERT_TRUE(other.read(verse, codeOf));
        if (c.rename) other.buffer.Code = "PSALM-23", other.rewrite();
        else other.remove();
      } else {
        OtherProgram<ForRecord> other(kForLayout);
        ASSERT_TRUE(other.read(form, formOf));
        if (c.rename) other.buffer.Name = "Single Card, Upper Half", other.rewrite();
        else other.remove();
      }
    };
    std::string where;
    ASSERT_TRUE(install().runSetUp(where)) << where;
    ASSERT_EQ(install().backend->sent.size(), 1u) << "only the first run is sent";
    const std::size_t next = start + 4;  // the key after the refused Start or F5 and the two dropped
    ASSERT_GT(install().backend->screens.size(), next);
    ASSERT_FALSE(install().backend->atPause.empty());
    EXPECT_EQ(rowOf(install().backend->atPause.back(), 24).substr(1), c.message);
    EXPECT_LE(c.message.size(), 79u);
    EXPECT_TRUE(listOpenAt(next, c.listTitle)) << install().backend->screens.at(next);
    EXPECT_FALSE(listOpenAt(next, "PRINT RUN REPRINT"));
  }
}

// The refusal of a run is about the run refused: once the operator has picked again and the
// next run is sent, the message row no longer says "Not Printed" when the screen comes back.
TEST_F(ChosenRecordsTest, ARefusalIsGoneOnceTheNextRunIsSent) {
  install().backend->keepScreens = true;
  const std::size_t start = pickAll("Single Card - Upper Half", "PSALM23", "Rosa Delgado");
  install().backend->beforeKey[start] = [] {
    OtherProgram<ObiRecord> other(kObiLayout);
    ASSERT_TRUE(other.read("Rosa Delgado", nameOf));
    other.remove();
  };
  // Start is refused and the name list opens; the bar's person is picked, the pages kept and
  // Start chosen again.
  press({key::Enter});
  install().screen().pressAfterIdle(key::Enter, 1);
  press({key::Enter, key::Enter});
  install().screen().pressAfterIdle(key::CtrlEsc, 1);
  std::string where;
  ASSERT_TRUE(install().runSetUp(where)) << where;
  ASSERT_EQ(install().backend->sent.size(), 1u);
  ASSERT_FALSE(install().backend->screens.empty());
  EXPECT_EQ(rowOf(install().backend->screens.back(), 24).find("Not Printed"), std::string::npos)
      << install().backend->screens.back();
}

// The person picked was renamed, but the name has another record: the run prints that one,
// which is still the person the summary shows.
TEST_F(ChosenRecordsTest, ANameWithAnotherRecordLeftStillPrintsThatName) {
  const std::size_t start = pickAll("Single Card - Upper Half", "PSALM23", "Harold Brennan");
  press({key::Enter});
  install().screen().pressAfterIdle(key::CtrlEsc, 1);
  install().backend->beforeKey[start] = [] {
    OtherProgram<ObiRecord> other(kObiLayout);
    ASSERT_TRUE(other.read("Harold Brennan", nameOf));
    other.buffer.Name = "Harold Brennan Jr.";
    other.rewrite();
  };
  std::string where;
  ASSERT_TRUE(install().runSetUp(where)) << where;
  ASSERT_EQ(install().backend->sent.size(), 1u);
  EXPECT_EQ(personsSent(0), std::set<std::string>{"Harold Brennan"});
}

// A long name is shortened to keep the message on its row.
TEST_F(ChosenRecordsTest, TheMessageOfALongNameFitsTheRow) {
  OtherProgram<ObiRecord> other(kObiLayout);
  ASSERT_TRUE(other.read("Rosa Delgado", nameOf));
  other.buffer.Name = std::string(50, 'M');
  other.rewrite();
  ChosenRecords chosen;
  chosen.person = "Rosa Delgado";
  const ChosenCheck check = checkChosenRecords(chosen);
  EXPECT_EQ(check.redo, RedoStep::Name);
  EXPECT_EQ(check.message, "Not Printed: Name \"Rosa Delgado\" Was Deleted By Another Program");
  chosen.person = std::string(50, 'Z');
  const ChosenCheck longer = checkChosenRecords(chosen);
  EXPECT_EQ(longer.message.size(), 79u);
  EXPECT_NE(longer.message.find("ZZZ...\" Was Deleted"), std::string::npos) << longer.message;
}

// The warning beside the verse is worked out again when another program changes a line of the
// chosen person, and names the line that runs over.
TEST_F(ChosenRecordsTest, TheFitWarningFollowsAChangeByAnotherProgram) {
  const std::size_t start = pickAll("Single Card - Upper Half", "PSALM23", "Rosa Delgado");
  // On the menu: back to the Pages field, on to the menu, back again, leave.
  press({key::Escape, key::Enter, key::Escape});
  install().screen().press(key::CtrlEsc);
  install().backend->keepScreens = true;
  const auto setLine3 = [](std::string text) {
    return [text] {
      OtherProgram<ObiRecord> other(kObiLayout);
      ASSERT_TRUE(other.read("Rosa Delgado", nameOf));
      other.buffer.Line3 = text;
      other.buffer.Line3Font = 4;  // 12 pt: 50 W are wider than the card
      other.rewrite();
    };
  };
  install().backend->beforeKey[start] = setLine3(std::string(60, 'W'));
  install().backend->beforeKey[start + 2] = setLine3("Born May 1, 1952");
  std::string where;
  ASSERT_TRUE(install().runSetUp(where)) << where;
  const auto& screens = install().backend->screens;
  ASSERT_GT(screens.size(), start + 3);
  EXPECT_EQ(warningOf(screens[start + 1]), "1 Line Runs Past The Card: Line 3");
  EXPECT_EQ(warningOf(screens[start + 3]), warningOf(screens[start - 1])) << "fixed again: as before";
}

// Another program's change to the chosen person's Line 3, in 12 pt: 60 W run past the card.
std::function<void()> setLine3Of(const std::string& person, std::string text) {
  return [person, text] {
    OtherProgram<ObiRecord> other(kObiLayout);
    ASSERT_TRUE(other.read(person, nameOf));
    other.buffer.Line3 = text;
    other.buffer.Line3Font = 4;
    other.rewrite();
  };
}

// Another program's change to font 4: every character three times as wide.
void widenFont4() {
  FonRecord buffer{};
  RecordFile fonts(kFonLayout, &buffer);
  fonts.OpenShared();
  fonts.ClearRecord();
  buffer.Number = 4;
  fonts.GetByKey();
  ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
  for (std::size_t k = 1; k <= 92; ++k) buffer.Width[k] = static_cast<std::int16_t>(buffer.Width[k] * 3);
  fonts.PutRecord();
  fonts.CloseFile();
}

// While the action menu waits, the warning follows another program's change before any key is
// pressed: a line made too long, or the widths of its font.
// Another program's photo box over the whole card of the form: every line of it runs into it.
std::function<void()> photoBoxOverCardOf(const std::string& form) {
  return [form] {
    PictureBoxTable t = loadPictureBoxes();
    FormPictures p;
    PictureBox box;
    box.width = Decimal2::fromInt(4);
    box.height = Decimal2::fromInt(5);
    p.photo = box;
    t.set(form, p);
    std::string error;
    ASSERT_TRUE(savePictureBoxes(t, error)) << error;
  };
}

// Another program's removal of every photo box.
void noPhotoBoxes() {
  std::string error;
  ASSERT_TRUE(savePictureBoxes(PictureBoxTable{}, error)) << error;
}

TEST_F(ChosenRecordsTest, TheFitWarningFollowsAnotherProgramWhileTheMenuWaits) {
  struct Case {
    const char* name;
    std::string line3;  // as the run is chosen
    std::function<void()> change;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"line made too long", "Born May 1, 1952", setLine3Of("Rosa Delgado", std::string(60, 'W')),
       "1 Line Runs Past The Card: Line 3"},
      // Font 4 prints most of her card's lines.
      {"font made wider", "Born May 1, 1952 in Duluth", widenFont4, "20 Lines Run Past The Card: Line 3"},
      {"photo box put over the lines", "Born May 1, 1952", photoBoxOverCardOf("Single Card - Upper Half"),
       "PHOTO"},
      {"photo box taken away", "Born May 1, 1952", noPhotoBoxes, ""},
  };
  for (const auto& [name, line3, change, warning] : cases) {
    SCOPED_TRACE(name);
    fresh();
    setLine3Of("Rosa Delgado", line3)();
    if (std::string_view(name) == "photo box taken away") photoBoxOverCardOf("Single Card - Upper Half")();
    const std::size_t start = pickAll("Single Card - Upper Half", "PSALM23", "Rosa Delgado");
    // On the menu: the bar down (no step is completed), then keys only after a few waits.
    press({key::Down});
    install().screen().pressAfterIdle(key::Up, 3);
    install().screen().pressAfterIdle(key::CtrlEsc, 1);
    install().backend->keepScreens = true;
    install().backend->beforeKey[start] = change;
    std::string where;
    ASSERT_TRUE(install().runSetUp(where)) << where;
    const auto& screens = install().backend->screens;
    ASSERT_GT(screens.size(), start + 1);
    if (std::string_view(warning) == "PHOTO") {
      EXPECT_EQ(warningOf(screens[start]), "") << "the lines still fitted";
      EXPECT_NE(warningOf(screens[start + 1]).find("Run Into The Photo Box"), std::string::npos)
          << warningOf(screens[start + 1]);
    } else if (std::string_view(name) == "photo box taken away") {
      EXPECT_NE(warningOf(screens[start]).find("Run Into The Photo Box"), std::string::npos) << warningOf(screens[start]);
      EXPECT_EQ(warningOf(screens[start + 1]), warning);
    } else {
      EXPECT_EQ(warningOf(screens[start]), "") << "the lines still fitted";
      EXPECT_EQ(warningOf(screens[start + 1]), warning);
    }
  }
}


// "Start Printing Now" judges the records as they are at Start: a line made too long (or a
// photo box put over the lines) after the warning last looked is not printed unseen. The run is
// refused, the new warning shown, and the next Start prints what it warns of. A line fixed
// meanwhile prints at once.
TEST_F(ChosenRecordsTest, StartNeverPrintsALineTheScreenDidNotWarnOf) {
  struct Case {
    const char* name;
    std::string before;            // Line 3 when the run is chosen
    std::function<void()> change;  // just before Start
    std::string printed;           // Line 3 as the run prints it
    bool refused;
    std::string warningAfter;
  };
  const std::string longLine(60, 'W');
  const std::string form = "Single Card - Upper Half";
  const std::vector<Case> cases = {
      {"made too long", "Born May 1, 1952", setLine3Of("Rosa Delgado", longLine), longLine, true,
       "1 Line Runs Past The Card: Line 3"},
      {"fixed", longLine, setLine3Of("Rosa Delgado", "Born May 1, 1952"), "Born May 1, 1952", false, ""},
      {"a photo box put over the lines", "Born May 1, 1952", photoBoxOverCardOf(form), "Born May 1, 1952", true,
       "Lines Run Into The Photo Box: "},
      {"a photo box put over the lines beside one past the card", longLine, photoBoxOverCardOf(form), longLine, true,
       "1 Line Past Card, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    setLine3Of("Rosa Delgado", c.before)();
    install().backend->keepScreens = true;
    const std::size_t start = pickAll(form, "PSALM23", "Rosa Delgado");
    press({key::Enter});  // Start, the change made just before it is taken
    if (c.refused) install().screen().pressAfterIdle(key::Enter, 1);  // Start again, warned
    install().screen().pressAfterIdle(key::CtrlEsc, 1);
    install().backend->beforeKey[start] = c.change;
    std::string where;
    ASSERT_TRUE(install().runSetUp(where)) << where;
    const auto& b = *install().backend;
    ASSERT_EQ(b.sent.size(), 1u);
    const std::vector<std::string> texts = placedTexts(b.sent[0].page);
    // A line its slot cut is placed as its first part.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [&](const std::string& t) { return t.size() >= 10 && c.printed.starts_with(t); }))
        << "the run prints the line as it is at Start";
    ASSERT_GT(b.screens.size(), start + 1);
    bool told = false;
    for (const std::string& shown : b.atPause) told = told || rowOf(shown, 24).substr(1).starts_with(kFitChangedMessage);
    EXPECT_EQ(told, c.refused) << "a refusal says why on the message row";
    const std::string after = warningOf(b.screens[start + 1]);
    if (c.warningAfter.empty()) {
      EXPECT_EQ(after, "");
    } else {
      EXPECT_NE(after.find(c.warningAfter), std::string::npos) << after;
    }
  }
}

}  // namespace
}  // namespace talvorin::testing
