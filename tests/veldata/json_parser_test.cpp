// The data tool's JSON parser: it takes exactly what the JSON library the tool writes with
// takes (a table of inputs and mutated record lists, value for value), says at a fault where
// and what in the words the tool has always used, and reads its blocks without losing the place.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/field_model.hpp"
#include "shell/records.hpp"
#include "veldata/json_parser.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {
namespace {

using Json = nlohmann::ordered_json;

std::string describe(const std::string& input) {
  std::string shown = input.size() > 80 ? input.substr(0, 80) + "..." : input;
  return Json(shown).dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Our value of `input`, or the message of its fault.
struct Parsed {
  std::optional<Json> value;
  std::string fault;
};
Parsed parse(const std::string& input) {
  try {
    return {parseJsonValue(input), {}};
  } catch (const JsonSyntaxError& e) {
    return {std::nullopt, e.what()};
  }
}

// We take `input` exactly when the library does, as the same value: the same kinds of number,
// the same texts, the same order of keys (compared in the library's own writing of it).
void expectSameAsTheLibrary(const std::string& input) {
  const Json library = Json::parse(input, nullptr, false);
  const Parsed ours = parse(input);
  if (library.is_discarded()) {
    EXPECT_FALSE(ours.value) << "taken, though the library refuses it: " << describe(input);
    return;
  }
  ASSERT_TRUE(ours.value) << describe(input) << ": " << ours.fault;
  EXPECT_EQ(ours.value->dump(-1, ' ', true, Json::error_handler_t::replace),
            library.dump(-1, ' ', true, Json::error_handler_t::replace))
      << describe(input);
}

TEST(JsonParser, TakesWhatTheLibraryTakes) {
  const std::string cases[] = {
      // Values and white space.
      "[]", " [ ] \r\n\t", "{}", "[{\"a\": 1}, {\"b\": [1, 2, [3]], \"c\": {\"d\": null}}]", "true", "false", "null",
      "\"text\"", "[true, false, null]", "\xEF\xBB\xBF[1]", "{\"b\": 1, \"a\": 2}",
      // Numbers: whole numbers that fit, those that do not, and floating point.
      "[0, -0, 7, -7, 9223372036854775807, -9223372036854775808, 18446744073709551615]",
      "[18446744073709551616, -9223372036854775809, 1.5, -0.25, 1e3, 2E-2, 6.02e+23, 1e-400, 0.1e309]",
      "[1e400]", "[-1e400]", "[01]", "[1.]", "[.5]", "[-]", "[+1]", "[1e]", "[1e+]", "[0x10]", "[1 2]",
      // Texts: escapes, pairs of halves, and UTF-8 of every length.
      "[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"]", "[\"\\u0041\\u00e9\\u20AC\\ud83d\\ude00\"]", "[\"\\u0000\"]",
      "[\"\\ud83d\"]", "[\"\\ude00\"]", "[\"\\ud83d\\u0041\"]", "[\"\\ud83dx\"]", "[\"\\u12\"]", "[\"\\x\"]",
      "[\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"]", "[\"\x7F\"]", "[\"\x01\"]", "[\"a\nb\"]",
      "[\"\xC0\xAF\"]", "[\"\xE0\x80\xAF\"]", "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xF5\x80\x80\x80\"]",
      "[\"\xC3\"]", "[\"\xC3(\"]", "[\"\x80\"]", "[\"unterminated", "{\"\xC3\": 1}", "{\"\\ude00\": 1}",
      // Faults of structure.
      "", "   ", "[", "[1,]", "[,1]", "{\"a\" 1}", "{\"a\": 1,}", "{a: 1}", "{\"a\": 1 \"b\": 2}", "[1]]", "[1] x",
      std::string("[1]\0", 4), std::string("[\"a\0b\"]", 7), std::string("[1,\0]", 5), "tru", "nul", "falsey", "[\"a\"",
      "\xEF\xBB[1]", "[1]\xEF\xBB\xBF", "/* */ [1]",
  };
  for (const std::string& input : cases) expectSameAsTheLibrary(input);
}

TEST(JsonParser, SaysWhereAndWhatAtEveryKindOfFault) {
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {"", "at line 1, column 1: the input ends too early; expected a value"},
      {"   \n", "at line 2, column 1: the input ends too early; expected a value"},
      {"[", "at line 1, column 2: the input ends too early; expected a value"},
      {"[1,]", "at line 1, column 4: unexpected ']'; expected a value"},
      {"[,1]", "at line 1, column 2: unexpected ','; expected a value"},
      {"{\"a\" 1}", "at line 1, column 6: unexpected number; expected ':'"},
      {"{\"a\": 1,}", "at line 1, column 9: unexpected '}'; expected a field name in double quotes"},
      {"{a: 1}", "at line 1, column 2: a word that is not a value (text needs double quotes); last read: '{a'; expected a field name in double quotes"},
      {"{\"a\": 1 \"b\": 2}", "at line 1, column 11: unexpected text in double quotes; expected '}'"},
      {"[1]]", "at line 1, column 4: unexpected ']'; expected nothing more after the end of the JSON"},
      {"[1] x", "at line 1, column 5: a word that is not a value (text needs double quotes); last read: '1] x'; expected nothing more after the end of the JSON"},
      {"[1 2\n]", "at line 1, column 0: unexpected number; expected ']'"},
      {"tru", "at line 1, column 4: a word that is not a value (text needs double quotes); last read: 'tru'"},
      {"[\"a\"", "at line 1, column 5: the input ends too early; expected ']'"},
      {"\xEF""\xBB""[1]", "at line 1, column 3: invalid BOM; must be 0xEF 0xBB 0xBF if given; last read: '\xEF""\xBB""['"},
      {"[-]", "at line 1, column 3: invalid number; expected digit after '-'; last read: '-]'"},
      {"[1.]", "at line 1, column 4: invalid number; expected digit after '.'; last read: '1.]'"},
      {"[1e]", "at line 1, column 4: invalid number; expected '+', '-', or digit after exponent; last read: '1e]'"},
      {"[1e+]", "at line 1, column 5: invalid number; expected digit after exponent sign; last read: '1e+]'"},
      {"[01]", "at line 1, column 3: unexpected number; expected ']'"},
      {"[1e400]", "number overflow parsing '1e400'"},
      {"[\"\\x\"]", "at line 1, column 4: invalid string: forbidden character after backslash; last read: '\"\\x'"},
      {"[\"\\u12\"]", "at line 1, column 7: invalid string: '\\u' must be followed by 4 hex digits; last read: '\"\\u12\"'"},
      {"[\"\\ud83d\"]", "at line 1, column 9: invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud83d\"'"},
      {"[\"\\ude00\"]", "at line 1, column 8: invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: '\"\\ude00'"},
      {"[\"\\ud83d\\u0041\"]", "at line 1, column 14: invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud83d\\u0041'"},
      {"[\"a\x01""\"]", "at line 1, column 4: invalid string: control character U+0001 (SOH) must be escaped to \\u0001; last read: '\"a<U+0001>'"},
      {"[\"a\nb\"]", "at line 2, column 0: invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n; last read: '\"a<U+000A>'"},
      {"[\"\xC0""\xAF""\"]", "at line 1, column 3: invalid string: ill-formed UTF-8 byte; last read: '\"\xC0""'"},
      {"[\"\xED""\xA0""\x80""\"]", "at line 1, column 4: invalid string: ill-formed UTF-8 byte; last read: '\"\xED""\xA0""'"},
      {"[\"\xF4""\x90""\x80""\x80""\"]", "at line 1, column 4: invalid string: ill-formed UTF-8 byte; last read: '\"\xF4""\x90""'"},
      {"[\"\xC3""(\"]", "at line 1, column 4: invalid string: ill-formed UTF-8 byte; last read: '\"\xC3""('"},
      {"[\"unterminated", "at line 1, column 15: invalid string: missing closing quote; last read: '\"unterminated'"},
      {"[{\"Name\": \"A\"},\n {\"Name\": Smith}]", "at line 2, column 11: a word that is not a value (text needs double quotes); last read: '\"Name\": S'"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.input).fault, c.message) << describe(c.input);
}

TEST(JsonParser, AgreesWithTheLibraryOnMutationsOfARecordList) {
  // Bytes changed, dropped and doubled anywhere in a small list of records.
  const std::string sample =
      "[{\"Name\": \"Rosa Delgado\", \"Line1Font\": 6, \"Select\": [27, 40, 56, 85], \"Price\": \"-2.50\"},\n"
      " {\"Name\": \"J\\u00f6rg \xC3\xA9\", \"Flag\": true, \"None\": null, \"F\": 1.5e2, \"S\": \"\\ud83d\\ude00\"}]";
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', '0', '-', 'e', '.', 'u', '\x01',
                               '\xC3', '\xA9', '\xED', '\xFF', '\n', 'd', '\0'};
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
    expectSameAsTheLibrary(input);
  }
}

