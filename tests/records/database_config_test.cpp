// DATABASE.CFG: the one service name it holds, and the lines that make it unusable.

#include <gtest/gtest.h>

#include <string>

#include "records/database_config.hpp"

namespace talvorin {
namespace {

// Exactly one of service and error is set in a row: the test picks its branch by service and hands
// error to find(), which must not get a null pointer.
struct ConfigCase {
  const char* name;
  std::string contents;
  const char* service;  // nullptr when the file is refused
  const char* error;    // part of the error text when refused
};

// Found by GoogleTest through argument-dependent lookup, so a failure shows the case name instead
// of the bytes of the struct.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class DatabaseConfigParse : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(DatabaseConfigParse, TakesOneServiceOrSaysWhatIsWrong) {
  const ConfigCase& c = GetParam();
  const DatabaseConfigResult r = parseDatabaseConfig(c.contents);
  // Expected for refused contents too, even with only a comment in them.
  EXPECT_TRUE(r.present);
  if (c.service) {
    // Stops here on a refusal, before the next line dereferences an empty config.
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->service, c.service);
  } else {
    EXPECT_FALSE(r.config);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

// Rows with a NUL pass their length, 15 or 17 bytes, because a plain literal would end at the NUL
// and leave just "talvorin" or "# note".
const ConfigCase kConfigs[] = {
    {"Plain", "talvorin\n", "talvorin", nullptr},
    {"Written", "# comment\r\nservice = talvorin\r\n", "talvorin", nullptr},
    {"NulInName", std::string("talvorin\0other\n", 15), nullptr, "line 1: holds a control character"},
    {"NulInComment", std::string("# note\0\ntalvorin\n", 17), nullptr, "line 1: holds a control character"},
    {"EscapeInLine", "tal\x1b[2Jvorin\n", nullptr, "control character"},
    {"TwoNames", "a\nb\n", nullptr, "only one"},
    {"Empty", "# nothing\n", nullptr, "names no database service"},
};
INSTANTIATE_TEST_SUITE_P(Lines, DatabaseConfigParse, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<ConfigCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace talvorin
