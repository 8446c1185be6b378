// Every way the data tool takes a text (JSON import, CSV import, add, update) given the same
// hostile texts: each is refused with a message naming the field, changing nothing, or stored in
// its printable form, which is what a print run's job then holds.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/cp437.hpp"
#include "support/hostile_text.hpp"
#include "support/tool_run.hpp"

namespace talvorin::veldata::testing {
namespace {

using talvorin::testing::HostileText;
using talvorin::testing::hostileTexts;

// A JSON string holding exactly the bytes given: control bytes as \u00XX (as JSON requires),
// everything else as it is, invalid UTF-8 included.
std::string jsonString(const std::string& bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string csvField(const std::string& bytes) {
  std::string out = "\"";
  for (const char ch : bytes) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

class HostileInput : public ToolTest, public ::testing::WithParamInterface<HostileText> {
 protected:
  // Line1 of the person of that name as exported (UTF-8), or nullopt when there is none.
  std::optional<std::string> line1Of(const std::string& dir, const std::string& name) {
    const std::string out = run({"export", dir, "OBITDATA", "-"}).out;
    const std::string key = "\"Name\": \"" + name + "\"";
    const std::size_t at = out.find(key);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = out.rfind("{", at);
    const std::size_t line = out.find("\"Line1\": \"", start) + 10;
    std::string value;
    for (std::size_t i = line; i < out.size() && out[i] != '"'; ++i) {
      if (out[i] == '\\') ++i;
      value += out[i];
    }
    return value;
  }

  // The outcome of one way in: the text stored as printable, or refused naming the field with
  // the person's record as it was.
  void expectOutcome(const ToolRun& r, const std::string& dir, const std::string& name,
                     const std::optional<std::string>& before) {
    const HostileText& c = GetParam();
    if (c.stored.empty()) {
      EXPECT_NE(r.status, 0) << r.out;
      EXPECT_NE(r.err.find("field Line1"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(line1Of(dir, name), before);
      // What the terminal is told holds no control byte, whatever the text held.
      for (const char ch : r.err) {
        const auto b = static_cast<unsigned char>(ch);
        EXPECT_FALSE(b < 0x20 && ch != '\n') << "control byte " << int(b) << " in " << r.err;
      }
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(line1Of(dir, name), c.stored);
    }
  }

  // A print run for `name`: the page job holds the stored text in code page 437 and none of the
  // bytes given, where they differ.
  void expectJobHolds(const std::string& dir, const std::string& name) {
    const HostileText& c = GetParam();
    const ToolRun r = run({"print", dir, "--form", "Memorial Folder - Two Cards Per Sheet", "--verse", "PSALM23",
                           "--name", name, "--no-send"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string job = read(std::filesystem::path(dir) / "VELDRANE" / "DATA" / "PCLPRINT.TXT");
    EXPECT_NE(job.find(cp437::fromUtf8Lossy(c.stored)), std::string::npos);
    if (c.given != c.stored) {
      EXPECT_EQ(job.find(c.given), std::string::npos);
    }
  }
};

TEST_P(HostileInput, IsRefusedNamingTheFieldOrStoredPrintableByEveryWayIn) {
  const HostileText& c = GetParam();
  const std::string dir = demo();
  const std::string json = "{\"Name\": \"By Json\", \"Line1\": " + jsonString(c.given) + "}";

  {
    SCOPED_TRACE("JSON import");
    write(at("in.json"), "[" + json + "]");
    const auto before = line1Of(dir, "By Json");
    expectOutcome(run({"import", dir, "OBITDATA", at("in.json")}), dir, "By Json", before);
    if (!c.stored.empty()) expectJobHolds(dir, "By Json");
  }
  {
    SCOPED_TRACE("CSV import");
    write(at("in.csv"), "Name,Line1\r\n\"By Csv\"," + csvField(c.given) + "\r\n");
    const auto before = line1Of(dir, "By Csv");
    expectOutcome(run({"import", dir, "OBITDATA", at("in.csv")}), dir, "By Csv", before);
  }
  {
    SCOPED_TRACE("add");
    expectOutcome(run({"add", dir, "OBITDATA", "{\"Name\": \"By Add\", \"Line1\": " + jsonString(c.given) + "}"}), dir,
                  "By Add", std::nullopt);
  }
  {
    SCOPED_TRACE("update");
    ASSERT_EQ(run({"add", dir, "OBITDATA", "{\"Name\": \"By Update\", \"Line1\": \"as it was\"}"}).status, 0);
    expectOutcome(run({"update", dir, "OBITDATA", "{\"Name\": \"By Update\", \"Line1\": " + jsonString(c.given) + "}"}),
                  dir, "By Update", "as it was");
    if (!c.stored.empty()) expectJobHolds(dir, "By Update");
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileInput, ::testing::ValuesIn(hostileTexts()),
                         [](const ::testing::TestParamInfo<HostileText>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace talvorin::veldata::testing
