#include "pcl/pcl_interpreter.hpp"

// The reader of a stream's bytes: control bytes, escape sequences and their value fields, and
// the table that takes each parameterized command to what it does to the page and text machine
// (pcl_interpreter.cpp).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "pcl/pcl_machine.hpp"

namespace talvorin::preview::pcl_machine {
namespace {

constexpr bool isParamChar(unsigned char c) { return c >= 0x21 && c <= 0x2F; }
constexpr bool isGroupChar(unsigned char c) { return c >= 0x60 && c <= 0x7E; }
constexpr bool isFinalChar(unsigned char c) { return c >= 0x40 && c <= 0x5E; }

std::string hexByte(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

std::string describeCommand(unsigned char param, unsigned char group, unsigned char final = 0) {
  std::string s = "ESC ";
  s += static_cast<char>(param);
  if (group) s += static_cast<char>(group);
  if (final) {
    s += '#';
    s += static_cast<char>(final);
  }
  return s;
}

// A length in decipoints (1/720 inch) in dots.
double decipointDots(double decipoints) { return decipoints * kDotsPerInch / 720.0; }

}  // namespace

void Interpreter::step() {
  const std::size_t at = pos_;
  const auto c = static_cast<unsigned char>(bytes_[pos_]);
  if (c == 0x1B) {
    escape();
    return;
  }
  ++pos_;
  if (c >= 0x20) {
    printChar(c);
    return;
  }
  switch (c) {
    case '\r':
      carriageReturn();
      if (lineTermination_ == 1 || lineTermination_ == 3) lineFeed(at, vmi_);
      break;
    case '\n':
      if (lineTermination_ >= 2) carriageReturn();
      lineFeed(at, vmi_);
      break;
    case '\f':
      if (lineTermination_ >= 2) carriageReturn();
      formFeed(at);
      break;
    case '\b': moveTo(std::max(0.0, x_ - lastAdvance_), y_); break;
    case '\t': {
      if (fontDirty_) resolveFont();
      const double stop = 8 * advance(' ');
      moveTo(stop > 0 ? (std::floor(x_ / stop) + 1) * stop : x_, y_);
      break;
    }
    case 0x00: break;  // the printer ignores NUL
    default: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "control byte 0x%02X ignored", c);
      warn(at, buf);
      break;
    }
  }
}

