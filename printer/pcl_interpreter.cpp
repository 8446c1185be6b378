#include "printer/pcl_interpreter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/cp437.hpp"

namespace talvorin::preview {

PaperGeometry paperGeometry(PaperSize size) {
  switch (size) {
    case PaperSize::Legal: return {2550, 4200, 75, 60};
    case PaperSize::A4: return {2480, 3508, 71, 59};
    case PaperSize::Executive: return {2175, 3150, 75, 60};
    case PaperSize::Letter: break;
  }
  return {2550, 3300, 75, 60};
}

bool FontSelection::sameFont(const FontSelection& other) const {
  if (symbolSetValue != other.symbolSetValue || symbolSetLetter != other.symbolSetLetter ||
      spacing != other.spacing || style != other.style || weight != other.weight ||
      typeface != other.typeface) {
    return false;
  }
  if (spacing == 0) return std::abs(pitch - other.pitch) < 0.005;
  return std::abs(height - other.height) < 0.005;
}

namespace {

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

std::string FontSelection::describe() const {
  std::string s = std::to_string(symbolSetValue) + symbolSetLetter;
  s += spacing == 0 ? ", fixed " + number(pitch) + " cpi" : ", proportional " + number(height) + " pt";
  s += style == 0 ? ", upright" : style == 1 ? ", italic" : ", style " + std::to_string(style);
  s += weight == 0 ? ", medium" : weight >= 3 ? ", bold" : ", weight " + std::to_string(weight);
  s += ", typeface " + std::to_string(typeface);
  return s;
}

double FontSelection::emDots() const {
  const double points = spacing == 0 ? (pitch > 0 ? 120.0 / pitch : 12.0) : height;
  return points * kDotsPerInch / 72.0;
}

int Sheet::paperWidth() const {
  const PaperGeometry g = paperGeometry(paper);
  return orientation == Orientation::Portrait ? g.width : g.height;
}

int Sheet::paperHeight() const {
  const PaperGeometry g = paperGeometry(paper);
  return orientation == Orientation::Portrait ? g.height : g.width;
}

int Sheet::originX() const {
  const PaperGeometry g = paperGeometry(paper);
  return orientation == Orientation::Portrait ? g.portraitOffset : g.landscapeOffset;
}

int Sheet::logicalWidth() const { return paperWidth() - 2 * originX(); }

bool Sheet::blank() const {
  if (!rules.empty()) return false;
  return std::none_of(runs.begin(), runs.end(), [](const GlyphRun& r) { return r.hasInk(); });
}

namespace {

// Roman-8, the upper half (0xA0..0xFF); 0x80..0x9F print nothing.
constexpr char32_t kRoman8[96] = {
    0x00A0, 0x00C0, 0x00C2, 0x00C8, 0x00CA, 0x00CB, 0x00CE, 0x00CF,  // A0
    0x00B4, 0x02CB, 0x02C6, 0x00A8, 0x02DC, 0x00D9, 0x00DB, 0x20A4,  // A8
    0x00AF, 0x00DD, 0x00FD, 0x00B0, 0x00C7, 0x00E7, 0x00D1, 0x00F1,  // B0
    0x00A1, 0x00BF, 0x00A4, 0x00A3, 0x00A5, 0x00A7, 0x0192, 0x00A2,  // B8
    0x00E2, 0x00EA, 0x00F4, 0x00FB, 0x00E1, 0x00E9, 0x00F3, 0x00FA,  // C0
    0x00E0, 0x00E8, 0x00F2, 0x00F9, 0x00E4, 0x00EB, 0x00F6, 0x00FC,  // C8
    0x00C5, 0x00EE, 0x00D8, 0x00C6, 0x00E5, 0x00ED, 0x00F8, 0x00E6,  // D0
    0x00C4, 0x00EC, 0x00D6, 0x00DC, 0x00C9, 0x00EF, 0x00DF, 0x00D4,  // D8
    0x00C1, 0x00C3, 0x00E3, 0x00D0, 0x00F0, 0x00CD, 0x00CC, 0x00D3,  // E0
    0x00D2, 0x00D5, 0x00F5, 0x0160, 0x0161, 0x00DA, 0x0178, 0x00FF,  // E8
    0x00DE, 0x00FE, 0x00B7, 0x00B5, 0x00B6, 0x00BE, 0x2014, 0x00BC,  // F0
    0x00BD, 0x00AA, 0x00BA, 0x00AB, 0x25A0, 0x00BB, 0x00B1, 0x0000,  // F8
};

// Windows 1252 at 0x80..0x9F; 0 where it has no character.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

}  // namespace

char32_t printedCharacter(unsigned char byte, const FontSelection& font) {
  if (byte < 0x20 || byte == 0x7F) return 0;
  if (byte < 0x80) return byte;
  const int set = font.symbolSetValue;
  const char letter = font.symbolSetLetter;
  if (letter == 'U' && set == 10) return cp437::toUnicode(byte);
  if (letter == 'U' && set == 8) return byte < 0xA0 ? 0 : kRoman8[byte - 0xA0];
  if (letter == 'N' && set == 0) return byte < 0xA0 ? 0 : byte;
  if (letter == 'U' && set == 19) return byte < 0xA0 ? kWindows1252[byte - 0x80] : byte;
  return 0;
}

std::string symbolSetName(const FontSelection& font) {
  const std::string code = std::to_string(font.symbolSetValue) + font.symbolSetLetter;
  if (code == "8U") return "Roman-8 (8U)";
  if (code == "10U") return "PC-8 (10U)";
  if (code == "0N") return "ISO 8859-1 (0N)";
  if (code == "19U") return "Windows 1252 (19U)";
  return "symbol set " + code;
}

std::string describe(SheetEnd end) {
  switch (end) {
    case SheetEnd::FormFeed: return "a form feed";
    case SheetEnd::PastTextArea: return "a line feed below the bottom of the text area (perforation skip is on)";
    case SheetEnd::PastPageBottom: return "a line feed below the bottom of the page";
    case SheetEnd::Orientation: return "an orientation change";
    case SheetEnd::PageSize: return "a page size change";
    case SheetEnd::Reset: return "a printer reset";
    case SheetEnd::EndOfStream: break;
  }
  return "the end of the stream";
}

namespace {

// A value field of a command: sign given or not (a signed position is a relative move).
struct Value {
  double v = 0;
  bool sign = false;
  bool any = false;  // digits present
};

constexpr bool isParamChar(unsigned char c) { return c >= 0x21 && c <= 0x2F; }
constexpr bool isGroupChar(unsigned char c) { return c >= 0x60 && c <= 0x7E; }
constexpr bool isFinalChar(unsigned char c) { return c >= 0x40 && c <= 0x5E; }

// The printer's state while it reads a stream, after the rules of PCL 5: the cursor is held in
// dots from the left edge of the logical page and from the top margin; the text area runs from
// the top margin down `textLength_` dots; a line feed that ends below it ejects the page while
// perforation skip is on, one that ends below the logical page always does; a form feed always
// ends the sheet; an orientation or page size change ends a marked page and restores the
// margins and line spacing of the new page; a reset ends a marked page and restores every
// default.
class Interpreter {
 public:
  // Without `keepSheets` every sheet is emptied once it ends, and nothing that names a sheet is
  // kept: only the count and the page state carry on.
  explicit Interpreter(std::span<const PclFont> fonts, bool keepSheets = true) : fonts_(fonts), keepSheets_(keepSheets) {
    fontSelections_.reserve(fonts.size());
    for (const PclFont& f : fonts) fontSelections_.push_back(parseSelection(f.select));
    out_.sheets.emplace_back();
    startSheet();
    y_ = firstLine();
    selectFont();
  }

