#pragma once
// The printer's state while it reads a stream, shared by the two halves of the interpreter: the
// page and text machine (pcl_interpreter.cpp: pages, margins, fonts, characters, rules) and the
// reader of the bytes with its table of commands (pcl_commands.cpp). Only those two include it.

#include <cstddef>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pcl/pcl_interpreter.hpp"
#include "pcl/pcl_raster_reader.hpp"

namespace talvorin::preview::pcl_machine {

// A value field of a command: sign given or not (a signed position is a relative move).
struct Value {
  double v = 0;
  bool sign = false;
  bool any = false;  // digits present
};

// One parameterized command as read: where it starts, its parameter, group and final
// characters (the final always upper case), its value and that value as a whole number.
struct Command {
  std::size_t at = 0;
  unsigned char param = 0;
  unsigned char group = 0;
  unsigned char final = 0;
  Value value;
  int whole = 0;
};

// The printer's state while it reads a stream, after the rules of PCL 5: the cursor is held in
// dots from the left edge of the logical page and from the top margin; the text area runs from
// the top margin down `textLength_` dots; a line feed that ends below it ejects the page while
// perforation skip is on, one that ends below the logical page always does; a form feed always
// ends the sheet; an orientation or page size change ends a marked page and restores the
// margins and line spacing of the new page; a reset ends a marked page and restores every
// default.
class Interpreter {
 public:
  // `keepSheets` false: every sheet is emptied once it ends, and nothing that names a sheet is
  // kept, only the count and the page state carry on. Short of SheetDetail::Everything a sheet
  // holds its first run, first inked run and first rule besides the first run of each font
  // (which is all the page state and the notes on fonts ask of it), and no notes.
  // `sink` takes each sheet once the notes after it are read; without one the sheets are
  // collected into the display list, at most kMaxSheets of them.
  explicit Interpreter(std::span<const PclFont> fonts, bool keepSheets = true,
                       SheetDetail detail = SheetDetail::Everything, SheetSink* sink = nullptr);

  void run(std::span<const JobPart> parts);
  // Interprets bytes of one part of the stream; the page state carries on to the next. Bytes
  // of the part fed last go on from its bytes before them (offsets count from the part's first
  // byte); they must start between commands.
  void feed(std::size_t part, std::string_view bytes);
  // Ends the stream: the page in progress becomes a sheet when it is marked.
  void end() { finish(); }
  std::size_t sheetCount() const { return out_.sheetCount; }

  DisplayList take() { return std::move(out_); }
  // What the bytes fed so far have put out (a run not yet ended is not in it; the sheet ended
  // last is held back until the next one ends).
  const DisplayList& sofar() const { return out_; }
  // Every sheet end (its part and offset) is added to `ends` as it happens.
  void noteEnds(std::vector<std::pair<std::size_t, std::size_t>>* ends) { ends_ = ends; }

 private:
  using Handler = void (Interpreter::*)(const Command&);
  struct CommandEntry {
    unsigned char param;
    unsigned char group;
    unsigned char final;  // 0: any final character
    Handler handler;
  };
  static const std::vector<CommandEntry>& commandTable();

  Sheet& sheet() { return page_; }
  // Hands the sheet finished before the current one on (its trailing notes are all read).
  void passHeld();
  void warn(std::size_t offset, std::string text);
  void note(std::size_t offset, std::string text);

  // ---- pages (pcl_interpreter.cpp) ----
  int pageLength() const;
  int pageWidth() const;
  double defaultTextLength() const;
  // The baseline of the first line of the text area.
  double firstLine() const { return 0.75 * vmi_; }
  // The bottom of the logical page below the top margin.
  double pageBottom() const { return pageLength() - topMargin_; }
  void pageDefaults();
  void startSheet();
  void endPage(SheetEnd why, std::size_t at, bool evenBlank);
  void finish();
  void reset(std::size_t at);
  void setTopMargin(int margin);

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

  // ---- text and rules (pcl_interpreter.cpp) ----
  void endRun();
  void noteClipping(const GlyphRun& r);
  void selectFont();
  void resolveFont();
  void chooseStandIn();
  double tableAdvance(unsigned char c) const;
  double advance(unsigned char c) const;
  int fontNumberShown() const;
  void printChar(unsigned char c);
  void moveTo(double x, double y);
  void carriageReturn() { moveTo(0, y_); }
  double downBy(double dy) const;
  double acrossPage(double x) const;
  void lineFeed(std::size_t at, double dy);
  void formFeed(std::size_t at);
  void rule(std::size_t at, int pattern);
  // A raster graphics command, taken by the raster reader with its data; a picture starts at
  // the cursor and, once ended, goes on the sheet (placeRaster).
  void rasterCommand(const Command& c);
  void placeRaster();
  void defaultFont(std::size_t at, int which);

  // ---- reading the bytes (pcl_commands.cpp) ----
  void step();
  Value readValue();
  void escape();
  void twoCharacter(std::size_t at, unsigned char c);
  void command(std::size_t at, unsigned char param, unsigned char group, unsigned char final, const Value& v);
  void unknown(const Command& c);
  void skipBinary(const Command& c, const char* what);

  // ---- the commands (pcl_commands.cpp), one per entry of the command table ----
  void orientation(const Command& c);
  void pageSize(const Command& c);
  void copies(const Command& c);
  void topMargin(const Command& c);
  void textLength(const Command& c);
  void lineSpacing(const Command& c);
  void linesPerInch(const Command& c);
  void perforationSkip(const Command& c);
  void endOfLineWrap(const Command& c);
  void lineTermination(const Command& c);
  void cursorDots(const Command& c);
  void cursorDecipoints(const Command& c);
  void cursorRows(const Command& c);
  void ruleSize(const Command& c);
  void ruleShade(const Command& c);
  void rulePrint(const Command& c);
  void macroControl(const Command& c);
  void macroNumber(const Command& c);
  void fontDefault(const Command& c);
  void fontNumber(const Command& c);
  void symbolSet(const Command& c);
  void fontCharacteristic(const Command& c);
  void fontData(const Command& c);
  void transparentData(const Command& c);
  void ignored(const Command& c);

  static constexpr std::size_t kMaxUnprintable = 1000;

  std::span<const PclFont> fonts_;
  bool keepSheets_ = true;
  bool everything_ = true;
  std::set<int> fontsSeen_;
  std::vector<FontSelection> fontSelections_;
  DisplayList out_;
  SheetSink* sink_ = nullptr;
  std::vector<std::pair<std::size_t, std::size_t>>* ends_ = nullptr;
  // The page being filled, and the sheet finished last, held until the next one ends or the
  // stream does: the notes on the blank page after the last sheet belong to it.
  Sheet page_;
  std::optional<Sheet> held_;
  std::size_t part_ = 0;
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool fed_ = false;       // a part has been fed
  std::size_t base_ = 0;   // the offset in its part of the first byte of bytes_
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
  RasterReader raster_;
  double ruleWidth_ = 0, ruleHeight_ = 0;
  int shade_ = 0;
};

}  // namespace talvorin::preview::pcl_machine