// Reads a value field at pos_; leaves pos_ on the character after it.
Value Interpreter::readValue() {
  Value v;
  bool negative = false;
  if (pos_ < bytes_.size() && (bytes_[pos_] == '+' || bytes_[pos_] == '-')) {
    v.sign = true;
    negative = bytes_[pos_] == '-';
    ++pos_;
  }
  double whole = 0, frac = 0, scale = 1;
  bool point = false;
  while (pos_ < bytes_.size()) {
    const char d = bytes_[pos_];
    if (d >= '0' && d <= '9') {
      v.any = true;
      if (point) {
        scale /= 10;
        frac += (d - '0') * scale;
      } else if (whole < 1e9) {
        whole = whole * 10 + (d - '0');
      }
    } else if (d == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++pos_;
  }
  v.v = negative ? -(whole + frac) : whole + frac;
  return v;
}

void Interpreter::escape() {
  const std::size_t at = pos_;
  ++pos_;
  if (pos_ >= bytes_.size()) {
    warn(at, "escape sequence cut off at the end of the file");
    return;
  }
  const auto c = static_cast<unsigned char>(bytes_[pos_]);
  if (isParamChar(c)) {
    ++pos_;
    unsigned char group = 0;
    if (pos_ < bytes_.size() && isGroupChar(static_cast<unsigned char>(bytes_[pos_]))) {
      group = static_cast<unsigned char>(bytes_[pos_++]);
    }
    while (true) {
      const Value v = readValue();
      if (pos_ >= bytes_.size()) {
        warn(at, "escape sequence cut off at the end of the file");
        return;
      }
      const auto p = static_cast<unsigned char>(bytes_[pos_]);
      if (isGroupChar(p)) {
        ++pos_;
        command(at, c, group, static_cast<unsigned char>(p - 0x20), v);
        if (done_) return;
        continue;
      }
      if (isFinalChar(p)) {
        ++pos_;
        command(at, c, group, p, v);
        return;
      }
      warn(at, "malformed command " + describeCommand(c, group) + ": byte " + hexByte(p) +
                   " where a parameter letter belongs; command skipped");
      return;  // the offending byte is interpreted on its own
    }
  }
  ++pos_;
  if (c >= 0x30 && c <= 0x7E) {
    twoCharacter(at, c);
    return;
  }
  --pos_;
  warn(at, "escape followed by byte " + hexByte(c) + "; escape ignored");
}

void Interpreter::twoCharacter(std::size_t at, unsigned char c) {
  switch (c) {
    case 'E': reset(at); break;
    case '9': break;  // clear horizontal margins: the margins are never set
    case '=': lineFeed(at, vmi_ / 2); break;
    default:
      warn(at, std::string("unsupported command ESC ") + static_cast<char>(c) + " skipped");
  }
}

// The parameterized commands the interpreter knows, by parameter, group and final character;
// the first entry that matches is taken, so an entry for any final (0) comes after the exact
// ones of its group. A command found in none is warned about and skipped.
const std::vector<Interpreter::CommandEntry>& Interpreter::commandTable() {
  static const std::vector<CommandEntry> table = {
      // page
      {'&', 'l', 'O', &Interpreter::orientation},
      {'&', 'l', 'A', &Interpreter::pageSize},
      {'&', 'l', 'X', &Interpreter::copies},
      {'&', 'l', 'E', &Interpreter::topMargin},
      {'&', 'l', 'F', &Interpreter::textLength},
      {'&', 'l', 'C', &Interpreter::lineSpacing},
      {'&', 'l', 'D', &Interpreter::linesPerInch},
      {'&', 'l', 'L', &Interpreter::perforationSkip},
      {'&', 's', 'C', &Interpreter::endOfLineWrap},
      {'&', 'k', 'G', &Interpreter::lineTermination},
      // cursor
      {'*', 'p', 'X', &Interpreter::cursorDots},
      {'*', 'p', 'Y', &Interpreter::cursorDots},
      {'&', 'a', 'H', &Interpreter::cursorDecipoints},
      {'&', 'a', 'V', &Interpreter::cursorDecipoints},
      {'&', 'a', 'R', &Interpreter::cursorRows},
      // rules
      {'*', 'c', 'A', &Interpreter::ruleSize},
      {'*', 'c', 'B', &Interpreter::ruleSize},
      {'*', 'c', 'H', &Interpreter::ruleSize},
      {'*', 'c', 'V', &Interpreter::ruleSize},
      {'*', 'c', 'G', &Interpreter::ruleShade},
      {'*', 'c', 'P', &Interpreter::rulePrint},
      // macros
      {'&', 'f', 'X', &Interpreter::macroControl},
      {'&', 'f', 'Y', &Interpreter::macroNumber},
      // fonts: the primary font only; the secondary one is never shifted in, so its commands
      // change nothing
      {'(', 0, '@', &Interpreter::fontDefault},
      {')', 0, '@', &Interpreter::ignored},
      {'(', 0, 'X', &Interpreter::fontNumber},
      {')', 0, 'X', &Interpreter::fontNumber},
      {'(', 0, 0, &Interpreter::symbolSet},
      {')', 0, 0, &Interpreter::ignored},
      {'(', 's', 'W', &Interpreter::fontData},
      {')', 's', 'W', &Interpreter::fontData},
      {'(', 's', 'P', &Interpreter::fontCharacteristic},
      {'(', 's', 'H', &Interpreter::fontCharacteristic},
      {'(', 's', 'V', &Interpreter::fontCharacteristic},
      {'(', 's', 'S', &Interpreter::fontCharacteristic},
      {'(', 's', 'B', &Interpreter::fontCharacteristic},
      {'(', 's', 'T', &Interpreter::fontCharacteristic},
      {')', 's', 0, &Interpreter::ignored},
      // data the interpreter steps over
      {'&', 'p', 'X', &Interpreter::transparentData},
  };
  return table;
}

void Interpreter::command(std::size_t at, unsigned char param, unsigned char group, unsigned char final,
                          const Value& v) {
  done_ = false;
  const Command c{at, param, group, final, v, static_cast<int>(std::clamp(v.v, -1e9, 1e9))};
  if (RasterReader::handles(param, group, final)) {
    rasterCommand(c);
    return;
  }
  for (const CommandEntry& e : commandTable()) {
    if (e.param == param && e.group == group && (e.final == 0 || e.final == final)) {
      (this->*e.handler)(c);
      return;
    }
  }
  unknown(c);
}

void Interpreter::unknown(const Command& c) {
  warn(c.at, "unsupported command " + describeCommand(c.param, c.group, c.final) + " skipped");
}

void Interpreter::ignored(const Command&) {}

// Binary data that follows a command (a download, raster rows, transparent bytes) is stepped
// over whole; the command's value is its length.
void Interpreter::skipBinary(const Command& c, const char* what) {
  const auto n = static_cast<std::size_t>(std::max(0.0, c.value.v));
  const std::size_t left = bytes_.size() - pos_;
  warn(c.at, std::string(what) + " of " + std::to_string(n) + " bytes skipped");
  pos_ += std::min(n, left);
  done_ = true;
}

void Interpreter::fontData(const Command& c) { skipBinary(c, "font data"); }
void Interpreter::transparentData(const Command& c) { skipBinary(c, "transparent print data"); }

// ---- page ----

void Interpreter::orientation(const Command& c) {
  if (c.whole == 0 || c.whole == 2) {
    if (c.whole == 2) warn(c.at, "reverse portrait drawn as portrait");
    pageSetting(c.at, SheetEnd::Orientation, orientation_, Orientation::Portrait);
  } else if (c.whole == 1 || c.whole == 3) {
    if (c.whole == 3) warn(c.at, "reverse landscape drawn as landscape");
    pageSetting(c.at, SheetEnd::Orientation, orientation_, Orientation::Landscape);
  } else {
    warn(c.at, "orientation " + std::to_string(c.whole) + " unknown; ignored");
  }
}

void Interpreter::pageSize(const Command& c) {
  std::optional<PaperSize> size;
  switch (c.whole) {
    case 1: size = PaperSize::Executive; break;
    case 2: size = PaperSize::Letter; break;
    case 3: size = PaperSize::Legal; break;
    case 26: size = PaperSize::A4; break;
    default: break;
  }
  if (size) {
    pageSetting(c.at, SheetEnd::PageSize, paper_, *size);
  } else {
    warn(c.at, "page size " + std::to_string(c.whole) + " unknown; ignored");
  }
}

// A count below 1 is out of the printer's range and not acted on: the count set before it holds.
void Interpreter::copies(const Command& c) {
  if (c.whole < 1) {
    note(c.at, "copies " + std::to_string(c.whole) + " not acted on: " + std::to_string(copies_) + " kept");
    return;
  }
  copies_ = std::min(c.whole, 999);
  sheet().copies = copies_;
}

void Interpreter::topMargin(const Command& c) {
  const double margin = c.value.v * vmi_;
  if (c.value.v < 0 || margin > pageLength()) {
    warn(c.at, "top margin of " + std::to_string(c.whole) + " lines is off the page; ignored");
  } else {
    setTopMargin(static_cast<int>(std::lround(margin)));
  }
}

void Interpreter::textLength(const Command& c) {
  const double length = c.value.v * vmi_;
  if (c.value.v < 0 || topMargin_ + length > pageLength()) {
    warn(c.at, "text length of " + std::to_string(c.whole) + " lines runs off the page; ignored");
  } else {
    textLength_ = c.value.v == 0 ? defaultTextLength() : length;
  }
}

void Interpreter::lineSpacing(const Command& c) {
  if (c.value.v >= 0 && c.value.v <= 336) {
    vmi_ = c.value.v * kDotsPerInch / 48.0;
  } else {
    warn(c.at, "line spacing of " + std::to_string(c.whole) + "/48 inch out of range; ignored");
  }
}

void Interpreter::linesPerInch(const Command& c) {
  if (c.value.v > 0 && c.value.v <= 48) {
    vmi_ = kDotsPerInch / c.value.v;
  } else {
    warn(c.at, "line spacing of " + std::to_string(c.whole) + " lines per inch out of range; ignored");
  }
}

void Interpreter::perforationSkip(const Command& c) {
  if (c.whole == 0 || c.whole == 1) {
    perforationSkip_ = c.whole == 1;
  } else {
    warn(c.at, "perforation skip " + std::to_string(c.whole) + " unknown; ignored");
  }
}

void Interpreter::endOfLineWrap(const Command& c) {
  if (c.whole == 0 || c.whole == 1) {
    wrap_ = c.whole == 0;
  } else {
    warn(c.at, "end-of-line wrap " + std::to_string(c.whole) + " unknown; ignored");
  }
}

void Interpreter::lineTermination(const Command& c) {
  if (c.whole >= 0 && c.whole <= 3) {
    lineTermination_ = c.whole;
  } else {
    warn(c.at, "line termination " + std::to_string(c.whole) + " unknown; ignored");
  }
}

// ---- cursor: a signed value moves from where the cursor is ----

void Interpreter::cursorDots(const Command& c) {
  const Value& v = c.value;
  if (c.final == 'X') {
    moveTo(acrossPage(v.sign ? x_ + v.v : v.v), y_);
  } else {
    moveTo(x_, v.sign ? downBy(v.v) : v.v);
  }
}

void Interpreter::cursorDecipoints(const Command& c) {
  const Value& v = c.value;
  const double dots = decipointDots(v.v);
  if (c.final == 'H') {
    moveTo(acrossPage(v.sign ? x_ + dots : dots), y_);
  } else {
    moveTo(x_, v.sign ? downBy(dots) : dots);
  }
}

// Rows of the current line spacing; row 0 is the first line of the text area.
void Interpreter::cursorRows(const Command& c) {
  const Value& v = c.value;
  moveTo(x_, v.sign ? downBy(v.v * vmi_) : v.v * vmi_ + firstLine());
}

// ---- rules ----

void Interpreter::ruleSize(const Command& c) {
  const double size = std::max(0.0, c.value.v);
  switch (c.final) {
    case 'A': ruleWidth_ = size; break;
    case 'B': ruleHeight_ = size; break;
    case 'H': ruleWidth_ = decipointDots(size); break;
    case 'V': ruleHeight_ = decipointDots(size); break;
    default: break;
  }
}

void Interpreter::ruleShade(const Command& c) { shade_ = c.whole; }
void Interpreter::rulePrint(const Command& c) { rule(c.at, c.whole); }

// ---- macros: the jobs only switch the stored page macro on and off; it is never drawn ----

void Interpreter::macroControl(const Command& c) {
  switch (c.whole) {
    case 4: note(c.at, "macro control 4: the printer runs its stored page macro at every page end (not shown)"); break;
    case 5: note(c.at, "macro control 5: the stored page macro stops running at page ends"); break;
    default: note(c.at, "macro control " + std::to_string(c.whole) + " (not shown)"); break;
  }
}

void Interpreter::macroNumber(const Command& c) { note(c.at, "macro number " + std::to_string(c.whole)); }

// ---- fonts ----

void Interpreter::fontDefault(const Command& c) { defaultFont(c.at, c.whole); }

void Interpreter::fontNumber(const Command& c) {
  warn(c.at, "font number " + std::to_string(c.whole) + " asked of the printer's own fonts; not shown");
}

void Interpreter::symbolSet(const Command& c) {
  font_.symbolSetValue = c.whole;
  font_.symbolSetLetter = static_cast<char>(c.final);
  selectFont();
}

void Interpreter::fontCharacteristic(const Command& c) {
  switch (c.final) {
    case 'P': font_.spacing = c.whole == 0 ? 0 : 1; break;
    case 'H': font_.pitch = c.value.v; break;
    case 'V': font_.height = c.value.v; break;
    case 'S': font_.style = c.whole; break;
    case 'B': font_.weight = c.whole; break;
    case 'T': font_.typeface = c.whole; break;
    default: unknown(c); return;
  }
  selectFont();
}

}  // namespace talvorin::preview::pcl_machine
