// --name of the scripted print and the fit check: a whole name, a unique start of a name or a
// surname in any case choose the person; a part that fits several names lists them and changes
// nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_case.hpp"
#include "support/tool_run.hpp"

namespace talvorin::veldata::testing {
namespace {

namespace fs = std::filesystem;

// What the tool answers: its exit status and a text of its output or error output.
struct Reply {
  int status;
  std::string says;
};
std::ostream& operator<<(std::ostream& os, const Reply& r) { return os << "status " << r.status << ", \"" << r.says << "\""; }

class PersonName : public ToolTest {
 protected:
  void SetUp() override {
    dir_ = demo();
    // A second Delgado and a second "Rosa...", beside the demo's Rosa Delgado, and a second
    // Lindqvist beside the demo's Zo\u00EB Lindqvist, whose name is not all ASCII.
    std::string json = run({"export", dir_, "OBITDATA", "-"}).out;
    json.insert(json.rfind(']'), ",{\"Name\": \"Rosamund Delgado\", \"Line1\": \"In loving memory\"}"
                                 ",{\"Name\": \"Anders Lindqvist\", \"Line1\": \"In loving memory\"}");
    write(at("people.json"), json);
    ASSERT_EQ(run({"import", dir_, "OBITDATA", at("people.json")}).status, 0);
    const std::string forms = run({"export", dir_, "FORMS", "-"}).out;
    const std::size_t at = forms.find("\"Name\": \"") + 9;
    form_ = forms.substr(at, forms.find('"', at) - at);
  }
  std::string dir_;
  std::string form_;
};

TEST_F(PersonName, ChoosesByAUniquePartOrListsTheCandidates) {
  const talvorin::testing::TestCase<std::string, Reply> cases[] = {
      {"Rosa Delgado", kExitOk, "fits its card"},
      {"rosa delgado", kExitOk, "person: Rosa Delgado\n"},
      {"ROSAM", kExitOk, "person: Rosamund Delgado\n"},
      {"whitaker", kExitOk, "person: Eleanor Whitaker\n"},
      {"zo\u00EB", kExitOk, "person: Zo\u00EB Lindqvist\n"},
      {"rosa", kExitFailed, "\"rosa\" names 2 persons in OBITDATA.DAT; give more of the name, or the whole of one of:\n"
                            "  Rosa Delgado\n  Rosamund Delgado\n"},
      {"Delgado", kExitFailed, "\"Delgado\" names 2 persons"},
      {"Lindqvist", kExitFailed, "of one of:\n  Anders Lindqvist\n  Zo\u00EB Lindqvist\n"},
      {"Delg", kExitFailed, "no person named \"Delg\""},
      {"Nobody", kExitFailed, "no person named \"Nobody\""},
  };
  for (const auto& c : cases) {
    SCOPED_CASE(c);
    ::testing::internal::CaptureStdout();
    const ToolRun r = run({"check-fit", dir_, "--form", form_, "--name", c.in});
    const std::string out = ::testing::internal::GetCapturedStdout() + r.out;
    EXPECT_EQ(r.status, c.out.status) << out << r.err;
    EXPECT_NE((out + r.err).find(c.out.says), std::string::npos) << out << r.err;
  }
}

TEST_F(PersonName, AScriptedPrintPrintsThePersonFound) {
  ::testing::internal::CaptureStdout();
  const std::string verses = run({"export", dir_, "VERSES", "-"}).out;
  const std::size_t v = verses.find("\"Code\": \"") + 9;
  const ToolRun r = run({"print", dir_, "--form", form_, "--verse", verses.substr(v, verses.find('"', v) - v),
                         "--name", "whitaker", "--no-send"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.status, kExitOk) << out << r.err;
  EXPECT_NE(out.find("person: Eleanor Whitaker"), std::string::npos) << out;
  EXPECT_NE(read(fs::path(dir_) / "VELDRANE" / "DATA" / "PCLPRINT.TXT").find("Eleanor Whitaker"), std::string::npos);
}

}  // namespace
}  // namespace talvorin::veldata::testing