TEST(JsonParser, KeepsThePlaceAcrossBlocks) {
  // Texts longer than a block, with an escape, a character of several bytes or a fault falling
  // on the boundary, and faults after many blocks of lines.
  for (std::size_t before : {65530u, 65533u, 65534u, 65535u, 65536u, 131070u, 200000u}) {
    for (const char* tail : {"\xC3\xA9", "\xF0\x9F\x98\x80", "\\u00e9", "\\ud83d\\ude00", "\\\"", "", "\x01", "\xC3("}) {
      expectSameAsTheLibrary("[\"" + std::string(before, 'x') + tail + "yz\", 12345]");
    }
  }
  const std::string text = "[\"" + std::string(200000, 'x') + "\x01\"]";
  EXPECT_TRUE(parse(text).fault.starts_with("at line 1, column 200003: invalid string: control character U+0001 (SOH)"))
      << parse(text).fault.substr(0, 100);
  std::string lines = "[\n";
  for (int k = 0; k < 20000; ++k) lines += "  \"abcdefghijklmnop\",\n";
  EXPECT_EQ(parse(lines + "  x]").fault,
            "at line 20002, column 3: a word that is not a value (text needs double quotes); last read: "
            "'\"abcdefghijklmnop\",<U+000A>  x'");
  EXPECT_EQ(parse(lines + "  \"a\\q\"]").fault,
            "at line 20002, column 6: invalid string: forbidden character after backslash; last read: '\"a\\q'");
  EXPECT_EQ(parse(lines).fault, "at line 20002, column 1: the input ends too early; expected a value");
}

