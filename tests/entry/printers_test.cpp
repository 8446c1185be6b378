// The Printers screen on the headless screen: a port set up with keys only is written into the
// printer map with the map's comments and line ends kept, a port is taken out, and the test
// sheet reaches the printer (a spool folder here).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "entry/screens.hpp"
#include "entry_fixture.hpp"

namespace talvorin::testing {
namespace {

using key::Enter, key::Escape, key::Down, key::Up, key::F5, key::Del;

class PrintersScreen : public EntryFixture {
 protected:
  void SetUp() override {
    EntryFixture::SetUp();
    writeMap("# The office's printers\r\nLPT1=spool:\\VELDRANE\\SPOOL\\\r\n\r\n# LPT3 is the old one\r\nLPT3=offline\r\n");
    std::filesystem::create_directories(install.root() / "VELDRANE" / "SPOOL");
  }
  void writeMap(const std::string& text) {
    std::ofstream(install.root() / "VELDRANE" / "PRINTERS.CFG", std::ios::binary) << text;
  }
  std::string map() const {
    std::ifstream in(install.root() / "VELDRANE" / "PRINTERS.CFG", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(PrintersScreen, APortSetUpWithKeysIsWrittenWithTheMapsCommentsKept) {
  press({Down, Enter});        // LPT2
  press({Down, Down, Enter});  // a network printer
  type("127.0.0.1");
  press({Enter});
  type("59999");
  press({Enter});
  press({Down, Enter});  // no PJL
  const int done = keysSoFar();
  press({Escape});
  runUntilKeysEnd(PRINTERS);
  EXPECT_EQ(map(),
            "# The office's printers\r\nLPT1=spool:\\VELDRANE\\SPOOL\\\r\n\r\n# LPT3 is the old one\r\nLPT3=offline\r\n"
            "LPT2=socket:127.0.0.1:59999\r\n");
  EXPECT_NE(shot(done).find("LPT2  socket:127.0.0.1:59999"), std::string::npos) << shot(done);
  EXPECT_NE(shot(done).find("LPT2 now prints to socket:127.0.0.1:59999"), std::string::npos) << shot(done);
}

// The questions of a network printer are whole: the host field inside its window's border with
// the longest host typed, and the PJL question's sentences on the screen.
TEST_F(PrintersScreen, TheNetworkPrintersQuestionsAreShownWhole) {
  press({Down, Enter});
  press({Down, Down, Enter});
  type(std::string(48, 'h'));
  const int host = keysSoFar();
  press({Enter});
  type("59999");
  press({Enter});
  const int pjl = keysSoFar();
  press({Escape, Escape});
  runUntilKeysEnd(PRINTERS);
  last = shot(host);
  std::string row;
  for (int r = 1; r <= 25 && row.find(std::string(48, 'h')) == std::string::npos; ++r) row = rows(r, r);
  ASSERT_NE(row.find(std::string(48, 'h')), std::string::npos) << last;
  EXPECT_NE(row.find("\u2551", row.find(std::string(48, 'h'))), std::string::npos) << "the field wipes the border\n" << last;
  last = shot(pjl);
  std::string words;
  for (int r = 1; r <= 25; ++r) {
    std::string line = rows(r, r);
    for (const char* edge : {"\u2551", "\u2502", "\u2591"}) {
      for (std::size_t at; (at = line.find(edge)) != std::string::npos;) line.replace(at, std::string(edge).size(), " ");
    }
    words += line;
  }
  std::string flat;
  for (char c : words) {
    if (c == '\n') c = ' ';
    if (c == ' ' && !flat.empty() && flat.back() == ' ') continue;
    flat += c;
  }
  EXPECT_NE(flat.find("Ask the printer to report the sheets it printed (PJL)?"), std::string::npos) << last;
  EXPECT_NE(flat.find("Most network and USB laser printers can; the print log then holds its count."), std::string::npos)
      << last;
}

TEST_F(PrintersScreen, APortTakenOutLeavesTheRestOfTheMap) {
  press({Down, Down, Del, Down, Enter});  // LPT3, take it out
  press({Escape});
  runUntilKeysEnd(PRINTERS);
  EXPECT_EQ(map(), "# The office's printers\r\nLPT1=spool:\\VELDRANE\\SPOOL\\\r\n\r\n# LPT3 is the old one\r\n");
}

TEST_F(PrintersScreen, TheTestSheetReachesThePrinter) {
  press({F5});
  const int sent = keysSoFar();
  press({Escape});
  runUntilKeysEnd(PRINTERS);
  EXPECT_NE(shot(sent).find("Test sheet sent to LPT1"), std::string::npos) << shot(sent);
  int sheets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(install.root() / "VELDRANE" / "SPOOL")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("Talvorin printer test sheet"), std::string::npos);
    EXPECT_NE(s.str().find("Port: LPT1"), std::string::npos);
    ++sheets;
  }
  EXPECT_EQ(sheets, 1);
}

TEST_F(PrintersScreen, APortNotInTheMapSaysHowToSetItUp) {
  press({Down, F5});
  const int refused = keysSoFar();
  press({Escape});
  runUntilKeysEnd(PRINTERS);
  EXPECT_NE(shot(refused).find("LPT2 is not in the printer map"), std::string::npos) << shot(refused);
}

}  // namespace
}  // namespace talvorin::testing
