// Screen texts that a scripted run shows (a fatal stop's box and its message) reach the
// terminal as UTF-8 converted once from CP437, with no byte acting as a control.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/cp437.hpp"
#include "support/test_case.hpp"
#include "support/tool_run.hpp"

namespace talvorin::veldata::testing {
namespace {

namespace fs = std::filesystem;

TEST(ToTerminal, EveryByteIsItsGlyphAndLineEndsStay) {
  const talvorin::testing::TestCase<std::string, std::string> cases[] = {
      {"\xC9\xCD Hi \xBB\n", "╔═ Hi ╗\n"},
      {"\x1B[2J", "←[2J"},
      {"Zo\x89 \x81", "Zoë ü"},
      {std::string("a\0b\x7F", 4), "a b⌂"},
  };
  talvorin::testing::expectEveryCase(cases, [](const std::string& in) { return cp437::toTerminal(in); });
}

using ScriptedRunOutput = ToolTest;

TEST_F(ScriptedRunOutput, AFatalStopIsSaidInASentenceNotDrawnAsABox) {
  const std::string dir = demo();
  const ToolRun forms = run({"export", dir, "FORMS", "-"});
  const std::string formsJson = forms.out;
  const std::size_t at = formsJson.find("\"Name\": \"");
  ASSERT_NE(at, std::string::npos) << formsJson;
  const std::size_t start = at + 9;
  const std::string form = formsJson.substr(start, formsJson.find('"', start) - start);
  const ToolRun people = run({"export", dir, "OBITDATA", "-"});
  const std::size_t p = people.out.find("\"Name\": \"") + 9;
  const std::string name = people.out.substr(p, people.out.find('"', p) - p);
  const ToolRun verses = run({"export", dir, "VERSES", "-"});
  const std::size_t v = verses.out.find("\"Code\": \"") + 9;
  const std::string verse = verses.out.substr(v, verses.out.find('"', v) - v);

  // A folder where the page job is generated stops the run with the fatal-stop box.
  fs::create_directories(fs::path(dir) / "VELDRANE" / "DATA" / "PCLPRINT.NEW" / "x");
  const ToolRun r = run({"print", dir, "--form", form, "--verse", verse, "--name", name, "--no-send"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("the run stopped: \\VELDRANE\\DATA\\PCLPRINT.NEW: cannot be created"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(nothing was sent)"), std::string::npos) << r.err;
  for (const char* drawn : {"PROGRAM STOPPED", "\u2551", "\u2550", "Press Y"}) {
    EXPECT_EQ(r.err.find(drawn), std::string::npos) << drawn << " in " << r.err;
  }
  EXPECT_EQ(r.err.find("Γò"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace talvorin::veldata::testing