TEST(JsonParser, RefusesNestingDeeperThanItsBound) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(kJsonMostDepth)).value);
  EXPECT_EQ(parse(nested(kJsonMostDepth + 1)).fault,
            "at line 1, column 513: lists and objects inside one another deeper than 512");
  // Far deeper than any stack would hold, were it followed.
  EXPECT_FALSE(parse(std::string(1000000, '[')).value);
}

TEST(JsonParser, ReadJsonHandsOnTheRecordsBeforeAFaultOnce) {
  const Column number = FieldModel(kFonLayout).at("Number");
  std::vector<std::int64_t> handed;
  const RecordSink sink = [&](RecordImage& r, const std::vector<std::size_t>&) {
    handed.push_back(getInteger(r.data(), number));
  };
  // A field's value nested deeper than its list: refused by the field, naming its row.
  std::istringstream nested("[{\"Number\": 1}, {\"Number\": 2}, {\"Number\": 3}, {\"Number\": 4, \"Select\": " +
                            std::string(70, '[') + std::string(70, ']') + "}]");
  try {
    readJson(kFonLayout, nested, "fonts.json", sink);
    ADD_FAILURE() << "the nested Select was taken";
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("fonts.json, row 4, field Select"), std::string::npos) << e.what();
  }
  EXPECT_EQ(handed, (std::vector<std::int64_t>{1, 2, 3}));

  // A fault of the JSON after two records: its place, and the two records once.
  std::istringstream faulty("[{\"Number\": 1}, {\"Number\": 2}, {\"Number\": 3,}]");
  handed.clear();
  try {
    readJson(kFonLayout, faulty, "fonts.json", sink);
    ADD_FAILURE() << "the trailing comma was taken";
  } catch (const ToolError& e) {
    EXPECT_EQ(std::string(e.what()),
              "fonts.json: not valid JSON at line 1, column 45: unexpected '}'; expected a field name in double quotes");
  }
  EXPECT_EQ(handed, (std::vector<std::int64_t>{1, 2}));
}

}  // namespace
}  // namespace talvorin::veldata