  void run(std::span<const JobPart> parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) feed(i, parts[i].bytes);
    finish();
  }

  // Interprets one part of the stream; the page state carries on to the next.
  void feed(std::size_t part, std::string_view bytes) {
    part_ = part;
    bytes_ = bytes;
    pos_ = 0;
    while (pos_ < bytes_.size()) step();
    endRun();
  }

  // Ends the stream: the page in progress becomes a sheet when it is marked.
  void end() { finish(); }
  std::size_t sheetCount() const { return out_.sheetCount; }

  DisplayList take() { return std::move(out_); }

 private:
  Sheet& sheet() { return out_.sheets.back(); }

  void warn(std::size_t offset, std::string text) {
    ++warningCount_;
    if (out_.warnings.size() < kMaxWarnings) {
      out_.warnings.push_back({part_, offset, std::move(text)});
    }
  }

  void note(std::size_t offset, std::string text) {
    sheet().notes.push_back({part_, offset, std::move(text)});
  }

  // Length of the logical page in dots (the paper's length as the page is oriented).
  int pageLength() const {
    const PaperGeometry g = paperGeometry(paper_);
    return orientation_ == Orientation::Portrait ? g.height : g.width;
  }
  int pageWidth() const {
    const PaperGeometry g = paperGeometry(paper_);
    const int paper = orientation_ == Orientation::Portrait ? g.width : g.height;
    return paper - 2 * (orientation_ == Orientation::Portrait ? g.portraitOffset : g.landscapeOffset);
  }
  // The default text area: from the top margin to half an inch above the page's bottom.
  double defaultTextLength() const { return std::max(0, pageLength() - topMargin_ - kDotsPerInch / 2); }
  // The baseline of the first line of the text area.
  double firstLine() const { return 0.75 * vmi_; }
  // The bottom of the logical page below the top margin.
  double pageBottom() const { return pageLength() - topMargin_; }

