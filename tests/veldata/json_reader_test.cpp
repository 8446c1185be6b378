// The fast JSON reader of the import against the JSON library's own parser: for every input,
// valid or not, it hands on the same events, or stops where the library fails (or at nesting
// it leaves to the library) having handed on only the first of them. And readJson, when the
// fast reader stops, lets the library read the input again without handing a record on twice.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/field_model.hpp"
#include "shell/records.hpp"
#include "veldata/json_reader.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {
namespace {

using Json = nlohmann::ordered_json;

// Every event as a line of text; parse errors end the list.
class Recorder final : public nlohmann::json_sax<Json> {
 public:
  std::vector<std::string> events;
  bool failed = false;

  bool null() override { return add("null"); }
  bool boolean(bool v) override { return add(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return add("int " + std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add("uint " + std::to_string(v)); }
  bool number_float(number_float_t v, const string_t&) override { return add("float " + Json(v).dump()); }
  bool string(string_t& v) override { return add("string " + Json(v).dump()); }
  bool binary(binary_t&) override { return add("binary"); }
  bool start_object(std::size_t) override { return add("{"); }
  bool key(string_t& k) override { return add("key " + Json(k).dump()); }
  bool end_object() override { return add("}"); }
  bool start_array(std::size_t) override { return add("["); }
  bool end_array() override { return add("]"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    failed = true;
    return false;
  }

 private:
  bool add(std::string e) {
    events.push_back(std::move(e));
    return true;
  }
};

std::string describe(const std::string& input) {
  std::string shown = input.size() > 80 ? input.substr(0, 80) + "..." : input;
  return Json(shown).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The fast reader agrees with the library on `input`; `deep`: the input nests deeper than the
// fast reader goes, so it may stop where the library reads on.
void expectAgreement(const std::string& input, bool deep = false) {
  Recorder library;
  {
    std::istringstream in(input);
    Json::sax_parse(in, &library);
  }
  Recorder fast;
  std::istringstream in(input);
  const bool whole = readJsonFast(in, fast);
  if (whole) {
    EXPECT_FALSE(library.failed) << "the fast reader takes what the library refuses: " << describe(input);
    EXPECT_EQ(fast.events, library.events) << describe(input);
    return;
  }
  EXPECT_TRUE(library.failed || deep) << "the fast reader stops where the library reads on: " << describe(input);
  ASSERT_LE(fast.events.size(), library.events.size()) << describe(input);
  EXPECT_TRUE(std::equal(fast.events.begin(), fast.events.end(), library.events.begin())) << describe(input);
}

TEST(FastJsonReader, AgreesWithTheLibraryOnEveryKindOfInput) {
  const std::string cases[] = {
      // Values and white space.
      "[]", " [ ] \r\n\t", "{}", "[{\"a\": 1}, {\"b\": [1, 2, [3]], \"c\": {\"d\": null}}]", "true", "false", "null",
      "\"text\"", "[true, false, null]", "\xEF\xBB\xBF[1]",
      // Numbers: whole numbers that fit, those that do not, and floating point.
      "[0, -0, 7, -7, 9223372036854775807, -9223372036854775808, 18446744073709551615]",
      "[18446744073709551616, -9223372036854775809, 1.5, -0.25, 1e3, 2E-2, 6.02e+23, 1e-400]",
      "[1e400]", "[-1e400]", "[01]", "[1.]", "[.5]", "[-]", "[+1]", "[1e]", "[1e+]", "[0x10]", "[1 2]",
      // Texts: escapes, pairs of halves, and UTF-8 of every length.
      "[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"]", "[\"\\u0041\\u00e9\\u20AC\\ud83d\\ude00\"]", "[\"\\u0000\"]",
      "[\"\\ud83d\"]", "[\"\\ude00\"]", "[\"\\ud83d\\u0041\"]", "[\"\\ud83dx\"]", "[\"\\u12\"]", "[\"\\x\"]",
      "[\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"]", "[\"\x7F\"]", "[\"\x01\"]", "[\"a\nb\"]",
      "[\"\xC0\xAF\"]", "[\"\xE0\x80\xAF\"]", "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xF5\x80\x80\x80\"]",
      "[\"\xC3\"]", "[\"\xC3(\"]", "[\"\x80\"]", "[\"unterminated",
      // Faults of structure.
      "", "   ", "[", "[1,]", "[,1]", "{\"a\" 1}", "{\"a\": 1,}", "{a: 1}", "{\"a\": 1 \"b\": 2}", "[1]]", "[1] x",
      std::string("[1]\0", 4), std::string("[\"a\0b\"]", 7), "tru", "nul", "falsey", "[\"a\"", "\xEF\xBB[1]", "[1]\xEF\xBB\xBF", "/* */ [1]",
  };
  for (const std::string& input : cases) expectAgreement(input);
}

TEST(FastJsonReader, TextsAcrossBlockBoundaries) {
  // Texts longer than the reader's block, with an escape, a character of several bytes and a
  // closing quote falling on the boundary.
  for (std::size_t before : {65530u, 65533u, 65534u, 65535u, 65536u, 131070u}) {
    for (const char* tail : {"\xC3\xA9", "\xF0\x9F\x98\x80", "\\u00e9", "\\ud83d\\ude00", "\\\"", "", "\x01"}) {
      expectAgreement("[\"" + std::string(before, 'x') + tail + "yz\", 12345]");
    }
  }
}

TEST(FastJsonReader, AgreesOnMutationsOfARecordList) {
  // Bytes changed, dropped and doubled anywhere in a small list of records: whatever the
  // library makes of it, the fast reader makes the same, or stops before it differs.
  const std::string sample =
      "[{\"Name\": \"Rosa Delgado\", \"Line1Font\": 6, \"Select\": [27, 40, 56, 85], \"Price\": \"-2.50\"},\n"
      " {\"Name\": \"J\\u00f6rg \xC3\xA9\", \"Flag\": true, \"None\": null, \"F\": 1.5e2}]";
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', '0', '-', 'e', '.', 'u', '\x01',
                               '\xC3', '\xA9', '\xFF'};
  std::mt19937 random(20261225);
  for (int i = 0; i < 3000; ++i) {
    std::string input = sample;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < changes && !input.empty(); ++k) {
      const std::size_t at = random() % input.size();
      switch (random() % 3) {
        case 0: input[at] = replacements[random() % sizeof replacements]; break;
        case 1: input.erase(at, 1); break;
        default: input.insert(at, 1, input[at]); break;
      }
    }
    expectAgreement(input);
  }
}

TEST(FastJsonReader, LeavesDeepNestingToTheLibrary) {
  const std::size_t depth = kFastJsonDepth + 6;
  expectAgreement(std::string(depth, '[') + std::string(depth, ']'), true);
  expectAgreement("[{\"a\": " + std::string(depth, '[') + std::string(depth, ']') + "}]", true);
}

TEST(FastJsonReader, ReadJsonPassesOverTheRecordsHandedOnBeforeTheLibraryReadsAgain) {
  // Three fonts, then one whose Select nests too deep for the fast reader: the library reads the
  // input again and finds the fault in row 4; the first three were handed on once each.
  const std::size_t depth = kFastJsonDepth + 6;
  const std::string input = "[{\"Number\": 1}, {\"Number\": 2}, {\"Number\": 3}, {\"Number\": 4, \"Select\": " +
                            std::string(depth, '[') + std::string(depth, ']') + "}]";
  std::istringstream in(input);
  std::vector<std::int64_t> handed;
  const Column number = FieldModel(kFonLayout).at("Number");
  try {
    readJson(kFonLayout, in, "fonts.json",
             [&](RecordImage& r, const std::vector<std::size_t>&) { handed.push_back(getInteger(r.data(), number)); });
    ADD_FAILURE() << "the nested Select was taken";
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("fonts.json, row 4, field Select"), std::string::npos) << e.what();
  }
  EXPECT_EQ(handed, (std::vector<std::int64_t>{1, 2, 3}));

  // A fault of the JSON after two records: the library's message, and the two records once.
  std::istringstream faulty("[{\"Number\": 1}, {\"Number\": 2}, {\"Number\": 3,}]");
  handed.clear();
  try {
    readJson(kFonLayout, faulty, "fonts.json",
             [&](RecordImage& r, const std::vector<std::size_t>&) { handed.push_back(getInteger(r.data(), number)); });
    ADD_FAILURE() << "the trailing comma was taken";
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("fonts.json: not valid JSON: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("line 1, column 45"), std::string::npos) << e.what();
  }
  EXPECT_EQ(handed, (std::vector<std::int64_t>{1, 2}));
}

}  // namespace
}  // namespace talvorin::veldata
