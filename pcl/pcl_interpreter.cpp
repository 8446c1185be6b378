#include "pcl/pcl_interpreter.hpp"

// The page and text machine of the interpreter: pages and their ends, margins, the font a
// selection names and the advance of each character, glyph runs, rules and clipping. The
// commands that drive it are read in pcl_commands.cpp.

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "pcl/pcl_machine.hpp"

namespace talvorin::preview {
namespace pcl_machine {

Interpreter::Interpreter(std::span<const PclFont> fonts, bool keepSheets, SheetDetail detail, SheetSink* sink)
    : fonts_(fonts), keepSheets_(keepSheets), everything_(keepSheets && detail == SheetDetail::Everything), sink_(sink) {
  fontSelections_.reserve(fonts.size());
  for (const PclFont& f : fonts) fontSelections_.push_back(parseSelection(f.select));
  startSheet();
  y_ = firstLine();
  selectFont();
}

void Interpreter::run(std::span<const JobPart> parts) {
  for (std::size_t i = 0; i < parts.size(); ++i) feed(i, parts[i].bytes);
  finish();
}

void Interpreter::feed(std::size_t part, std::string_view bytes) {
  if (fed_ && part == part_) {
    // The part goes on: its offsets count from its first byte, and a run may go on too.
    base_ += bytes_.size();
  } else {
    // A run never spans two parts.
    endRun();
    base_ = 0;
  }
  fed_ = true;
  part_ = part;
  bytes_ = bytes;
  pos_ = 0;
  while (pos_ < bytes_.size()) step();
}

void Interpreter::warn(std::size_t offset, std::string text) {
  ++warningCount_;
  if (out_.warnings.size() < kMaxWarnings) {
    out_.warnings.push_back({part_, base_ + offset, std::move(text)});
  }
}

void Interpreter::note(std::size_t offset, std::string text) {
  if (everything_) sheet().notes.push_back({part_, base_ + offset, std::move(text)});
}

// Length of the logical page in dots (the paper's length as the page is oriented).
int Interpreter::pageLength() const {
  const PaperGeometry g = paperGeometry(paper_);
  return orientation_ == Orientation::Portrait ? g.height : g.width;
}

int Interpreter::pageWidth() const {
  const PaperGeometry g = paperGeometry(paper_);
  const int paper = orientation_ == Orientation::Portrait ? g.width : g.height;
  return paper - 2 * (orientation_ == Orientation::Portrait ? g.portraitOffset : g.landscapeOffset);
}

// The default text area: from the top margin to half an inch above the page's bottom.
double Interpreter::defaultTextLength() const { return std::max(0, pageLength() - topMargin_ - kDotsPerInch / 2); }

// The margins, text area and spacing of a fresh page in the current orientation and size.
void Interpreter::pageDefaults() {
  topMargin_ = kDotsPerInch / 2;
  vmi_ = kDotsPerInch / 6.0;
  textLength_ = defaultTextLength();
}

// The sheet being filled takes the page settings of now.
void Interpreter::startSheet() {
  Sheet& s = sheet();
  s.orientation = orientation_;
  s.paper = paper_;
  s.topMargin = topMargin_;
  s.copies = copies_;
}

// Ends the page: a marked page (or any page at a form feed) becomes a printed sheet and the
// next one starts; an unmarked page stays and takes the current settings.
void Interpreter::endPage(SheetEnd why, std::size_t at, bool evenBlank) {
  endRun();
  placeRaster();
  if (marked_ || evenBlank) {
    Sheet& s = sheet();
    s.end = why;
    s.endPart = part_;
    s.endOffset = base_ + at;
    s.copies = copies_;
    if (ends_) ends_->emplace_back(part_, s.endOffset);
    if (keepSheets_) {
      passHeld();
      held_ = std::move(page_);
    }
    page_ = Sheet{};
    ++out_.sheetCount;
    out_.printedSheets += static_cast<std::size_t>(copies_);
    marked_ = false;
  }
  startSheet();
}

void Interpreter::passHeld() {
  if (!held_) return;
  const std::size_t index = out_.sheetCount == 0 ? 0 : out_.sheetCount - 1;
  if (sink_) {
    sink_->sheet(index, *held_);
  } else if (out_.sheets.size() < kMaxSheets) {
    out_.sheets.push_back(std::move(*held_));
  }
  held_.reset();
}

void Interpreter::finish() {
  endRun();
  placeRaster();
  if (marked_) endPage(SheetEnd::EndOfStream, bytes_.size(), false);
  // The page left over has nothing on it and never reaches paper; its notes (the macro control
  // that closes a job) belong to the sheet before it. A stream that prints nothing keeps it
  // as the one blank sheet shown.
  if (keepSheets_) {
    if (held_) {
      held_->notes.insert(held_->notes.end(), page_.notes.begin(), page_.notes.end());
    } else {
      held_ = std::move(page_);
    }
    page_ = Sheet{};
    passHeld();
  }
  if (warningCount_ > out_.warnings.size()) {
    out_.warnings.push_back(
        {part_, base_ + bytes_.size(),
         std::to_string(warningCount_ - out_.warnings.size()) + " further warnings not listed"});
  }
}

void Interpreter::reset(std::size_t at) {
  endPage(SheetEnd::Reset, at, false);
  raster_.reset();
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

// A change of the top margin on a page with nothing on it moves the whole page's origin.
void Interpreter::setTopMargin(int margin) {
  topMargin_ = margin;
  textLength_ = defaultTextLength();
  if (!marked_ && sheet().runs.empty() && sheet().rules.empty()) sheet().topMargin = topMargin_;
}

// Closes the glyph run being built.
void Interpreter::endRun() {
  if (!run_) return;
  if (!run_->text.empty()) {
    noteClipping(*run_);
    const bool newFont =
        !everything_ && keepSheets_ && run_->fontNumber > 0 && fontsSeen_.insert(run_->fontNumber).second;
    std::vector<GlyphRun>& runs = sheet().runs;
    // The first inked run keeps a sheet's blank() as it would be with every run.
    const bool firstInk = run_->hasInk() && std::none_of(runs.begin(), runs.end(), [](const GlyphRun& r) { return r.hasInk(); });
    if (everything_ || newFont || runs.empty() || firstInk) {
      // A sheet may hold a whole run's lines: what a run grew by is given back.
      run_->text.shrink_to_fit();
      run_->xs.shrink_to_fit();
      runs.push_back(std::move(*run_));
    }
  }
  run_.reset();
}

// Characters that reach past the logical page are clipped there.
void Interpreter::noteClipping(const GlyphRun& r) {
  if (!r.hasInk()) return;
  const double em = r.font.emDots();
  const double top = r.y - 0.75 * em, bottom = r.y + 0.25 * em;
  const double pageTop = -sheet().topMargin, pageEnd = pageLength() - sheet().topMargin;
  const bool outside = r.inkEnd > pageWidth() || r.inkStart < 0 || top < pageTop || bottom > pageEnd;
  if (!outside) return;
  const bool whole = r.inkStart >= pageWidth() || r.inkEnd <= 0 || bottom <= pageTop || top >= pageEnd;
  std::string text = r.text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (keepSheets_) out_.clips.push_back({out_.sheetCount, r.part, r.offset, std::move(text), whole});
}

// The selection changed: the font is looked up when the next character prints, so the
// partial selections between the commands of one select string are never looked up.
void Interpreter::selectFont() {
  endRun();
  fontDirty_ = true;
}

void Interpreter::resolveFont() {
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
void Interpreter::chooseStandIn() {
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
double Interpreter::tableAdvance(unsigned char c) const {
  if (fontIndex_ >= 0) return fonts_[static_cast<std::size_t>(fontIndex_)].advance[c];
  if (font_.spacing == 0) return font_.pitch > 0 ? kDotsPerInch / font_.pitch : 30.0;
  if (standIn_ >= 0) return fonts_[static_cast<std::size_t>(standIn_)].advance[c] * standInScale_;
  return font_.emDots() * 0.5;
}

double Interpreter::advance(unsigned char c) const {
  if (fontIndex_ >= 0) {
    const PclFont& f = fonts_[static_cast<std::size_t>(fontIndex_)];
    if (f.hasFace && f.face[c] >= 0) return f.face[c];
  } else if (standIn_ >= 0) {
    const PclFont& f = fonts_[static_cast<std::size_t>(standIn_)];
    if (f.hasFace && f.face[c] >= 0) return f.face[c] * standInScale_;
  }
  return tableAdvance(c);
}

int Interpreter::fontNumberShown() const {
  if (fontIndex_ >= 0) return fonts_[static_cast<std::size_t>(fontIndex_)].number;
  return FontSelection{}.sameFont(font_) || font_.spacing == 0 ? 0 : -1;
}

void Interpreter::printChar(unsigned char c) {
  if (fontDirty_) resolveFont();
  const bool glyph = printedCharacter(c, font_) != 0;
  // With end-of-line wrap on, a character that would pass the right edge of the logical page
  // goes to the start of the next line, as a carriage return and line feed would take it.
  if (wrap_ && glyph && x_ > 0 && x_ + advance(c) > pageWidth()) {
    carriageReturn();
    lineFeed(pos_ - 1, vmi_);
  }
  if (!glyph && out_.unprintable.size() < kMaxUnprintable) {
    out_.unprintable.push_back({part_, base_ + pos_ - 1, c, font_});
  }
  if (!run_) {
    run_.emplace();
    run_->part = part_;
    run_->offset = base_ + pos_ - 1;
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

void Interpreter::moveTo(double x, double y) {
  if (x == x_ && y == y_) return;
  endRun();
  x_ = x;
  y_ = y;
}

// A relative move down stops at the bottom of the logical page, as the printer clamps it.
double Interpreter::downBy(double dy) const { return dy > 0 ? std::min(y_ + dy, std::max(y_, pageBottom())) : y_ + dy; }

// A horizontal position outside the logical page is moved to its nearer edge, as the printer
// moves its cursor: a line or picture sent left of the page starts at the page's left edge.
double Interpreter::acrossPage(double x) const { return std::clamp(x, 0.0, static_cast<double>(pageWidth())); }

// A line feed or half line feed of `dy` dots.
void Interpreter::lineFeed(std::size_t at, double dy) {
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

void Interpreter::formFeed(std::size_t at) {
  endPage(SheetEnd::FormFeed, at, true);
  y_ = firstLine();
}

// A rule at the cursor; the part outside the logical page is clipped.
void Interpreter::rule(std::size_t at, int pattern) {
  endRun();
  if (pattern < 0 || pattern > 5 || pattern == 4) {
    warn(at, "rule pattern " + std::to_string(pattern) + " unknown; drawn solid");
  }
  Rule r;
  r.part = part_;
  r.offset = base_ + at;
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
    if (keepSheets_) out_.clips.push_back({out_.sheetCount, part_, base_ + at, {}, x1 <= x0 || y1 <= y0});
    if (x1 <= x0 || y1 <= y0) return;
    r.x = x0;
    r.y = y0;
    r.width = x1 - x0;
    r.height = y1 - y0;
  }
  if (r.pattern != 1) marked_ = true;
  if (everything_ || sheet().rules.empty()) sheet().rules.push_back(r);
}

void Interpreter::defaultFont(std::size_t at, int which) {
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

void Interpreter::rasterCommand(const Command& c) {
  const RasterReader::Taken t = raster_.take(c.param, c.group, c.final, c.value.v, bytes_.substr(pos_));
  if (!t.warning.empty()) warn(c.at, t.warning);
  if (c.final == 'W') {
    pos_ += t.dataBytes;
    done_ = true;
  }
  if (t.started) {
    endRun();
    raster_.start(part_, base_ + c.at, x_, y_ + topMargin_ - sheet().topMargin);
  }
  if (t.ended) placeRaster();
}

// What reaches past the logical page is noted as clipped; the drawing clips it there as the
// printer does.
void Interpreter::placeRaster() {
  std::optional<RasterImage> r = raster_.finish();
  if (!r || r->width <= 0 || r->height <= 0) return;
  const double scale = static_cast<double>(kDotsPerInch) / r->resolution;
  const double right = r->x + r->width * scale, bottom = r->y + r->height * scale;
  const double top = -sheet().topMargin, pageEnd = pageLength() - sheet().topMargin;
  if (r->x < 0 || r->y < top || right > pageWidth() || bottom > pageEnd) {
    const bool whole = right <= 0 || r->x >= pageWidth() || bottom <= top || r->y >= pageEnd;
    out_.clips.push_back({out_.sheetCount, r->part, r->offset, {}, whole});
  }
  if (std::any_of(r->grey.begin(), r->grey.end(), [](std::uint8_t g) { return g != 255; })) marked_ = true;
  sheet().rasters.push_back(std::move(*r));
}

}  // namespace pcl_machine

using pcl_machine::Interpreter;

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

DisplayList interpretPcl(std::span<const JobPart> parts, std::span<const PclFont> fonts, SheetDetail detail) {
  Interpreter interpreter(fonts, true, detail);
  interpreter.run(parts);
  return interpreter.take();
}

DisplayList interpretPcl(std::span<const JobPart> parts, std::span<const PclFont> fonts, SheetSink& sink,
                         SheetDetail detail) {
  Interpreter interpreter(fonts, true, detail, &sink);
  interpreter.run(parts);
  return interpreter.take();
}

PclStream::PclStream(std::span<const PclFont> fonts, SheetDetail detail)
    : interpreter_(std::make_unique<Interpreter>(fonts, true, detail)) {
  interpreter_->noteEnds(&ends_);
}

std::vector<std::pair<std::size_t, std::size_t>> PclStream::takeEnds() { return std::exchange(ends_, {}); }
PclStream::~PclStream() = default;

void PclStream::feed(std::size_t part, std::string_view bytes) { interpreter_->feed(part, bytes); }

const DisplayList& PclStream::sofar() const { return interpreter_->sofar(); }

DisplayList PclStream::finish() {
  interpreter_->end();
  return interpreter_->take();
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