  // The margins, text area and spacing of a fresh page in the current orientation and size.
  void pageDefaults() {
    topMargin_ = kDotsPerInch / 2;
    vmi_ = kDotsPerInch / 6.0;
    textLength_ = defaultTextLength();
  }

  // The sheet being filled takes the page settings of now.
  void startSheet() {
    Sheet& s = sheet();
    s.orientation = orientation_;
    s.paper = paper_;
    s.topMargin = topMargin_;
    s.copies = copies_;
  }

  // Ends the page: a marked page (or any page at a form feed) becomes a printed sheet and the
  // next one starts; an unmarked page stays and takes the current settings.
  void endPage(SheetEnd why, std::size_t at, bool evenBlank) {
    endRun();
    if (marked_ || evenBlank) {
      Sheet& s = sheet();
      s.end = why;
      s.endPart = part_;
      s.endOffset = at;
      s.copies = copies_;
      ++out_.sheetCount;
      out_.printedSheets += static_cast<std::size_t>(copies_);
      if (keepSheets_ && out_.sheets.size() <= kMaxSheets) {
        out_.sheets.emplace_back();
      } else {
        // Past the cap the last sheet only counts: it is emptied and filled again.
        sheet() = Sheet{};
      }
      marked_ = false;
    }
    startSheet();
  }

  void finish() {
    endRun();
    if (marked_) endPage(SheetEnd::EndOfStream, bytes_.size(), false);
    // The page left over has nothing on it and never reaches paper; its notes (the macro control
    // that closes a job) belong to the sheet before it. A stream that prints nothing keeps it
    // as the one blank sheet shown.
    if (out_.sheets.size() > 1) {
      Sheet last = std::move(out_.sheets.back());
      out_.sheets.pop_back();
      if (!out_.capped()) {
        Sheet& previous = out_.sheets.back();
        previous.notes.insert(previous.notes.end(), last.notes.begin(), last.notes.end());
      }
    }
    if (warningCount_ > out_.warnings.size()) {
      out_.warnings.push_back(
          {part_, bytes_.size(),
           std::to_string(warningCount_ - out_.warnings.size()) + " further warnings not listed"});
    }
  }

  // Closes the glyph run being built.
  void endRun() {
    if (!run_) return;
    if (!run_->text.empty()) {
      noteClipping(*run_);
      sheet().runs.push_back(std::move(*run_));
    }
    run_.reset();
  }

  // Characters that reach past the logical page are clipped there.
  void noteClipping(const GlyphRun& r) {
    if (!r.hasInk()) return;
    const double em = r.font.emDots();
    const double top = r.y - 0.75 * em, bottom = r.y + 0.25 * em;
    const double pageTop = -sheet().topMargin, pageEnd = pageLength() - sheet().topMargin;
    const bool outside = r.inkEnd > pageWidth() || r.inkStart < 0 || top < pageTop || bottom > pageEnd;
    if (!outside) return;
    const bool whole = r.inkStart >= pageWidth() || r.inkEnd <= 0 || bottom <= pageTop || top >= pageEnd;
    std::string text = r.text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (keepSheets_) out_.clips.push_back({out_.sheets.size() - 1, r.part, r.offset, std::move(text), whole});
  }

