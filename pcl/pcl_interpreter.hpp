#pragma once
// Interprets the PCL 5 subset the print jobs contain and turns a job's bytes into a display
// list: the printed sheets, each with its placed glyph runs (dot positions of every character),
// its rules and its margin notes, plus warnings naming the byte offset of what was skipped.
// A pure function of its input: no file, no screen, no global.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvorin::preview {

inline constexpr int kDotsPerInch = 300;

enum class Orientation { Portrait, Landscape };

// The paper sizes the page size command can ask for; Letter unless the job says otherwise.
enum class PaperSize { Letter, Legal, A4, Executive };

struct PaperGeometry {
  int width = 0;            // physical portrait width in dots
  int height = 0;           // physical portrait height in dots
  int portraitOffset = 0;   // logical page left edge from the paper edge, portrait
  int landscapeOffset = 0;  // the same in landscape
};
PaperGeometry paperGeometry(PaperSize size);

// The font characteristics the selection commands set.
struct FontSelection {
  int symbolSetValue = 8;
  char symbolSetLetter = 'U';
  int spacing = 0;        // 0 fixed, 1 proportional
  double pitch = 10.0;    // characters per inch (fixed spacing)
  double height = 12.0;   // points (proportional spacing)
  int style = 0;          // 0 upright, 1 italic, 4 condensed ...
  int weight = 0;         // 0 medium, 3 bold, negative lighter
  int typeface = 4099;    // Courier
  // Whether two selections pick the same font: height matters for proportional fonts, pitch
  // for fixed ones.
  bool sameFont(const FontSelection& other) const;
  // "8U, proportional, 14 pt, upright, bold, typeface 4101".
  std::string describe() const;
  // Size of the em square in dots: the height for proportional fonts, 12 points per 10
  // characters per inch for fixed ones.
  double emDots() const;
};

// One font of FONTS.DAT as the interpreter needs it: the selection command, the advance width
// in dots of every byte code from the installation's width table, and, where the outline face
// that stands for the printer's font is known, the face's own advance of the character each byte
// prints (negative where the face has no such character). The paper follows the face; the
// width table is what the layout was worked out with.
struct PclFont {
  int number = 0;
  std::string select;
  std::array<std::int16_t, 256> advance{};
  bool hasFace = false;
  std::array<double, 256> face{};
};

// Characters printed one after another without a command between them. Positions are in dots
// of the logical page (the printer's coordinate system: x from the logical page's left edge,
// y from the top margin, baseline of the text).
struct GlyphRun {
  std::size_t part = 0;    // which input part the bytes came from
  std::size_t offset = 0;  // byte offset of the first character within that part
  double x = 0;
  double y = 0;
  FontSelection font;
  // The FONTS.DAT font whose widths advanced the characters; 0 for the printer's default font,
  // -1 when the selection matches no FONTS.DAT font (a rough advance was used).
  int fontNumber = 0;
  std::string text;        // the bytes as sent
  std::vector<double> xs;  // x of each character
  double endX = 0;         // x after the last character
  // Where the last character would end by the installation's width table (equal to endX when
  // the font has no face widths).
  double tableEndX = 0;
  // The ink-bearing extent: from the first to past the last character that is not a blank.
  // Equal (inkStart == inkEnd) when the run holds only blanks.
  double inkStart = 0;
  double inkEnd = 0;
  bool hasInk() const { return inkEnd > inkStart; }
};

struct Rule {
  std::size_t part = 0;
  std::size_t offset = 0;
  double x = 0, y = 0;  // top left corner, logical page dots
  double width = 0, height = 0;
  int pattern = 0;      // 0 solid, 1 white, 2 shaded, 3 cross-hatched
  int shade = 0;        // percentage for pattern 2
};

