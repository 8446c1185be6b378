#pragma once
// The data tool's one JSON parser. It reads a stream in blocks of 64 KB and hands each value to a
// handler as it is read, so a file of any size is read in the same small memory. What it takes
// is strict JSON: well-formed UTF-8, escapes in pairs where they must be, a UTF-8 byte order mark
// at the start, and a NUL byte read as the end of the input. A fault is told in plain words with
// its place, counted as an editor counts it ("at line 2, column 1: unexpected ']'; expected a
// field name in double quotes").

#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace talvorin::veldata {

// Lists and objects inside one another deeper than this are refused (the parser recurses).
constexpr std::size_t kJsonMostDepth = 512;

// The values of a JSON text in the order they are read. Whatever a handler throws passes through
// the parser.
class JsonHandler {
 public:
  virtual ~JsonHandler() = default;
  virtual void null() = 0;
  virtual void boolean(bool v) = 0;
  // A whole number below zero that fits 64 bits.
  virtual void integer(std::int64_t v) = 0;
  // A whole number of zero or more that fits 64 bits.
  virtual void unsignedInteger(std::uint64_t v) = 0;
  // Any other number; `text` as written.
  virtual void floating(double v, std::string_view text) = 0;
  virtual void text(std::string_view v) = 0;
  virtual void key(std::string_view k) = 0;
  virtual void startObject() = 0;
  virtual void endObject() = 0;
  virtual void startArray() = 0;
  virtual void endArray() = 0;
};

// A fault of the JSON: its place (line and column from 1, where it was noticed) when it has one,
// and the fault in plain words. what() is "at line 2, column 1: FAULT", or FAULT alone.
class JsonSyntaxError : public std::runtime_error {
 public:
  JsonSyntaxError(std::size_t line, std::size_t column, std::string fault);
  explicit JsonSyntaxError(std::string fault);
  bool hasPlace() const { return line_ > 0; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }
  const std::string& fault() const { return fault_; }

 private:
  std::size_t line_ = 0, column_ = 0;
  std::string fault_;
};

// Reads one JSON value, then only white space to the end of `in` (or to a NUL byte), handing its
// parts to `handler`. Throws JsonSyntaxError at a fault, after the parts read before it.
void parseJson(std::istream& in, JsonHandler& handler);

// The JSON value of a whole text, for small files read at once (the photo index, a field's list).
nlohmann::ordered_json parseJsonValue(std::string_view text);

// The JSON value that the parts of one value make, as they come: for handlers that keep a part
// of their input whole (a field's list) and for parseJsonValue.
class JsonValueBuilder final : public JsonHandler {
 public:
  // True once a whole value was built.
  bool done() const { return done_; }
  // The value built; the builder starts again empty.
  nlohmann::ordered_json take();

  void null() override;
  void boolean(bool v) override;
  void integer(std::int64_t v) override;
  void unsignedInteger(std::uint64_t v) override;
  void floating(double v, std::string_view text) override;
  void text(std::string_view v) override;
  void key(std::string_view k) override;
  void startObject() override;
  void endObject() override;
  void startArray() override;
  void endArray() override;

 private:
  void add(nlohmann::ordered_json v);
  nlohmann::ordered_json* open(nlohmann::ordered_json empty);

  nlohmann::ordered_json value_;
  std::vector<nlohmann::ordered_json*> stack_;  // the lists and objects open, innermost last
  std::string key_;                             // the name of the next value in an object
  bool done_ = false;
};

}  // namespace talvorin::veldata