  // The selection changed: the font is looked up when the next character prints, so the
  // partial selections between the commands of one select string are never looked up.
  void selectFont() {
    endRun();
    fontDirty_ = true;
  }

  void resolveFont() {
    fontDirty_ = false;
    fontIndex_ = -1;
    standIn_ = -1;
    for (std::size_t i = 0; i < fontSelections_.size(); ++i) {
      if (fontSelections_[i].sameFont(font_)) {
        fontIndex_ = static_cast<int>(i);
        break;
      }
    }
    if (fontIndex_ >= 0) return;
    const bool isDefault = FontSelection{}.sameFont(font_);
    if (isDefault || font_.spacing == 0) return;  // a fixed pitch is its own exact advance
    chooseStandIn();
    for (const FontSelection& u : out_.unmatchedFonts) {
      if (u.sameFont(font_)) return;
    }
    out_.unmatchedFonts.push_back(font_);
  }

  // A proportional selection that no FONTS.DAT font matches is measured from the closest one
  // that is known, scaled to the selection's size: the same typeface first, then the same style
  // and weight. Advances of a face are proportional to its size, so only a different face or
  // style makes this an estimate.
  void chooseStandIn() {
    int bestScore = -1;
    for (std::size_t i = 0; i < fontSelections_.size(); ++i) {
      const FontSelection& known = fontSelections_[i];
      if (known.spacing != 1 || known.emDots() <= 0) continue;
      const int score = (known.typeface == font_.typeface ? 4 : 0) + (known.style == font_.style ? 2 : 0) +
                        (known.weight == font_.weight ? 1 : 0);
      if (score > bestScore) {
        bestScore = score;
        standIn_ = static_cast<int>(i);
      }
    }
    if (standIn_ >= 0) standInScale_ = font_.emDots() / fontSelections_[static_cast<std::size_t>(standIn_)].emDots();
  }

  // The advance of a byte on paper, and by the width table.
  double tableAdvance(unsigned char c) const {
    if (fontIndex_ >= 0) return fonts_[static_cast<std::size_t>(fontIndex_)].advance[c];
    if (font_.spacing == 0) return font_.pitch > 0 ? kDotsPerInch / font_.pitch : 30.0;
    if (standIn_ >= 0) return fonts_[static_cast<std::size_t>(standIn_)].advance[c] * standInScale_;
    return font_.emDots() * 0.5;
  }
  double advance(unsigned char c) const {
    if (fontIndex_ >= 0) {
      const PclFont& f = fonts_[static_cast<std::size_t>(fontIndex_)];
      if (f.hasFace && f.face[c] >= 0) return f.face[c];
    } else if (standIn_ >= 0) {
      const PclFont& f = fonts_[static_cast<std::size_t>(standIn_)];
      if (f.hasFace && f.face[c] >= 0) return f.face[c] * standInScale_;
    }
    return tableAdvance(c);
  }

  int fontNumberShown() const {
    if (fontIndex_ >= 0) return fonts_[static_cast<std::size_t>(fontIndex_)].number;
    return FontSelection{}.sameFont(font_) || font_.spacing == 0 ? 0 : -1;
  }

