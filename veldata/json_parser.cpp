#include "veldata/json_parser.hpp"

#include "base/cp437.hpp"

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

namespace talvorin::veldata {

JsonSyntaxError::JsonSyntaxError(std::size_t line, std::size_t column, std::string fault)
    : std::runtime_error("at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + fault),
      line_(line),
      column_(column),
      fault_(std::move(fault)) {}

JsonSyntaxError::JsonSyntaxError(std::string fault) : std::runtime_error(fault), fault_(std::move(fault)) {}

namespace {

// The input in blocks of 64 KB, each followed by a NUL, as the parser reads it. The blocks from
// the part before the last text or number on are kept, so that a fault can be shown with what
// led up to it; the lines of the blocks let go are counted as they go. Between parts that is
// one or two blocks; a long text keeps up to kKeepMost of its bytes.
class BlockStream {
 public:
  using Ch = char;
  static constexpr std::size_t kBlock = 1 << 16;
  static constexpr std::size_t kKeepMost = 1 << 20;

  explicit BlockStream(std::istream& in) : in_(in) {
    blocks_.push_back({std::vector<char>(kBlock + 1), 0, 0});
    at_ = end_ = blocks_.back().bytes.data();
    *end_ = '\0';
  }

  Ch Peek() {
    if (at_ == end_) fill();
    return *at_;
  }
  Ch Take() {
    const Ch c = Peek();
    if (at_ != end_) ++at_;
    return c;
  }
  std::size_t Tell() const { return blocks_.back().start + static_cast<std::size_t>(at_ - blocks_.back().bytes.data()); }
  // The parser reads only (no parsing in place).
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  // The bytes from `at` on are kept until told otherwise.
  void keepFrom(std::size_t at) { keepFrom_ = at; }

  // What a fault is judged on: the bytes kept, then the rest of the input up to `more` bytes
  // beyond them.
  struct Window {
    std::string bytes;
    std::size_t start = 0;
    std::size_t linesBefore = 0;                    // newlines before `start`
    std::optional<std::size_t> lastNewlineBefore;  // the last of them
  };
  Window window(std::size_t more) {
    Window w;
    w.start = blocks_.front().start;
    for (const Block& b : blocks_) w.bytes.append(b.bytes.data(), b.size);
    w.linesBefore = linesBefore_;
    w.lastNewlineBefore = lastNewlineBefore_;
    std::size_t added = 0;
    while (!eof_ && added < more) {
      std::array<char, 4096> chunk{};
      in_.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const auto n = static_cast<std::size_t>(in_.gcount());
      if (n < chunk.size()) eof_ = true;
      w.bytes.append(chunk.data(), n);
      added += n;
    }
    return w;
  }

 private:
  struct Block {
    std::vector<char> bytes;
    std::size_t start = 0;  // the place of its first byte in the input
    std::size_t size = 0;
  };

  void fill() {
    if (eof_) return;
    // Blocks wholly before the bytes kept are let go (their lines counted), for reuse; never more
    // than kKeepMost bytes are kept, whatever the input holds.
    const std::size_t next = blocks_.back().start + blocks_.back().size;
    const std::size_t keep = std::max(keepFrom_, next > kKeepMost ? next - kKeepMost : 0);
    while (blocks_.size() > 1 && blocks_.front().start + blocks_.front().size <= keep) {
      Block& gone = blocks_.front();
      const char* first = gone.bytes.data();
      const auto lines = static_cast<std::size_t>(std::count(first, first + gone.size, '\n'));
      if (lines > 0) {
        linesBefore_ += lines;
        const char* last = first + gone.size;
        while (*--last != '\n') {
        }
        lastNewlineBefore_ = gone.start + static_cast<std::size_t>(last - first);
      }
      spare_.push_back(std::move(gone.bytes));
      blocks_.pop_front();
    }
    Block block;
    block.start = next;
    if (!spare_.empty()) {
      block.bytes = std::move(spare_.back());
      spare_.pop_back();
    } else {
      block.bytes.resize(kBlock + 1);
    }
    in_.read(block.bytes.data(), static_cast<std::streamsize>(kBlock));
    block.size = static_cast<std::size_t>(in_.gcount());
    if (block.size < kBlock) eof_ = true;
    // An empty first block holds nothing worth keeping.
    if (blocks_.back().size == 0) {
      spare_.push_back(std::move(blocks_.back().bytes));
      blocks_.pop_back();
    }
    blocks_.push_back(std::move(block));
    at_ = blocks_.back().bytes.data();
    end_ = at_ + blocks_.back().size;
    *end_ = '\0';
  }

  std::istream& in_;
  std::deque<Block> blocks_;  // the current block last
  std::vector<std::vector<char>> spare_;
  char* at_ = nullptr;
  char* end_ = nullptr;
  std::size_t keepFrom_ = 0;
  std::size_t linesBefore_ = 0;
  std::optional<std::size_t> lastNewlineBefore_;
  bool eof_ = false;
};

// Signals from the handler of parts to the parser, for faults the parser's own checks let pass.
struct BadText {};  // a text that is not well-formed UTF-8 once its escapes are decoded
struct TooDeep {
  std::size_t at;
};

// The parts as the parser reads them, handed on; it notes where the last one ended and what
// comes next, for the message of a fault.
class Parts {
 public:
  Parts(BlockStream& stream, JsonHandler& handler) : stream_(stream), handler_(handler) {}

  bool Null() {
    handler_.null();
    return value();
  }
  bool Bool(bool v) {
    handler_.boolean(v);
    return value();
  }
  // Numbers come as written (kParseNumbersAsStringsFlag).
  bool Int(int) { return true; }
  bool Uint(unsigned) { return true; }
  bool Int64(std::int64_t) { return true; }
  bool Uint64(std::uint64_t) { return true; }
  bool Double(double) { return true; }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    stream_.keepFrom(end_);
    number(std::string_view(s, n));
    lastToken_ = {stream_.Tell(), false};
    return value();
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (!cp437::wellFormedUtf8(s, n)) throw BadText{};
    stream_.keepFrom(end_);
    handler_.text(std::string_view(s, n));
    lastToken_ = {stream_.Tell(), true};
    return value();
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (!cp437::wellFormedUtf8(s, n)) throw BadText{};
    stream_.keepFrom(end_);
    handler_.key(std::string_view(s, n));
    lastToken_ = {stream_.Tell(), true};
    expectingKey_ = false;
    separatorDue_ = true;
    end_ = stream_.Tell();
    return true;
  }
  bool StartObject() {
    open(true);
    handler_.startObject();
    expectingKey_ = true;
    separatorDue_ = false;
    end_ = stream_.Tell();
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    objects_.pop_back();
    handler_.endObject();
    return value();
  }
  bool StartArray() {
    open(false);
    handler_.startArray();
    expectingKey_ = false;
    separatorDue_ = false;
    end_ = stream_.Tell();
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    objects_.pop_back();
    handler_.endArray();
    return value();
  }

  // Where the last part ended.
  std::size_t end() const { return end_; }
  // Whether a separator (',' or ':') comes after it before the next part.
  bool separatorDue() const { return separatorDue_; }
  // Whether a text there would be the name of a field.
  bool expectingKey() const { return expectingKey_; }
  // The end of the last text or number read, and whether it was a text.
  struct Token {
    std::size_t end = 0;
    bool text = false;
  };
  std::optional<Token> lastToken() const { return lastToken_; }

 private:
  void open(bool object) {
    if (objects_.size() >= kJsonMostDepth) throw TooDeep{stream_.Tell() - 1};
    objects_.push_back(object);
  }
  bool value() {
    expectingKey_ = !objects_.empty() && objects_.back();
    separatorDue_ = true;
    end_ = stream_.Tell();
    return true;
  }
  // A whole number as a whole number when it fits 64 bits, anything else as floating point; a
  // number too large for that is refused.
  void number(std::string_view s) {
    const char* first = s.data();
    const char* last = first + s.size();
    if (s.find_first_of(".eE") == std::string_view::npos) {
      if (s.front() == '-') {
        std::int64_t v = 0;
        if (const auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) {
          return handler_.integer(v);
        }
      } else {
        std::uint64_t v = 0;
        if (const auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) {
          return handler_.unsignedInteger(v);
        }
      }
    }
    double v = 0;
    if (const auto r = std::from_chars(first, last, v); r.ec != std::errc() || r.ptr != last) {
      // Out of the range of a double: what strtod makes of it (zero, or infinity).
      v = std::strtod(std::string(s).c_str(), nullptr);
    }
    if (!std::isfinite(v)) throw JsonSyntaxError("number overflow parsing '" + std::string(s) + "'");
    handler_.floating(v, s);
  }

  BlockStream& stream_;
  JsonHandler& handler_;
  std::vector<bool> objects_;  // the lists and objects open: true for an object
  bool expectingKey_ = false;
  bool separatorDue_ = false;
  std::size_t end_ = 0;
  std::optional<Token> lastToken_;
};

// ---- The message of a fault ----------------------------------------------------------------
//
// A fault is described by reading the token where the parser stopped as an editor's eye would:
// what was found there, or what is wrong inside it, and the place of the last character that
// shows it. The words follow one pattern: "unexpected ']'; expected a field name in double
// quotes", or the fault inside a token with what was read of it ("last read: '...'").

constexpr int kEnd = -1;

class FaultReader {
 public:
  explicit FaultReader(BlockStream::Window w) : w_(std::move(w)) {}

  std::size_t size() const { return w_.start + w_.bytes.size(); }
  // The byte at `i` of the input; kEnd past its end (or past what was read of it).
  int at(std::size_t i) const {
    if (i < w_.start || i >= size()) return kEnd;
    return static_cast<unsigned char>(w_.bytes[i - w_.start]);
  }
  std::size_t clamp(std::size_t i) const { return std::max(i, w_.start); }

  // Line and column of the character at `i` (the end of the input counts as one). A newline is
  // counted at its own place: it ends its line and stands at column 0 of the next.
  std::pair<std::size_t, std::size_t> place(std::size_t i) const {
    i = clamp(i);
    std::size_t lines = w_.linesBefore;
    std::optional<std::size_t> lastNewline = w_.lastNewlineBefore;
    const std::size_t last = std::min(i, size());
    for (std::size_t k = w_.start; k < last; ++k) {
      if (w_.bytes[k - w_.start] == '\n') {
        ++lines;
        lastNewline = k;
      }
    }
    if (at(i) == '\n') return {lines + 2, 0};
    return {lines + 1, lastNewline ? i - *lastNewline : i + 1};
  }

  // What was read from `from` to `to` (the end of the input not counted), control characters as
  // <U+001F>.
  std::string shown(std::size_t from, std::size_t to) const {
    std::string s;
    for (std::size_t i = clamp(from); i <= to && at(i) != kEnd; ++i) {
      const int c = at(i);
      if (c <= 0x1F) {
        char code[16];
        std::snprintf(code, sizeof code, "<U+%.4X>", static_cast<unsigned>(c));
        s += code;
      } else {
        s += static_cast<char>(c);
      }
    }
    return s;
  }

  // The first token at or after `from` past white space, and past one separator (',' or ':')
  // when one is due.
  std::size_t tokenAfter(std::size_t from, bool separator) const {
    std::size_t i = clamp(from);
    const auto space = [&] {
      while (at(i) == ' ' || at(i) == '\t' || at(i) == '\n' || at(i) == '\r') ++i;
    };
    space();
    if (separator && (at(i) == ',' || at(i) == ':')) {
      ++i;
      space();
    }
    return i;
  }

  // The start of a text or number token ending just before `end`.
  std::size_t tokenStart(std::size_t end, bool text) const {
    if (end == 0) return 0;
    std::size_t i = end - 1;
    if (text) {
      // Back to the opening quote: the first quote not escaped by an odd run of backslashes.
      while (i > w_.start) {
        --i;
        if (at(i) != '"') continue;
        std::size_t slashes = 0;
        while (i - slashes > w_.start && at(i - slashes - 1) == '\\') ++slashes;
        if (slashes % 2 == 0) return i;
      }
      return clamp(i);
    }
    while (i > w_.start && at(i - 1) > 0 && std::strchr("0123456789+-.eE", at(i - 1)) != nullptr) --i;
    return clamp(i);
  }

  enum class Kind { Char, Text, Number, True, False, Null, End, Fault };
  struct Token {
    Kind kind = Kind::Fault;
    std::size_t last = 0;   // the place of the last character read
    bool ownStart = false;  // a text or number: what was read of it starts at its own start
    std::string fault;
  };

  // The token at `t`, read by the rules of JSON.
  Token read(std::size_t t) const {
    const int c = at(t);
    switch (c) {
      case '[': case ']': case '{': case '}': case ':': case ',': return {Kind::Char, t, false, {}};
      case 't': return literal(t, "true", Kind::True);
      case 'f': return literal(t, "false", Kind::False);
      case 'n': return literal(t, "null", Kind::Null);
      case '"': return text(t);
      case '\0': return {Kind::End, t, false, {}};
      case kEnd: return {Kind::End, size(), false, {}};
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(t);
        return {Kind::Fault, t, false, "invalid literal"};
    }
  }

 private:
  Token literal(std::size_t t, std::string_view word, Kind kind) const {
    for (std::size_t k = 1; k < word.size(); ++k) {
      if (at(t + k) != static_cast<unsigned char>(word[k])) return {Kind::Fault, t + k, false, "invalid literal"};
    }
    return {kind, t + word.size() - 1, false, {}};
  }

  static bool digit(int c) { return c >= '0' && c <= '9'; }

  Token number(std::size_t t) const {
    const auto fault = [&](std::size_t i, const char* why) { return Token{Kind::Fault, i, true, why}; };
    std::size_t i = t;
    if (at(i) == '-') {
      ++i;
      if (!digit(at(i))) return fault(i, "invalid number; expected digit after '-'");
    }
    if (at(i) == '0') {
      ++i;
    } else {
      while (digit(at(i))) ++i;
    }
    if (at(i) == '.') {
      ++i;
      if (!digit(at(i))) return fault(i, "invalid number; expected digit after '.'");
      while (digit(at(i))) ++i;
    }
    if (at(i) == 'e' || at(i) == 'E') {
      ++i;
      if (at(i) == '+' || at(i) == '-') {
        ++i;
        if (!digit(at(i))) return fault(i, "invalid number; expected digit after exponent sign");
      } else if (!digit(at(i))) {
        return fault(i, "invalid number; expected '+', '-', or digit after exponent");
      }
      while (digit(at(i))) ++i;
    }
    return {Kind::Number, i - 1, true, {}};
  }

  // A text from its opening quote: the first fault in it, or where it closes.
  Token text(std::size_t t) const {
    const auto fault = [&](std::size_t i, std::string why) {
      return Token{Kind::Fault, std::min(i, size()), true, "invalid string: " + std::move(why)};
    };
    std::size_t i = t;
    for (;;) {
      const int c = at(++i);
      if (c == kEnd) return fault(i, "missing closing quote");
      if (c == '"') return {Kind::Text, i, true, {}};
      if (c == '\\') {
        const int e = at(++i);
        if (e != 'u') {
          if (e == kEnd || std::strchr("\"\\/bfnrt", e) == nullptr || e == 0) {
            return fault(i, "forbidden character after backslash");
          }
          continue;
        }
        int first = hex4(i);
        if (first < 0) return fault(static_cast<std::size_t>(-first), "'\\u' must be followed by 4 hex digits");
        i += 4;
        if (first >= 0xDC00 && first <= 0xDFFF) return fault(i, "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
        if (first >= 0xD800 && first <= 0xDBFF) {
          constexpr const char* kPair = "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
          if (at(++i) != '\\') return fault(i, kPair);
          if (at(++i) != 'u') return fault(i, kPair);
          const int second = hex4(i);
          if (second < 0) return fault(static_cast<std::size_t>(-second), "'\\u' must be followed by 4 hex digits");
          i += 4;
          if (second < 0xDC00 || second > 0xDFFF) return fault(i, kPair);
        }
        continue;
      }
      if (c < 0x20) return fault(i, control(c));
      if (c < 0x80) continue;
      // A character of two to four bytes: the range of each byte after the first.
      std::array<std::pair<int, int>, 3> ranges{};
      std::size_t more = 0;
      if (c >= 0xC2 && c <= 0xDF) {
        ranges = {{{0x80, 0xBF}}}, more = 1;
      } else if (c == 0xE0) {
        ranges = {{{0xA0, 0xBF}, {0x80, 0xBF}}}, more = 2;
      } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        ranges = {{{0x80, 0xBF}, {0x80, 0xBF}}}, more = 2;
      } else if (c == 0xED) {
        ranges = {{{0x80, 0x9F}, {0x80, 0xBF}}}, more = 2;
      } else if (c == 0xF0) {
        ranges = {{{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}}, more = 3;
      } else if (c >= 0xF1 && c <= 0xF3) {
        ranges = {{{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}}, more = 3;
      } else if (c == 0xF4) {
        ranges = {{{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}}, more = 3;
      } else {
        return fault(i, "ill-formed UTF-8 byte");
      }
      for (std::size_t k = 0; k < more; ++k) {
        const int b = at(++i);
        if (b < ranges[k].first || b > ranges[k].second) return fault(i, "ill-formed UTF-8 byte");
      }
    }
  }

  // The four hex digits after the 'u' at `u`: their value, or minus the place of the first
  // character that is not one.
  int hex4(std::size_t u) const {
    int v = 0;
    for (std::size_t k = 1; k <= 4; ++k) {
      const int c = at(u + k);
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return -static_cast<int>(std::min(u + k, size()));
      v = v * 16 + d;
    }
    return v;
  }

  static std::string control(int c) {
    static constexpr std::array<const char*, 32> kNames = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT",  "LF", "VT", "FF", "CR", "SO", "SI",
        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
    char code[8];
    std::snprintf(code, sizeof code, "%.4X", static_cast<unsigned>(c));
    std::string s = std::string("control character U+") + code + " (" + kNames[static_cast<std::size_t>(c)] +
                    ") must be escaped to \\u" + code;
    switch (c) {
      case '\b': s += " or \\b"; break;
      case '\t': s += " or \\t"; break;
      case '\n': s += " or \\n"; break;
      case '\f': s += " or \\f"; break;
      case '\r': s += " or \\r"; break;
      default: break;
    }
    return s;
  }

  BlockStream::Window w_;
};

// What the parser expected where it stopped.
enum class Expected { Nothing, Value, Name, Colon, CloseObject, CloseList, End };

const char* expectedWords(Expected e) {
  switch (e) {
    case Expected::Value: return "a value";
    case Expected::Name: return "a field name in double quotes";
    case Expected::Colon: return "':'";
    case Expected::CloseObject: return "'}'";
    case Expected::CloseList: return "']'";
    case Expected::End: return "nothing more after the end of the JSON";
    case Expected::Nothing: break;
  }
  return "";
}

// The message of the token at `t`; `resetAt` where what was read of a faulty token is shown
// from when it is not a text or number itself.
JsonSyntaxError describe(const FaultReader& r, std::size_t t, Expected expected, std::size_t resetAt) {
  using Kind = FaultReader::Kind;
  const FaultReader::Token token = r.read(t);
  std::string what;
  switch (token.kind) {
    case Kind::Fault: {
      const std::string fault =
          token.fault == "invalid literal" ? "a word that is not a value (text needs double quotes)" : token.fault;
      what = fault + "; last read: '" + r.shown(token.ownStart ? t : resetAt, token.last) + "'";
      // A fault inside a value is said alone; elsewhere with what was expected there.
      if (expected == Expected::Value) expected = Expected::Nothing;
      break;
    }
    case Kind::End: what = "the input ends too early"; break;
    case Kind::Text: what = "unexpected text in double quotes"; break;
    case Kind::Number: what = "unexpected number"; break;
    case Kind::True: what = "unexpected true literal"; break;
    case Kind::False: what = "unexpected false literal"; break;
    case Kind::Null: what = "unexpected null literal"; break;
    case Kind::Char: what = std::string("unexpected '") + static_cast<char>(r.at(t)) + "'"; break;
  }
  if (expected != Expected::Nothing) what += std::string("; expected ") + expectedWords(expected);
  const auto [line, column] = r.place(token.last);
  // A number's place is noticed with the character after it read and put back: a newline there
  // leaves the column at 0.
  const std::size_t shownColumn = token.kind == Kind::Number && r.at(token.last + 1) == '\n' ? 0 : column;
  return JsonSyntaxError(line, shownColumn, what);
}

// Where what was read before a token at `t` is shown from: the start of the last text or number
// before it, else the start of the input.
std::size_t resetBefore(const FaultReader& r, const Parts& parts) {
  const auto token = parts.lastToken();
  return token ? r.tokenStart(token->end, token->text) : 0;
}

JsonSyntaxError fault(BlockStream& stream, const Parts& parts, rapidjson::ParseErrorCode code, std::size_t offset) {
  const FaultReader r(stream.window(1 << 20));
  const std::size_t reset = resetBefore(r, parts);
  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty: return describe(r, offset, Expected::Value, reset);
    case rapidjson::kParseErrorDocumentRootNotSingular: return describe(r, offset, Expected::End, reset);
    case rapidjson::kParseErrorObjectMissName: return describe(r, offset, Expected::Name, reset);
    case rapidjson::kParseErrorObjectMissColon: return describe(r, offset, Expected::Colon, reset);
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket: return describe(r, offset, Expected::CloseObject, reset);
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket: return describe(r, offset, Expected::CloseList, reset);
    case rapidjson::kParseErrorNumberTooBig: {
      const std::size_t t = r.tokenAfter(parts.end(), parts.separatorDue());
      const FaultReader::Token token = r.read(t);
      if (token.kind == FaultReader::Kind::Number) {
        return JsonSyntaxError("number overflow parsing '" + r.shown(t, token.last) + "'");
      }
      return describe(r, t, Expected::Value, reset);
    }
    default: {
      // The fault is in the token after the last part: a value, or a field's name.
      const std::size_t t = r.tokenAfter(parts.end(), parts.separatorDue());
      const bool name = parts.expectingKey() && r.at(t) == '"';
      return describe(r, t, name ? Expected::Name : Expected::Value, reset);
    }
  }
}

// Numbers come as written, to be read as whole numbers where they are; the UTF-8 of texts is
// checked by cp437::wellFormedUtf8, faster than the parser's own check. The parser copies the
// bytes of a text as they are and makes a lone escaped half (\uDC00) into the three bytes of one,
// so the check catches both.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag;

}  // namespace

void parseJson(std::istream& in, JsonHandler& handler) {
  BlockStream stream(in);
  Parts parts(stream, handler);
  // A UTF-8 byte order mark may open the input.
  if (stream.Peek() == '\xEF') {
    stream.Take();
    for (const char c : {'\xBB', '\xBF'}) {
      if (stream.Peek() != c) {
        const std::size_t at = stream.Tell();
        const FaultReader r(stream.window(0));
        const auto [line, column] = r.place(at);
        throw JsonSyntaxError(line, column,
                              "invalid BOM; must be 0xEF 0xBB 0xBF if given; last read: '" + r.shown(0, at) + "'");
      }
      stream.Take();
    }
  }
  rapidjson::Reader reader;
  try {
    const rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, parts);
    if (result.IsError()) throw fault(stream, parts, result.Code(), result.Offset());
  } catch (const BadText&) {
    // The fault is in the text just read: it is read again from its opening quote.
    const FaultReader r(stream.window(0));
    const std::size_t t = r.tokenStart(stream.Tell(), true);
    throw describe(r, t, parts.expectingKey() ? Expected::Name : Expected::Value, t);
  } catch (const TooDeep& deep) {
    const FaultReader r(stream.window(0));
    const auto [line, column] = r.place(deep.at);
    throw JsonSyntaxError(line, column,
                          "lists and objects inside one another deeper than " + std::to_string(kJsonMostDepth));
  }
}

}  // namespace talvorin::veldata
