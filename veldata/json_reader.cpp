#include "veldata/json_reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cp437.hpp"

namespace talvorin::veldata {

namespace {

using Json = nlohmann::ordered_json;
using Sax = nlohmann::json_sax<Json>;

// The characters a text may hold as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

class FastReader {
 public:
  FastReader(std::istream& in, Sax& sax) : in_(in), sax_(sax), buffer_(kBlock) {}

  bool run() {
    if (!skipBom()) return false;
    if (!value(0)) return false;
    skipSpace();
    // The library ends its input at a NUL byte as at the end of the file.
    return peek() <= 0;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  // The reader stops: a fault of the JSON, or input it leaves to the library.
  struct Stop {};

  // -1 at the end of the input.
  int peek() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(*at_);
  }
  int get() {
    const int c = peek();
    if (c >= 0) ++at_;
    return c;
  }
  bool fill() {
    if (eof_) return false;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    const auto n = static_cast<std::size_t>(in_.gcount());
    if (n < buffer_.size()) eof_ = true;
    at_ = buffer_.data();
    end_ = at_ + n;
    return n > 0;
  }
  void expect(char c) {
    if (get() != static_cast<unsigned char>(c)) throw Stop{};
  }

  // A UTF-8 byte order mark may open the input, as the library allows.
  bool skipBom() {
    if (peek() != 0xEF) return true;
    get();
    return get() == 0xBB && get() == 0xBF;
  }
  void skipSpace() {
    for (;;) {
      const int c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  bool value(std::size_t depth) {
    try {
      parseValue(depth);
      return true;
    } catch (const Stop&) {
      return false;
    }
  }

  void parseValue(std::size_t depth) {
    skipSpace();
    switch (peek()) {
      case '[': return parseArray(depth + 1);
      case '{': return parseObject(depth + 1);
      case '"':
        ++at_;
        readString(text_);
        sax_.string(text_);
        return;
      case 't': return literal("true", [&] { sax_.boolean(true); });
      case 'f': return literal("false", [&] { sax_.boolean(false); });
      case 'n': return literal("null", [&] { sax_.null(); });
      default: return parseNumber();
    }
  }

  template <typename Event>
  void literal(const char* word, Event event) {
    for (const char* p = word; *p; ++p) expect(*p);
    event();
  }

  void parseArray(std::size_t depth) {
    if (depth > kFastJsonDepth) throw Stop{};
    ++at_;
    sax_.start_array(static_cast<std::size_t>(-1));
    skipSpace();
    if (peek() == ']') {
      ++at_;
      sax_.end_array();
      return;
    }
    for (;;) {
      parseValue(depth);
      skipSpace();
      const int c = get();
      if (c == ']') break;
      if (c != ',') throw Stop{};
    }
    sax_.end_array();
  }

  void parseObject(std::size_t depth) {
    if (depth > kFastJsonDepth) throw Stop{};
    ++at_;
    sax_.start_object(static_cast<std::size_t>(-1));
    skipSpace();
    if (peek() == '}') {
      ++at_;
      sax_.end_object();
      return;
    }
    for (;;) {
      skipSpace();
      expect('"');
      readString(key_);
      sax_.key(key_);
      skipSpace();
      expect(':');
      parseValue(depth);
      skipSpace();
      const int c = get();
      if (c == '}') break;
      if (c != ',') throw Stop{};
    }
    sax_.end_object();
  }

  // The text after an opening quote, to its closing quote, decoded.
  void readString(std::string& out) {
    out.clear();
    for (;;) {
      const char* run = at_;
      while (at_ != end_ && kPlain[static_cast<unsigned char>(*at_)]) ++at_;
      out.append(run, at_);
      const int c = get();
      if (c == '"') return;
      if (c == '\\') {
        escape(out);
      } else if (c >= 0x80) {
        utf8(out, c);
      } else if (c >= 0x20) {
        out += static_cast<char>(c);  // a plain character just after a block boundary
      } else {
        throw Stop{};  // a control character, or the input ends inside the text
      }
    }
  }

  void escape(std::string& out) {
    switch (get()) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default: throw Stop{};
    }
    std::uint32_t code = hex4();
    if (code >= 0xDC00 && code <= 0xDFFF) throw Stop{};  // a second half without a first
    if (code >= 0xD800 && code <= 0xDBFF) {
      expect('\\');
      expect('u');
      const std::uint32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) throw Stop{};
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    cp437::appendUtf8(out, static_cast<char32_t>(code));
  }

  std::uint32_t hex4() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = get();
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        throw Stop{};
      }
    }
    return v;
  }

  // A character of two to four bytes, its first one read: well-formed UTF-8 only (no overlong
  // form, no surrogate, nothing beyond U+10FFFF), as the library takes it.
  void utf8(std::string& out, int first) {
    int more = 0;
    int low = 0x80, high = 0xBF;  // the range of the second byte
    if (first >= 0xC2 && first <= 0xDF) {
      more = 1;
    } else if (first == 0xE0) {
      more = 2, low = 0xA0;
    } else if ((first >= 0xE1 && first <= 0xEC) || first == 0xEE || first == 0xEF) {
      more = 2;
    } else if (first == 0xED) {
      more = 2, high = 0x9F;
    } else if (first == 0xF0) {
      more = 3, low = 0x90;
    } else if (first >= 0xF1 && first <= 0xF3) {
      more = 3;
    } else if (first == 0xF4) {
      more = 3, high = 0x8F;
    } else {
      throw Stop{};
    }
    out += static_cast<char>(first);
    for (int i = 0; i < more; ++i) {
      const int c = get();
      if (c < (i == 0 ? low : 0x80) || c > (i == 0 ? high : 0xBF)) throw Stop{};
      out += static_cast<char>(c);
    }
  }

  // A number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. Integers are handed on as whole
  // numbers when they fit, as the library does, and as floating point otherwise.
  void parseNumber() {
    number_.clear();
    const auto digits = [&] {
      if (peek() < '0' || peek() > '9') throw Stop{};
      while (peek() >= '0' && peek() <= '9') number_ += static_cast<char>(get());
    };
    bool whole = true;
    if (peek() == '-') number_ += static_cast<char>(get());
    if (peek() == '0') {
      number_ += static_cast<char>(get());
    } else {
      digits();
    }
    if (peek() == '.') {
      whole = false;
      number_ += static_cast<char>(get());
      digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      whole = false;
      number_ += static_cast<char>(get());
      if (peek() == '+' || peek() == '-') number_ += static_cast<char>(get());
      digits();
    }
    const char* first = number_.data();
    const char* last = first + number_.size();
    if (whole) {
      if (number_.front() == '-') {
        std::int64_t v = 0;
        if (const auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) {
          sax_.number_integer(v);
          return;
        }
      } else {
        std::uint64_t v = 0;
        if (const auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) {
          sax_.number_unsigned(v);
          return;
        }
      }
    }
    double v = 0;
    if (const auto r = std::from_chars(first, last, v); r.ec != std::errc() || r.ptr != last) {
      // Too small (or too large) for a double: the library takes what strtod makes of it.
      char* end = nullptr;
      v = std::strtod(first, &end);
      if (end != last) throw Stop{};
    }
    // Not finite: the library refuses such a number, with its own message.
    if (!std::isfinite(v)) throw Stop{};
    sax_.number_float(v, number_);
  }

  std::istream& in_;
  Sax& sax_;
  std::vector<char> buffer_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  bool eof_ = false;
  std::string text_, key_, number_;
};

}  // namespace

bool readJsonFast(std::istream& in, Sax& sax) { return FastReader(in, sax).run(); }

}  // namespace talvorin::veldata