  void printChar(unsigned char c) {
    if (fontDirty_) resolveFont();
    const bool glyph = printedCharacter(c, font_) != 0;
    // With end-of-line wrap on, a character that would pass the right edge of the logical page
    // goes to the start of the next line, as a carriage return and line feed would take it.
    if (wrap_ && glyph && x_ > 0 && x_ + advance(c) > pageWidth()) {
      carriageReturn();
      lineFeed(pos_ - 1, vmi_);
    }
    if (!glyph && out_.unprintable.size() < kMaxUnprintable) {
      out_.unprintable.push_back({part_, pos_ - 1, c, font_});
    }
    if (!run_) {
      run_.emplace();
      run_->part = part_;
      run_->offset = pos_ - 1;
      run_->x = x_;
      run_->y = y_ + topMargin_ - sheet().topMargin;
      run_->font = font_;
      run_->fontNumber = fontNumberShown();
      run_->inkStart = run_->inkEnd = x_;
      run_->tableEndX = x_;
    }
    // A byte without a glyph prints nothing and leaves the cursor where it is.
    const double a = glyph ? advance(c) : 0;
    run_->text.push_back(static_cast<char>(c));
    run_->xs.push_back(x_);
    if (c != ' ' && glyph) {
      // Ink wholly outside the logical page does not mark it.
      const double em = font_.emDots();
      const bool onPage = x_ < pageWidth() && x_ + a > 0 && y_ + 0.25 * em > -topMargin_ &&
                          y_ - 0.75 * em < pageBottom();
      if (!run_->hasInk()) run_->inkStart = x_;
      run_->inkEnd = x_ + a;
      if (onPage) marked_ = true;
    }
    x_ += a;
    run_->endX = x_;
    if (glyph) run_->tableEndX += tableAdvance(c);
    lastAdvance_ = a;
  }

  void moveTo(double x, double y) {
    if (x == x_ && y == y_) return;
    endRun();
    x_ = x;
    y_ = y;
  }

  void carriageReturn() { moveTo(0, y_); }

  // A relative move down stops at the bottom of the logical page, as the printer clamps it.
  double downBy(double dy) const { return dy > 0 ? std::min(y_ + dy, std::max(y_, pageBottom())) : y_ + dy; }

  // A line feed or half line feed of `dy` dots.
  void lineFeed(std::size_t at, double dy) {
    endRun();
    const double y = y_ + dy;
    if (dy > 0 && perforationSkip_ && y > textLength_) {
      endPage(SheetEnd::PastTextArea, at, true);
      y_ = firstLine();
    } else if (dy > 0 && y > pageBottom()) {
      endPage(SheetEnd::PastPageBottom, at, true);
      // With perforation skip off the printer ignores the top margin at this eject: the next
      // line is the first one below the top of the page.
      y_ = perforationSkip_ ? firstLine() : firstLine() - topMargin_;
    } else {
      y_ = y;
    }
  }

  void formFeed(std::size_t at) {
    endPage(SheetEnd::FormFeed, at, true);
    y_ = firstLine();
  }

