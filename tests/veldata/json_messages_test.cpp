// What the data tool says about input that is not valid JSON: the place and the fault in plain
// words, never the JSON library's own exception text.

#include <gtest/gtest.h>

#include <string>

#include "support/tool_run.hpp"

namespace talvorin::veldata {
namespace {

using talvorin::testing::ToolRun;
using talvorin::testing::ToolTest;

class JsonMessages : public ToolTest {};

TEST_F(JsonMessages, SayWhereAndWhatInPlainWords) {
  const std::string dir = demo();
  struct Case {
    const char* command;
    std::string json;     // the record given, or the file's text for import
    const char* where;    // the place the message names
    const char* what;     // the fault in plain words
  };
  const Case cases[] = {
      {"import", "[{\"Name\": \"Y\",\n]", "at line 2, column 1", "unexpected ']'; expected a field name in double quotes"},
      {"import", "[{\"Name\": Smith}]", "at line 1, column 11", "not a value (text needs double quotes)"},
      {"import", "", "at line 1, column 1", "the input ends too early; expected a value"},
      {"import", "[{\"Name\": \"A\"}] x", "at line 1, column 17", "expected nothing more after the end of the JSON"},
      // The record commands count the columns of the record as typed.
      {"add", "{\"Name\": \"A\"", "at line 1, column 13", "expected '}'"},
      {"update", "{\"Name\" \"A\"}", "at line 1, column 11", "unexpected text in double quotes; expected ':'"},
  };
  for (const Case& c : cases) {
    ToolRun r;
    if (std::string(c.command) == "import") {
      write(at("in.json"), c.json);
      r = run({"import", dir, "OBITDATA", at("in.json")});
    } else {
      r = run({c.command, dir, "OBITDATA", c.json});
    }
    EXPECT_EQ(r.status, kExitFailed) << c.json;
    EXPECT_NE(r.err.find(std::string("not valid JSON ") + c.where + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("syntax error while parsing"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace talvorin::veldata