// A picture sent as raster graphics, as the printer puts it on the page: each raster dot is
// 300 / resolution dots of the page wide and high.
struct RasterImage {
  std::size_t part = 0;
  std::size_t offset = 0;  // of the command that started it
  double x = 0, y = 0;     // top left corner, logical page dots (y as a rule's)
  int resolution = 75;     // raster dots per inch
  int width = 0, height = 0;  // in raster dots
  bool colour = false;     // sent as 24-bit RGB
  // Per raster dot, rows top to bottom: the grey it prints (0 solid ink .. 255 nothing: a white
  // dot leaves the paper as it is); colour rasters also keep red, green and blue.
  std::vector<std::uint8_t> grey;
  std::vector<std::uint8_t> rgb;
};

struct Note {
  std::size_t part = 0;
  std::size_t offset = 0;
  std::string text;
};

// What ended a sheet.
enum class SheetEnd {
  FormFeed,       // a form feed
  PastTextArea,   // a line feed below the bottom of the text area (perforation skip on)
  PastPageBottom, // a line feed below the bottom of the logical page
  Orientation,    // an orientation change
  PageSize,       // a page size change
  Reset,          // a printer reset
  EndOfStream,    // the stream ended with ink on the page
};
// "a form feed", "a line feed below the bottom of the text area", ...
std::string describe(SheetEnd end);

struct Sheet {
  Orientation orientation = Orientation::Portrait;
  PaperSize paper = PaperSize::Letter;
  int topMargin = 150;  // dots from the paper's top edge to y = 0
  int copies = 1;
  std::vector<GlyphRun> runs;
  std::vector<Rule> rules;
  std::vector<RasterImage> rasters;
  std::vector<Note> notes;
  // What ended the sheet, and the byte that did it.
  SheetEnd end = SheetEnd::EndOfStream;
  std::size_t endPart = 0;
  std::size_t endOffset = 0;

  // Paper size in dots as the sheet is viewed (landscape sheets are wider than high).
  int paperWidth() const;
  int paperHeight() const;
  // Paper position of the logical page's (0, 0).
  int originX() const;
  int originY() const { return topMargin; }
  // Size of the logical page in dots.
  int logicalWidth() const;
  bool blank() const;
};

struct Warning {
  std::size_t part = 0;
  std::size_t offset = 0;
  std::string text;
};

// One input of a job stream: the printer receives the parts one after another, as one stream.
struct JobPart {
  std::string name;  // for messages: "PCLPRINT.TXT"
  std::string_view bytes;
};

// Text or a rule that reaches outside the logical page, where the printer clips it.
struct Clip {
  std::size_t sheet = 0;
  std::size_t part = 0;
  std::size_t offset = 0;  // of the first character clipped, or of the rule command
  std::string text;        // the characters of the run, or empty for a rule
  bool whole = false;      // nothing of it is on the page
};

// A byte the selected font's symbol set has no glyph for: it prints nothing.
struct Unprintable {
  std::size_t part = 0;
  std::size_t offset = 0;
  unsigned char byte = 0;
  FontSelection font;
};

// At most this many sheets are kept and drawn; the ones after them are only counted.
inline constexpr std::size_t kMaxSheets = 200;

struct DisplayList {
  std::vector<Sheet> sheets;  // at least one
  // Every sheet the stream prints, also those past kMaxSheets (copies not counted).
  std::size_t sheetCount = 0;
  // The sheets the printer puts out: every sheet times its copies, also those past kMaxSheets.
  std::size_t printedSheets = 0;
  std::vector<Warning> warnings;
  // Selections that matched no FONTS.DAT font, each once. A proportional one advances by the
  // closest FONTS.DAT font (same typeface, then style and weight) scaled to its size.
  std::vector<FontSelection> unmatchedFonts;
  std::vector<Clip> clips;
  std::vector<Unprintable> unprintable;
  bool capped() const { return sheetCount > sheets.size(); }
};

// The selection a FONTS.DAT select command makes, starting from the printer's default font.
FontSelection parseSelection(std::string_view selectCommand);