  void step() {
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
  Value readValue() {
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

  void escape() {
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

  static std::string hexByte(unsigned char b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
  }

  static std::string describeCommand(unsigned char param, unsigned char group,
                                     unsigned char final = 0) {
    std::string s = "ESC ";
    s += static_cast<char>(param);
    if (group) s += static_cast<char>(group);
    if (final) {
      s += '#';
      s += static_cast<char>(final);
    }
    return s;
  }

  void unknown(std::size_t at, unsigned char param, unsigned char group, unsigned char final) {
    warn(at, "unsupported command " + describeCommand(param, group, final) + " skipped");
  }

  void reset(std::size_t at) {
    endPage(SheetEnd::Reset, at, false);
    orientation_ = Orientation::Portrait;
    paper_ = PaperSize::Letter;
    pageDefaults();
    perforationSkip_ = true;
    wrap_ = false;
    lineTermination_ = 0;
    copies_ = 1;
    font_ = FontSelection{};
    selectFont();
    startSheet();
    x_ = 0;
    y_ = firstLine();
  }

  void twoCharacter(std::size_t at, unsigned char c) {
    switch (c) {
      case 'E': reset(at); break;
      case '9': break;  // clear horizontal margins: the margins are never set
      case '=': lineFeed(at, vmi_ / 2); break;
      default:
        warn(at, std::string("unsupported command ESC ") + static_cast<char>(c) + " skipped");
    }
  }

  // An orientation or page size that differs from the current one ends a marked page and gives
  // the new page its default margins and spacing; the same value again changes nothing.
  template <typename T>
  void pageSetting(std::size_t at, SheetEnd why, T& current, T wanted) {
    if (current == wanted) return;
    endPage(why, at, false);
    current = wanted;
    pageDefaults();
    startSheet();
    x_ = 0;
    y_ = firstLine();
  }

  void skipBinary(std::size_t at, const Value& v, const char* what) {
    const auto n = static_cast<std::size_t>(std::max(0.0, v.v));
    const std::size_t left = bytes_.size() - pos_;
    warn(at, std::string(what) + " of " + std::to_string(n) + " bytes skipped");
    pos_ += std::min(n, left);
    done_ = true;
  }

  // A change of the top margin on a page with nothing on it moves the whole page's origin.
  void setTopMargin(int margin) {
    topMargin_ = margin;
    textLength_ = defaultTextLength();
    if (!marked_ && sheet().runs.empty() && sheet().rules.empty()) sheet().topMargin = topMargin_;
  }

  void command(std::size_t at, unsigned char param, unsigned char group, unsigned char final,
               const Value& v) {
    done_ = false;
    const auto whole = static_cast<int>(std::clamp(v.v, -1e9, 1e9));
    if (param == '&' && group == 'l') {
      switch (final) {
        case 'O':
          if (whole == 0 || whole == 2) {
            if (whole == 2) warn(at, "reverse portrait drawn as portrait");
            pageSetting(at, SheetEnd::Orientation, orientation_, Orientation::Portrait);
          } else if (whole == 1 || whole == 3) {
            if (whole == 3) warn(at, "reverse landscape drawn as landscape");
            pageSetting(at, SheetEnd::Orientation, orientation_, Orientation::Landscape);
          } else {
            warn(at, "orientation " + std::to_string(whole) + " unknown; ignored");
          }
          return;
        case 'A': {
          std::optional<PaperSize> size;
          switch (whole) {
            case 1: size = PaperSize::Executive; break;
            case 2: size = PaperSize::Letter; break;
            case 3: size = PaperSize::Legal; break;
            case 26: size = PaperSize::A4; break;
            default: break;
          }
          if (size) {
            pageSetting(at, SheetEnd::PageSize, paper_, *size);
          } else {
            warn(at, "page size " + std::to_string(whole) + " unknown; ignored");
          }
          return;
        }
        case 'X':
          copies_ = std::clamp(whole, 1, 999);
          sheet().copies = copies_;
          return;
        case 'E': {
          const double margin = v.v * vmi_;
          if (v.v < 0 || margin > pageLength()) {
            warn(at, "top margin of " + std::to_string(whole) + " lines is off the page; ignored");
          } else {
            setTopMargin(static_cast<int>(std::lround(margin)));
          }
          return;
        }
        case 'F': {
          const double length = v.v * vmi_;
          if (v.v < 0 || topMargin_ + length > pageLength()) {
            warn(at, "text length of " + std::to_string(whole) + " lines runs off the page; ignored");
          } else {
            textLength_ = v.v == 0 ? defaultTextLength() : length;
          }
          return;
        }
        case 'C':
          if (v.v >= 0 && v.v <= 336) {
            vmi_ = v.v * kDotsPerInch / 48.0;
          } else {
            warn(at, "line spacing of " + std::to_string(whole) + "/48 inch out of range; ignored");
          }
          return;
        case 'D':
          if (v.v > 0 && v.v <= 48) {
            vmi_ = kDotsPerInch / v.v;
          } else {
            warn(at, "line spacing of " + std::to_string(whole) + " lines per inch out of range; ignored");
          }
          return;
        case 'L':
          if (whole == 0 || whole == 1) {
            perforationSkip_ = whole == 1;
          } else {
            warn(at, "perforation skip " + std::to_string(whole) + " unknown; ignored");
          }
          return;
        default: break;
      }
    } else if (param == '&' && group == 's' && final == 'C') {
      if (whole == 0 || whole == 1) {
        wrap_ = whole == 0;
      } else {
        warn(at, "end-of-line wrap " + std::to_string(whole) + " unknown; ignored");
      }
      return;
    } else if (param == '&' && group == 'k' && final == 'G') {
      if (whole >= 0 && whole <= 3) {
        lineTermination_ = whole;
      } else {
        warn(at, "line termination " + std::to_string(whole) + " unknown; ignored");
      }
      return;
    } else if (param == '*' && group == 'p' && (final == 'X' || final == 'Y')) {
      if (final == 'X') {
        moveTo(v.sign ? x_ + v.v : v.v, y_);
      } else {
        moveTo(x_, v.sign ? downBy(v.v) : v.v);
      }
      return;
    } else if (param == '&' && group == 'a' && (final == 'H' || final == 'V')) {
      const double dots = v.v * kDotsPerInch / 720.0;
      if (final == 'H') {
        moveTo(v.sign ? x_ + dots : dots, y_);
      } else {
        moveTo(x_, v.sign ? downBy(dots) : dots);
      }
      return;
    } else if (param == '&' && group == 'a' && final == 'R') {
      // Rows of the current line spacing; row 0 is the first line of the text area.
      moveTo(x_, v.sign ? downBy(v.v * vmi_) : v.v * vmi_ + firstLine());
      return;
    } else if (param == '*' && group == 't' && final == 'R') {
      return;  // raster resolution: only raster graphics, which the jobs do not send
    } else if (param == '*' && group == 'c') {
      switch (final) {
        case 'A': ruleWidth_ = std::max(0.0, v.v); return;
        case 'B': ruleHeight_ = std::max(0.0, v.v); return;
        case 'H': ruleWidth_ = std::max(0.0, v.v) * kDotsPerInch / 720.0; return;
        case 'V': ruleHeight_ = std::max(0.0, v.v) * kDotsPerInch / 720.0; return;
        case 'G': shade_ = whole; return;
        case 'P': rule(at, whole); return;
        default: break;
      }
    } else if (param == '&' && group == 'f') {
      if (final == 'X') {
        switch (whole) {
          case 4: note(at, "macro control 4: the printer runs its stored page macro at every page end (not shown)"); break;
          case 5: note(at, "macro control 5: the stored page macro stops running at page ends"); break;
          default: note(at, "macro control " + std::to_string(whole) + " (not shown)"); break;
        }
        return;
      }
      if (final == 'Y') {
        note(at, "macro number " + std::to_string(whole));
        return;
      }
    } else if ((param == '(' || param == ')') && group == 0) {
      if (final == '@') {
        if (param == '(') defaultFont(at, whole);
        return;
      }
      if (final == 'X') {
        warn(at, "font number " + std::to_string(whole) + " asked of the printer's own fonts; not shown");
        return;
      }
      if (param == '(') {
        font_.symbolSetValue = whole;
        font_.symbolSetLetter = static_cast<char>(final);
        selectFont();
      }
      return;
    } else if ((param == '(' || param == ')') && group == 's') {
      if (final == 'W') {
        skipBinary(at, v, "font data");
        return;
      }
      if (param == ')') return;  // the secondary font is never shifted in
      switch (final) {
        case 'P': font_.spacing = whole == 0 ? 0 : 1; break;
        case 'H': font_.pitch = v.v; break;
        case 'V': font_.height = v.v; break;
        case 'S': font_.style = whole; break;
        case 'B': font_.weight = whole; break;
        case 'T': font_.typeface = whole; break;
        default: unknown(at, param, group, final); return;
      }
      selectFont();
      return;
    } else if (param == '*' && group == 'b' && final == 'W') {
      skipBinary(at, v, "raster data");
      return;
    } else if (param == '&' && group == 'p' && final == 'X') {
      skipBinary(at, v, "transparent print data");
      return;
    }
    unknown(at, param, group, final);
  }

  // A rule at the cursor; the part outside the logical page is clipped.
  void rule(std::size_t at, int pattern) {
    endRun();
    if (pattern < 0 || pattern > 5 || pattern == 4) {
      warn(at, "rule pattern " + std::to_string(pattern) + " unknown; drawn solid");
    }
    Rule r;
    r.part = part_;
    r.offset = at;
    r.x = x_;
    r.y = y_ + topMargin_ - sheet().topMargin;
    r.width = ruleWidth_;
    r.height = ruleHeight_;
    r.pattern = (pattern >= 0 && pattern <= 3) ? pattern : 0;
    r.shade = std::clamp(shade_, 0, 100);
    if (r.width <= 0 || r.height <= 0) return;
    const double top = -sheet().topMargin, bottom = pageLength() - sheet().topMargin;
    const double x0 = std::max(r.x, 0.0), x1 = std::min(r.x + r.width, static_cast<double>(pageWidth()));
    const double y0 = std::max(r.y, top), y1 = std::min(r.y + r.height, bottom);
    if (x0 != r.x || y0 != r.y || x1 != r.x + r.width || y1 != r.y + r.height) {
      if (keepSheets_) out_.clips.push_back({out_.sheets.size() - 1, part_, at, {}, x1 <= x0 || y1 <= y0});
      if (x1 <= x0 || y1 <= y0) return;
      r.x = x0;
      r.y = y0;
      r.width = x1 - x0;
      r.height = y1 - y0;
    }
    if (r.pattern != 1) marked_ = true;
    sheet().rules.push_back(r);
  }

  void defaultFont(std::size_t at, int which) {
    const FontSelection d;
    switch (which) {
      case 0:
        font_.symbolSetValue = d.symbolSetValue;
        font_.symbolSetLetter = d.symbolSetLetter;
        break;
      case 3: font_ = d; break;
      default:
        warn(at, "default font command " + std::to_string(which) + " taken as all defaults");
        font_ = d;
        break;
    }
    selectFont();
  }

  static constexpr std::size_t kMaxUnprintable = 1000;

  std::span<const PclFont> fonts_;
  bool keepSheets_ = true;
  std::vector<FontSelection> fontSelections_;
  DisplayList out_;
  std::size_t part_ = 0;
  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::size_t warningCount_ = 0;
  bool done_ = false;

  Orientation orientation_ = Orientation::Portrait;
  PaperSize paper_ = PaperSize::Letter;
  int topMargin_ = kDotsPerInch / 2;
  double vmi_ = kDotsPerInch / 6.0;
  double textLength_ = 3000;
  bool perforationSkip_ = true;
  bool wrap_ = false;
  int lineTermination_ = 0;
  int copies_ = 1;
  double x_ = 0, y_ = 0;
  double lastAdvance_ = 0;
  bool marked_ = false;
  FontSelection font_;
  int fontIndex_ = -1;
  // The known font an unmatched proportional selection is measured from, and its scale.
  int standIn_ = -1;
  double standInScale_ = 1;
  bool fontDirty_ = true;
  std::optional<GlyphRun> run_;
  double ruleWidth_ = 0, ruleHeight_ = 0;
  int shade_ = 0;
};

}  // namespace

FontSelection parseSelection(std::string_view selectCommand) {
  // Interpret the command followed by one character; that character's run carries the font.
  Interpreter probe{std::span<const PclFont>{}};
  FontSelection result;
  std::string job(selectCommand);
  job += 'x';
  const JobPart probePart{"", job};
  probe.run(std::span<const JobPart>(&probePart, 1));
  DisplayList list = probe.take();
  for (const Sheet& s : list.sheets) {
    if (!s.runs.empty()) result = s.runs.back().font;
  }
  return result;
}

DisplayList interpretPcl(std::span<const JobPart> parts, std::span<const PclFont> fonts) {
  Interpreter interpreter(fonts);
  interpreter.run(parts);
  return interpreter.take();
}

DisplayList interpretPcl(std::string_view bytes, std::span<const PclFont> fonts) {
  const JobPart part{"", bytes};
  return interpretPcl(std::span<const JobPart>(&part, 1), fonts);
}

struct SheetCounter::State {
  explicit State(std::span<const PclFont> fonts) : interpreter(fonts, false) {}
  Interpreter interpreter;
  std::string carry;
  std::size_t pieces = 0;
};

SheetCounter::SheetCounter(std::span<const PclFont> fonts) : state_(std::make_unique<State>(fonts)) {}
SheetCounter::~SheetCounter() = default;

void SheetCounter::feed(std::string_view bytes) {
  State& s = *state_;
  const std::size_t end = bytes.find_last_of("\r\n");
  if (end == std::string_view::npos) {
    s.carry.append(bytes);
    return;
  }
  if (s.carry.empty()) {
    s.interpreter.feed(s.pieces++, bytes.substr(0, end + 1));
  } else {
    s.carry.append(bytes.substr(0, end + 1));
    s.interpreter.feed(s.pieces++, s.carry);
    s.carry.clear();
  }
  s.carry.assign(bytes.substr(end + 1));
}

std::size_t SheetCounter::finish() {
  State& s = *state_;
  if (!s.carry.empty()) s.interpreter.feed(s.pieces++, s.carry);
  s.carry.clear();
  s.interpreter.end();
  return s.interpreter.sheetCount();
}

}  // namespace talvorin::preview