// Interprets a job. `fonts` gives the advance widths; a selection that matches none of them
// advances by a rough estimate and is listed in unmatchedFonts. Never fails: anything it cannot
// interpret is skipped with a warning.
// How much of each sheet a display list keeps.
enum class SheetDetail {
  Everything,
  // Each sheet's settings and end, its first run, first inked run and first rule, and the first
  // run of each font the stream prints; clips, unprintable bytes and warnings as with everything. What a check of
  // the sheets, clips and fonts of a long run needs, in memory that does not follow its texts.
  EndsAndProblems,
};
DisplayList interpretPcl(std::span<const JobPart> parts, std::span<const PclFont> fonts,
                         SheetDetail detail = SheetDetail::Everything);
DisplayList interpretPcl(std::string_view bytes, std::span<const PclFont> fonts);

namespace pcl_machine {
class Interpreter;
}

// Interprets a stream that arrives in pieces as interpretPcl interprets the whole of it, so that
// a long run is judged without holding its bytes: memory stays that of a piece and of what
// `detail` keeps of the sheets. The pieces of one part follow each other, its offsets counting
// from its first byte; a piece must end between two commands. `fonts` must outlive the stream.
class PclStream {
 public:
  PclStream(std::span<const PclFont> fonts, SheetDetail detail);
  ~PclStream();
  PclStream(const PclStream&) = delete;
  PclStream& operator=(const PclStream&) = delete;
  void feed(std::size_t part, std::string_view bytes);
  // What the pieces fed so far have put out: clips, bytes that do not print, the sheets ended
  // (the last of them only once the next one ends).
  const DisplayList& sofar() const;
  // Where each sheet ended since the last call (its part and offset), in order: a sheet's end
  // is known here while the piece that ended it is still at hand.
  std::vector<std::pair<std::size_t, std::size_t>> takeEnds();
  // Ends the stream (the page in progress becomes a sheet when it is marked); call once.
  DisplayList finish();

 private:
  std::unique_ptr<pcl_machine::Interpreter> interpreter_;
  std::vector<std::pair<std::size_t, std::size_t>> ends_;
};

// Takes the sheets of a stream one at a time, as the interpreter finishes them.
class SheetSink {
 public:
  virtual ~SheetSink() = default;
  // Sheet `index` (from 0, every sheet the stream prints, also past kMaxSheets) with the notes
  // that follow it; the sink may take its contents, the interpreter keeps nothing of it. A
  // stream that prints nothing gives its one blank page as sheet 0.
  virtual void sheet(std::size_t index, Sheet& sheet) = 0;
};
// Interprets a job handing every sheet to `sink` as soon as it is complete, so memory holds one
// sheet at a time (two while the notes after a sheet may still belong to it) whatever the run's
// length. The display list returned has the counts, warnings, fonts, clips and unprintable bytes
// of the whole stream and no sheets.
DisplayList interpretPcl(std::span<const JobPart> parts, std::span<const PclFont> fonts, SheetSink& sink,
                         SheetDetail detail = SheetDetail::Everything);

// Counts the sheets a stream prints as it arrives in pieces, keeping none of them: memory stays
// that of a piece and a page whatever the stream's length. A piece may end anywhere; what
// follows its last line end waits for the next piece, as no command of the jobs spans a line
// end. The count is interpretPcl's sheetCount of the whole stream.
class SheetCounter {
 public:
  explicit SheetCounter(std::span<const PclFont> fonts);
  ~SheetCounter();
  SheetCounter(const SheetCounter&) = delete;
  SheetCounter& operator=(const SheetCounter&) = delete;
  void feed(std::string_view bytes);
  // The sheets of everything fed; call once, at the end.
  std::size_t finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The Unicode character a byte prints as in the font's symbol set: Roman-8 (8U), PC-8 (10U,
// code page 437), ISO 8859-1 (0N), Windows 1252 (19U); other sets print only ASCII. 0 when the
// byte has no glyph in the set (it then prints nothing and does not move the cursor).
char32_t printedCharacter(unsigned char byte, const FontSelection& font);
// "Roman-8 (8U)", "PC-8 (10U)", ..., or "symbol set 5N".
std::string symbolSetName(const FontSelection& font);

// At most this many warnings are listed one by one; the rest are counted in a last warning.
inline constexpr std::size_t kMaxWarnings = 50;

}  // namespace talvorin::preview
