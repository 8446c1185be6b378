#include "pcl/pcl_interpreter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "printer/job_stream.hpp"

namespace talvorin::preview {
namespace {

constexpr std::string_view kTimes12 = "\x1b(8U\x1b(s1p12v0s0b4101T";

// A FONTS.DAT font with distinct advances, so a run's character positions show which table
// advanced them.
PclFont times12() {
  PclFont f;
  f.number = 4;
  f.select = std::string(kTimes12);
  for (int c = 0; c < 256; ++c) f.advance[static_cast<std::size_t>(c)] = 13;
  f.advance['H'] = 36;
  f.advance['i'] = 14;
  f.advance['W'] = 47;
  return f;
}

std::string esc(std::string_view rest) { return "\x1b" + std::string(rest); }

// The string LAYOUT writes for one text: orientation, selection, position, text, font reset.
std::string placed(int x, int y, std::string_view text) {
  return esc("&l0O") + std::string(kTimes12) + esc("*p") + std::to_string(x) + "x" +
         std::to_string(y) + "Y" + std::string(text) + esc("(3@");
}

TEST(PclInterpreter, PlacedTextAdvancesByTheFontTableFromItsAbsolutePosition) {
  const std::vector<PclFont> fonts{times12()};
  const DisplayList list = interpretPcl(placed(1490, 850, "HiW") + "\n\r" + placed(10, 20, "i"), fonts);
  ASSERT_EQ(list.sheets.size(), 1u);
  const Sheet& sheet = list.sheets[0];
  ASSERT_EQ(sheet.runs.size(), 2u);
  const GlyphRun& run = sheet.runs[0];
  EXPECT_EQ(run.text, "HiW");
  EXPECT_EQ(run.fontNumber, 4);
  EXPECT_DOUBLE_EQ(run.x, 1490);
  EXPECT_DOUBLE_EQ(run.y, 850);
  EXPECT_EQ(run.xs, (std::vector<double>{1490, 1526, 1540}));
  EXPECT_DOUBLE_EQ(run.endX, 1587);
  EXPECT_DOUBLE_EQ(run.inkStart, 1490);
  EXPECT_DOUBLE_EQ(run.inkEnd, 1587);
  EXPECT_DOUBLE_EQ(sheet.runs[1].x, 10);
  EXPECT_DOUBLE_EQ(sheet.runs[1].y, 20);
  EXPECT_TRUE(list.warnings.empty()) << list.warnings[0].text;
  EXPECT_TRUE(list.unmatchedFonts.empty());
}

TEST(PclInterpreter, SignedPositionsMoveFromWhereTheLastCharacterLeftTheCursor) {
  // Default font: Courier 10 characters per inch, 30 dots each.
  const DisplayList list = interpretPcl(esc("*p100x200YAB") + esc("*p-20x+10YC") + esc("*p+5XD"), {});
  const auto& runs = list.sheets.at(0).runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_DOUBLE_EQ(runs[1].x, 100 + 60 - 20);
  EXPECT_DOUBLE_EQ(runs[1].y, 210);
  EXPECT_DOUBLE_EQ(runs[2].x, 140 + 30 + 5);
  EXPECT_DOUBLE_EQ(runs[2].y, 210);
  EXPECT_EQ(runs[0].fontNumber, 0);
}

TEST(PclInterpreter, RulesKeepTheirExactSizeAndDoNotMoveTheCursor) {
  const DisplayList list =
      interpretPcl(esc("*p1283x1377Y") + esc("*c1110a1b0P") + "X" + esc("*c2g3a4b2P"), {});
  const Sheet& sheet = list.sheets.at(0);
  ASSERT_EQ(sheet.rules.size(), 2u);
  EXPECT_DOUBLE_EQ(sheet.rules[0].x, 1283);
  EXPECT_DOUBLE_EQ(sheet.rules[0].y, 1377);
  EXPECT_DOUBLE_EQ(sheet.rules[0].width, 1110);
  EXPECT_DOUBLE_EQ(sheet.rules[0].height, 1);
  EXPECT_EQ(sheet.rules[0].pattern, 0);
  ASSERT_EQ(sheet.runs.size(), 1u);
  EXPECT_DOUBLE_EQ(sheet.runs[0].x, 1283);
  EXPECT_DOUBLE_EQ(sheet.rules[1].x, 1283 + 30);
  EXPECT_EQ(sheet.rules[1].pattern, 2);
  EXPECT_EQ(sheet.rules[1].shade, 2);
}

// Where ink lands on paper: the sheet and the paper position (dots from the paper's top left
// corner) of a run's first character's baseline.
struct Ink {
  std::size_t sheet;
  double x, y;
  friend bool operator==(const Ink&, const Ink&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Ink& i) {
    return os << "sheet " << i.sheet + 1 << " (" << i.x << ", " << i.y << ")";
  }
};

std::vector<Ink> inkOf(const DisplayList& list) {
  std::vector<Ink> ink;
  for (std::size_t s = 0; s < list.sheets.size(); ++s) {
    const Sheet& sheet = list.sheets[s];
    for (const GlyphRun& r : sheet.runs) {
      if (r.hasInk()) ink.push_back({s, sheet.originX() + r.inkStart, sheet.originY() + r.y});
    }
  }
  return ink;
}

std::string lf(int n) { return std::string(static_cast<std::size_t>(n), '\n'); }

// Each stream's sheets and ink as a PCL 5 printer gives them, worked out by hand from its
// cursor rules. Portrait Letter at power-on: logical page 75 dots in from the paper's left
// edge, top margin 150 dots, line spacing 50 dots, text area 3000 dots (60 lines) below the
// top margin, the page's bottom 3150 dots below it, the first line's baseline 37.5 dots below
// it; landscape: 60 dots in, text area 2250 dots. The default font (Courier, 10 characters per
// inch) advances 30 dots.
TEST(PclInterpreter, FollowsThePrintersCursorAndPageRules) {
  struct Case {
    const char* name;
    std::string stream;
    std::size_t sheets;
    std::vector<Ink> ink;
    std::vector<SheetEnd> ends = {};
  };
  const std::vector<Case> cases = {
      {"a line feed below the text area ejects with perforation skip on",
       esc("*p0x2900Y") + "A" + lf(3) + "B", 2, {{0, 75, 3050}, {1, 105, 187.5}},
       {SheetEnd::PastTextArea, SheetEnd::EndOfStream}},
      {"one that ends on the text area's bottom does not", esc("*p0x2900Y") + "A" + lf(2) + "B", 1,
       {{0, 75, 3050}, {0, 105, 3150}}},
      {"with perforation skip off only the page's bottom ejects, to the first line below the page's top",
       esc("&l0L") + esc("*p0x2900Y") + "A" + lf(3) + "B" + lf(3) + "C", 2,
       {{0, 75, 3050}, {0, 105, 3200}, {1, 135, 37.5}}},
      {"line spacing 0: line feeds move nothing", esc("&l0C") + esc("*p0x2900Y") + "A" + lf(500) + "B", 1,
       {{0, 75, 3050}, {0, 105, 3050}}},
      {"line spacing 0: the next page's first line is at the top margin", esc("&l0C") + "A\fB", 2,
       {{0, 75, 187.5}, {1, 105, 150}}},
      {"an orientation change ends a marked page", "A" + esc("&l1O") + "B", 2, {{0, 75, 187.5}, {1, 60, 187.5}},
       {SheetEnd::Orientation, SheetEnd::EndOfStream}},
      {"an orientation change before any ink ends nothing", esc("&l1O") + "B", 1, {{0, 60, 187.5}}},
      {"the same orientation again changes nothing", esc("&l0O") + "A" + esc("&l0O") + "\nB", 1,
       {{0, 75, 187.5}, {0, 105, 237.5}}},
      {"an orientation change restores the line spacing",
       esc("&l0C") + esc("&l1O") + esc("*p0x2000Y") + "A" + lf(6) + "B", 2, {{0, 60, 2150}, {1, 90, 187.5}}},
      {"the set-up before the orientation the job repeats keeps line spacing 0",
       esc("&l1O") + esc("&l0L") + esc("&l0C") + esc("&l1O") + esc("*p0x2000Y") + "A" + lf(200) + "B", 1,
       {{0, 60, 2150}, {0, 90, 2150}}},
      {"two form feeds print an empty sheet between", "A\f\fB", 3, {{0, 75, 187.5}, {2, 105, 187.5}},
       {SheetEnd::FormFeed, SheetEnd::FormFeed, SheetEnd::EndOfStream}},
      {"a form feed alone prints an empty sheet", "\f", 1, {}, {SheetEnd::FormFeed}},
      {"a trailing form feed ends the last sheet", "A\f", 1, {{0, 75, 187.5}}, {SheetEnd::FormFeed}},
      {"a reset ends a marked page and restores the line spacing",
       esc("&l0C") + "A" + esc("E") + esc("*p0x2900Y") + "B" + lf(3) + "C", 3,
       {{0, 75, 187.5}, {1, 75, 3050}, {2, 105, 187.5}}, {SheetEnd::Reset, SheetEnd::PastTextArea, SheetEnd::EndOfStream}},
      {"a reset of an unmarked page ends nothing", esc("E") + esc("E") + "A" + esc("E"), 1, {{0, 75, 187.5}},
       {SheetEnd::Reset}},
      {"a relative move past the bottom clips, the line feed after it ejects",
       esc("*p0x3100Y") + esc("*p+40Y") + "A" + lf(1) + "B", 2, {{0, 75, 3290}, {1, 105, 187.5}}},
      {"a relative move below the page stops at the page's bottom", esc("*p0x3000Y") + esc("*p+400Y") + "A", 1,
       {{0, 75, 3300}}},
      {"so does one in decipoints", esc("*p0x3000Y") + esc("&a+2000V") + "A", 1, {{0, 75, 3300}}},
      {"end-of-line wrap on: the 81st character goes to the next line", esc("&s0C") + std::string(81, 'A'), 1,
       {{0, 75, 187.5}, {0, 75, 237.5}}},
      {"end-of-line wrap off (the default): it runs off the page", esc("&s0C") + esc("&s1C") + std::string(81, 'A'), 1,
       {{0, 75, 187.5}}},
      {"spacing in 1/48 inch", esc("&l12C") + "A\nB", 1, {{0, 75, 187.5}, {0, 105, 262.5}}},
      {"spacing in lines per inch", esc("&l8D") + "A\nB", 1, {{0, 75, 187.5}, {0, 105, 225}}},
      {"a top margin moves the page and its text area",
       esc("&l6E") + esc("*p0x2800Y") + "A" + lf(2) + "B", 2, {{0, 75, 3100}, {1, 105, 337.5}}},
      {"a text length of 10 lines", esc("&l10F") + "A" + lf(9) + "B" + lf(1) + "C", 2,
       {{0, 75, 187.5}, {0, 105, 637.5}, {1, 135, 187.5}}},
      {"half line feed", "A" + esc("=") + "B", 1, {{0, 75, 187.5}, {0, 105, 212.5}}},
      {"line termination 2: a line feed returns the carriage", esc("&k2G") + "AB\nC", 1,
       {{0, 75, 187.5}, {0, 75, 237.5}}},
      {"line termination 1: a carriage return feeds a line", esc("&k1G") + "AB\rC", 1,
       {{0, 75, 187.5}, {0, 75, 237.5}}},
      {"line termination 0: a line feed keeps the column", "AB\nC", 1, {{0, 75, 187.5}, {0, 135, 237.5}}},
  };
  for (const Case& c : cases) {
    const DisplayList list = interpretPcl(c.stream, {});
    EXPECT_EQ(list.sheetCount, c.sheets) << c.name;
    EXPECT_EQ(inkOf(list), c.ink) << c.name;
    for (std::size_t i = 0; i < c.ends.size() && i < list.sheets.size(); ++i) {
      EXPECT_EQ(list.sheets[i].end, c.ends[i]) << c.name << ", sheet " << i + 1;
    }
  }
}

TEST(PclInterpreter, CopiesCountForThePagesTheyAreSetOn) {
  const DisplayList list = interpretPcl(esc("&l3X") + "A\f" + esc("&l1X") + "B\fC" + esc("&l2X"), {});
  ASSERT_EQ(list.sheets.size(), 3u);
  EXPECT_EQ(list.sheets[0].copies, 3);
  EXPECT_EQ(list.sheets[1].copies, 1);
  EXPECT_EQ(list.sheets[2].copies, 2);
  // A count of 0 is out of range: the printer keeps the count set before it.
  const DisplayList zero = interpretPcl(esc("&l3X") + "A\f" + esc("&l0X") + "B\f" + esc("&l0X"), {});
  ASSERT_EQ(zero.sheets.size(), 2u);
  EXPECT_EQ(zero.sheets[1].copies, 3);
  EXPECT_EQ(zero.printedSheets, 6u);
  EXPECT_EQ(interpretPcl(esc("&l0X") + "A", {}).sheets[0].copies, 1);
}

TEST(PclInterpreter, TextAndRulesOutsideTheLogicalPageAreClipped) {
  // Signed values are relative moves. A move left of the logical page stops at its left edge, as
  // the printer moves its cursor, so the rule there prints whole; a move above the paper does
  // not bring the text back onto it.
  const std::string rule = esc("*c300a10b0P");
  const std::string stream = esc("*p2380x100Y") + "AB" + esc("*p0x500Y") + esc("*p-100X") + rule +
                             esc("*p0x0Y") + esc("*p-400Y") + "gone" + esc("*p10x10Y") + "in";
  const DisplayList list = interpretPcl(stream, {});
  ASSERT_EQ(list.clips.size(), 2u);
  EXPECT_EQ(list.clips[0].text, "AB");
  EXPECT_FALSE(list.clips[0].whole);
  EXPECT_EQ(list.clips[1].text, "gone");
  EXPECT_TRUE(list.clips[1].whole);
  const Sheet& sheet = list.sheets.at(0);
  ASSERT_EQ(sheet.rules.size(), 1u);
  EXPECT_DOUBLE_EQ(sheet.rules[0].x, 0);
  EXPECT_DOUBLE_EQ(sheet.rules[0].width, 300);
}

// A byte the symbol set has no glyph for prints nothing and leaves the cursor.
TEST(PclInterpreter, SymbolSetsDecideWhichBytesPrint) {
  struct Case {
    const char* set;
    std::string bytes;
    char32_t printed;  // what the second byte prints as; 0: nothing
  };
  const std::vector<Case> cases = {
      {"8U", "Z\x89" "e", 0},       {"10U", "Z\x89" "e", U'\u00EB'}, {"0N", "Z\xE9" "e", U'\u00E9'},
      {"0N", "Z\x80" "e", 0},       {"19U", "Z\x80" "e", U'\u20AC'}, {"19U", "Z\x81" "e", 0},
      {"8U", "Z\xC5" "e", U'\u00E9'}, {"10U", "Z\xC5" "e", U'\u253C'}, {"0U", "Z\xE9" "e", 0},
  };
  for (const Case& c : cases) {
    const DisplayList list = interpretPcl(esc("(") + c.set + c.bytes, {});
    const GlyphRun& run = list.sheets.at(0).runs.at(0);
    EXPECT_EQ(printedCharacter(static_cast<unsigned char>(c.bytes[1]), run.font), c.printed) << c.set;
    EXPECT_DOUBLE_EQ(run.xs.at(2), c.printed ? 60 : 30) << c.set;
    EXPECT_EQ(list.unprintable.size(), c.printed ? 0u : 1u) << c.set;
    if (!c.printed) {
      ASSERT_FALSE(list.unprintable.empty());
      EXPECT_EQ(list.unprintable[0].offset, esc("(").size() + std::string_view(c.set).size() + 1) << c.set;
    }
  }
}

// Millions of line feeds or form feeds are counted, and only the first sheets kept.
TEST(PclInterpreter, SheetsPastTheCapAreCountedNotKept) {
  const DisplayList feeds = interpretPcl(std::string(1'000'000, '\f'), {});
  EXPECT_EQ(feeds.sheetCount, 1'000'000u);
  EXPECT_EQ(feeds.sheets.size(), kMaxSheets);
  EXPECT_TRUE(feeds.capped());
  const DisplayList lines = interpretPcl("A" + std::string(3'000'000, '\n'), {});
  EXPECT_EQ(lines.sheetCount, 3'000'000u / 60);
  EXPECT_EQ(lines.sheets.size(), kMaxSheets);
}

// Each sheet the stream prints reaches the sink once, in order, with the notes that follow it:
// the same sheets the whole display list keeps, also past the cap (which the list does not keep),
// and the blank page of a stream that prints nothing.
TEST(SheetSink, GetsEverySheetAsTheWholeListKeepsIt) {
  struct Collect : SheetSink {
    void sheet(std::size_t index, Sheet& s) override {
      indexes.push_back(index);
      sheets.push_back(std::move(s));
    }
    std::vector<std::size_t> indexes;
    std::vector<Sheet> sheets;
  };
  auto runTexts = [](const Sheet& s) {
    std::vector<std::string> texts;
    for (const GlyphRun& r : s.runs) texts.push_back(r.text + "@" + std::to_string(r.x) + "," + std::to_string(r.y));
    return texts;
  };
  auto noteTexts = [](const Sheet& s) {
    std::vector<std::string> texts;
    for (const Note& n : s.notes) texts.push_back(n.text);
    return texts;
  };
  const std::vector<PclFont> fonts{times12()};
  for (const std::size_t pages : {std::size_t{0}, std::size_t{1}, std::size_t{3}, kMaxSheets + 5}) {
    std::string job;
    for (std::size_t i = 0; i < pages; ++i) {
      // Copies and a note on every page, and the closing note on the blank page after the last.
      job += esc("&l" + std::to_string(1 + i % 3) + "X") + esc("&f4X") + placed(100, 200 + static_cast<int>(i), "Page " + std::to_string(i)) + "\f";
    }
    job += esc("&f5X");
    const JobPart part{"job", job};
    Collect sink;
    const DisplayList streamed = interpretPcl(std::span<const JobPart>(&part, 1), fonts, sink);
    const DisplayList whole = interpretPcl(std::span<const JobPart>(&part, 1), fonts);
    SCOPED_TRACE(pages);
    EXPECT_TRUE(streamed.sheets.empty());
    EXPECT_EQ(streamed.sheetCount, pages);
    EXPECT_EQ(streamed.printedSheets, whole.printedSheets);
    ASSERT_EQ(sink.sheets.size(), std::max<std::size_t>(pages, 1));
    for (std::size_t i = 0; i < sink.indexes.size(); ++i) EXPECT_EQ(sink.indexes[i], i);
    ASSERT_EQ(whole.sheets.size(), std::min(sink.sheets.size(), kMaxSheets));
    for (std::size_t i = 0; i < whole.sheets.size(); ++i) {
      EXPECT_EQ(runTexts(sink.sheets[i]), runTexts(whole.sheets[i])) << "sheet " << i;
      EXPECT_EQ(noteTexts(sink.sheets[i]), noteTexts(whole.sheets[i])) << "sheet " << i;
      EXPECT_EQ(sink.sheets[i].copies, whole.sheets[i].copies);
      EXPECT_EQ(sink.sheets[i].endOffset, whole.sheets[i].endOffset);
    }
    // The closing note belongs to the last sheet printed, past the cap too.
    const std::vector<std::string> last = noteTexts(sink.sheets.back());
    ASSERT_FALSE(last.empty());
    EXPECT_NE(last.back().find("macro control 5"), std::string::npos);
    if (pages > 0) {
      EXPECT_EQ(runTexts(sink.sheets.back()).size(), 1u);
    }
  }
}

// The count made piece by piece, with no sheet kept, is the count of the whole stream, however
// the pieces are cut: whole runs of the worked-out job files, sheets ended by every cause, and a
// stream without one line end.
TEST(SheetCounter, CountsWhatTheWholeStreamPrintsWhereverThePiecesAreCut) {
  const auto fixture = [](const char* name) {
    std::ifstream in(std::string(TALVORIN_FIXTURES) + "/jobs/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string twoCards = fixture("type_a_page_one_record.pcl"), nameOnly = fixture("type_d_page_two_records.pcl");
  ASSERT_FALSE(twoCards.empty());
  const std::vector<std::pair<const char*, std::string>> streams = {
      {"a two-card run of three copies", runStream(esc("&l3X") + "\r", twoCards + twoCards + twoCards,
                                                   fixture("type_a_verse_one_record.pcl"))},
      {"name-only blocks and a multi-up verse", runStream("\r", nameOnly, fixture("type_c_verse_multi_up.pcl"))},
      {"line feeds past the text area, a reset and a form feed",
       "A" + std::string(130, '\n') + "B" + esc("E") + "C\r\n" + esc("&l1O") + "D\f\f"},
      {"no line end at all", esc("&s0C") + std::string(500, 'A')},
  };
  for (const auto& [what, stream] : streams) {
    const std::size_t whole = interpretPcl(stream, {}).sheetCount;
    EXPECT_GT(whole, 0u) << what;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{100}, stream.size()}) {
      SheetCounter counter({});
      for (std::size_t at = 0; at < stream.size(); at += piece) counter.feed(std::string_view(stream).substr(at, piece));
      EXPECT_EQ(counter.finish(), whole) << what << ", pieces of " << piece;
    }
  }
}

// A list of sheet ends and problems holds what the whole list says of the sheets' ends, the
// clips and the bytes that do not print, and the fonts in the order they first print, however
// many texts the sheets carry.
TEST(PclInterpreter, EndsAndProblemsKeepWhatTheSheetChecksAskOfTheWholeList) {
  PclFont other = times12();
  other.number = 7;
  other.select = "\x1b(8U\x1b(s1p14v0s0b4101T";
  const std::vector<PclFont> fonts = {times12(), other};
  std::string stream;
  for (int i = 0; i < 30; ++i) stream += placed(300, 100 + 10 * i, "line " + std::to_string(i));
  stream += esc("*p2380x400Y") + "past the edge" + esc("*c300a10b0P") + esc("(0U") + "Z\xE9\f";
  stream += other.select + esc("*p10x10Y") + "second font" + std::string(70, '\n') + placed(50, 50, "third sheet");
  const JobPart part{"job", stream};
  const DisplayList all = interpretPcl(std::span<const JobPart>(&part, 1), fonts);
  const DisplayList few = interpretPcl(std::span<const JobPart>(&part, 1), fonts, SheetDetail::EndsAndProblems);
  ASSERT_EQ(all.sheetCount, 3u);
  EXPECT_EQ(few.sheetCount, all.sheetCount);
  ASSERT_EQ(few.sheets.size(), all.sheets.size());
  for (std::size_t i = 0; i < all.sheets.size(); ++i) {
    EXPECT_EQ(few.sheets[i].end, all.sheets[i].end) << "sheet " << i + 1;
    EXPECT_EQ(few.sheets[i].endOffset, all.sheets[i].endOffset) << "sheet " << i + 1;
    EXPECT_EQ(few.sheets[i].blank(), all.sheets[i].blank()) << "sheet " << i + 1;
    EXPECT_LE(few.sheets[i].runs.size(), 3u) << "sheet " << i + 1;
  }
  ASSERT_FALSE(all.clips.empty());
  ASSERT_EQ(few.clips.size(), all.clips.size());
  for (std::size_t i = 0; i < all.clips.size(); ++i) {
    EXPECT_EQ(few.clips[i].offset, all.clips[i].offset);
    EXPECT_EQ(few.clips[i].sheet, all.clips[i].sheet);
  }
  ASSERT_FALSE(all.unprintable.empty());
  EXPECT_EQ(few.unprintable.size(), all.unprintable.size());
  const auto firstFonts = [](const DisplayList& list) {
    std::vector<int> order;
    for (const Sheet& sheet : list.sheets) {
      for (const GlyphRun& r : sheet.runs) {
        if (r.fontNumber > 0 && std::find(order.begin(), order.end(), r.fontNumber) == order.end()) order.push_back(r.fontNumber);
      }
    }
    return order;
  };
  EXPECT_EQ(firstFonts(few), firstFonts(all));
  EXPECT_EQ(firstFonts(all), (std::vector<int>{4, 7}));
}

// A stream fed in pieces is judged as the whole of it: the sheets' ends, the clips, the bytes
// that do not print and the warnings name the same part and offset, however the pieces of a
// part are cut (at line ends, or inside a text, where a run goes on into the next piece) and
// wherever a part ends.
TEST(PclStream, JudgesPiecesAsTheWholeStream) {
  const std::vector<PclFont> fonts = {times12()};
  std::string page;
  for (int i = 0; i < 12; ++i) page += placed(300, 100 + 40 * i, "line " + std::to_string(i)) + "\n\r";
  page += esc("*p2380x400Y") + "past the edge of the page" + esc("*c300a10b0P") + "\n\r";
  page += esc("(0U") + "Z\xE9" + esc("&l9Q") + "\f" + std::string(70, '\n') + placed(50, 50, "third sheet") + "\n\r";
  page += esc("*p-40x900Y") + "left of the page" + esc("&l0O") + esc("&l1O") + "landscape sheet";
  const std::string verse = placed(400, 400, "a verse") + "\f" + esc("*p3000x300Y") + "verse clipped";
  const std::string setup = printerSetup(page), copies = esc("&l2X") + "\r";
  const std::vector<JobPart> parts = {
      {"set-up", setup}, {"copies", copies}, {"page", page}, {"verse", verse}, {"reset", kPrinterReset}};
  const DisplayList whole = interpretPcl(parts, fonts, SheetDetail::EndsAndProblems);
  ASSERT_GE(whole.sheetCount, 4u);
  ASSERT_GE(whole.clips.size(), 3u);
  ASSERT_FALSE(whole.unprintable.empty());
  ASSERT_FALSE(whole.warnings.empty());

  // Where a part may be cut: after each line end, or between two letters of a text.
  const auto cuts = [](std::string_view bytes, bool inText) {
    std::vector<std::size_t> at;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
      const bool letters = std::islower(static_cast<unsigned char>(bytes[i - 1])) && std::islower(static_cast<unsigned char>(bytes[i]));
      if (inText ? letters : bytes[i - 1] == '\n') at.push_back(i);
    }
    return at;
  };
  for (const bool inText : {false, true}) {
    SCOPED_TRACE(inText ? "cut inside texts" : "cut at line ends");
    PclStream stream(fonts, SheetDetail::EndsAndProblems);
    // Each sheet's end is told once the piece that ends it is fed.
    std::vector<std::pair<std::size_t, std::size_t>> ends;
    const auto feed = [&](std::size_t p, std::string_view bytes) {
      stream.feed(p, bytes);
      for (const auto& end : stream.takeEnds()) {
        EXPECT_EQ(end.first, p);
        EXPECT_LT(end.second - (bytes.data() - parts[p].bytes.data()), bytes.size()) << "in the piece just fed";
        ends.push_back(end);
      }
    };
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::string_view bytes = parts[p].bytes;
      std::size_t from = 0;
      for (const std::size_t to : cuts(bytes, inText)) {
        feed(p, bytes.substr(from, to - from));
        from = to;
      }
      feed(p, bytes.substr(from));
    }
    const DisplayList pieces = stream.finish();
    for (const auto& end : stream.takeEnds()) ends.push_back(end);
    ASSERT_EQ(ends.size(), whole.sheetCount);
    for (std::size_t i = 0; i < whole.sheets.size(); ++i) {
      EXPECT_EQ(ends[i], std::make_pair(whole.sheets[i].endPart, whole.sheets[i].endOffset)) << "sheet " << i + 1;
    }
    EXPECT_EQ(pieces.sheetCount, whole.sheetCount);
    EXPECT_EQ(pieces.printedSheets, whole.printedSheets);
    ASSERT_EQ(pieces.sheets.size(), whole.sheets.size());
    for (std::size_t i = 0; i < whole.sheets.size(); ++i) {
      EXPECT_EQ(pieces.sheets[i].end, whole.sheets[i].end) << "sheet " << i + 1;
      EXPECT_EQ(pieces.sheets[i].endPart, whole.sheets[i].endPart) << "sheet " << i + 1;
      EXPECT_EQ(pieces.sheets[i].endOffset, whole.sheets[i].endOffset) << "sheet " << i + 1;
      EXPECT_EQ(pieces.sheets[i].blank(), whole.sheets[i].blank()) << "sheet " << i + 1;
    }
    ASSERT_EQ(pieces.clips.size(), whole.clips.size());
    for (std::size_t i = 0; i < whole.clips.size(); ++i) {
      EXPECT_EQ(pieces.clips[i].sheet, whole.clips[i].sheet) << whole.clips[i].text;
      EXPECT_EQ(pieces.clips[i].part, whole.clips[i].part) << whole.clips[i].text;
      EXPECT_EQ(pieces.clips[i].offset, whole.clips[i].offset) << whole.clips[i].text;
      EXPECT_EQ(pieces.clips[i].text, whole.clips[i].text);
      EXPECT_EQ(pieces.clips[i].whole, whole.clips[i].whole) << whole.clips[i].text;
    }
    ASSERT_EQ(pieces.unprintable.size(), whole.unprintable.size());
    for (std::size_t i = 0; i < whole.unprintable.size(); ++i) {
      EXPECT_EQ(pieces.unprintable[i].part, whole.unprintable[i].part);
      EXPECT_EQ(pieces.unprintable[i].offset, whole.unprintable[i].offset);
    }
    ASSERT_EQ(pieces.warnings.size(), whole.warnings.size());
    for (std::size_t i = 0; i < whole.warnings.size(); ++i) {
      EXPECT_EQ(pieces.warnings[i].part, whole.warnings[i].part) << whole.warnings[i].text;
      EXPECT_EQ(pieces.warnings[i].offset, whole.warnings[i].offset) << whole.warnings[i].text;
    }
  }
}

TEST(PclInterpreter, MacroControlIsNotedWithoutInkAndCopiesAreKept) {
  const DisplayList list = interpretPcl(esc("&l3X") + esc("&f4X") + esc("*p10x10Y") + "A", {});
  const Sheet& sheet = list.sheets.at(0);
  EXPECT_EQ(sheet.copies, 3);
  ASSERT_EQ(sheet.notes.size(), 1u);
  EXPECT_EQ(sheet.notes[0].offset, 5u);
  EXPECT_NE(sheet.notes[0].text.find("macro control 4"), std::string::npos);
  EXPECT_EQ(sheet.runs.size(), 1u);
  EXPECT_TRUE(list.warnings.empty());
}

TEST(PclInterpreter, SelectionsThatMatchNoFontAreListedOnceAndAdvanceByAnEstimate) {
  const std::vector<PclFont> fonts{times12()};
  const std::string other = esc("(8U") + esc("(s1p14v0s3b4101T");
  const DisplayList list = interpretPcl(other + "A" + esc("(3@") + other + "B" + placed(0, 0, "H"), fonts);
  ASSERT_EQ(list.unmatchedFonts.size(), 1u);
  EXPECT_DOUBLE_EQ(list.unmatchedFonts[0].height, 14);
  EXPECT_EQ(list.unmatchedFonts[0].weight, 3);
  const auto& runs = list.sheets.at(0).runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].fontNumber, -1);
  EXPECT_EQ(runs[2].fontNumber, 4);
  // Measured from the 12 pt font of the same typeface, scaled to 14 pt: "A" is 13 dots there.
  EXPECT_DOUBLE_EQ(runs[0].endX - runs[0].x, 13.0 * 14 / 12);
}

TEST(PclInterpreter, AnUnmatchedSelectionIsMeasuredFromTheClosestKnownFont) {
  PclFont sans;
  sans.number = 6;
  sans.select = esc("(8U") + esc("(s1p12v0s3b16602T");
  sans.advance.fill(20);
  const std::vector<PclFont> fonts{times12(), sans};
  struct Case {
    std::string select;
    double advance;  // of "W"
  } cases[] = {
      {esc("(s1p24v0s0b4101T"), 47.0 * 2},   // the same typeface: Times at twice its size
      {esc("(s1p6v0s3b16602T"), 20.0 / 2},    // Arial bold at half its size
      {esc("(s1p12v0s3b4148T"), 20.0},        // another face: the one of the same weight
  };
  for (const Case& c : cases) {
    const DisplayList list = interpretPcl(esc("(8U") + c.select + esc("*p0x0Y") + "W", fonts);
    const auto& runs = list.sheets.at(0).runs;
    ASSERT_EQ(runs.size(), 1u) << c.select.substr(1);
    EXPECT_DOUBLE_EQ(runs[0].endX - runs[0].x, c.advance) << c.select.substr(1);
  }
}

TEST(PclInterpreter, ParsesFontsDatSelectCommands) {
  const FontSelection s = parseSelection("\x1b(8U\x1b(s1p18v1s0b4101T");
  EXPECT_EQ(s.symbolSetValue, 8);
  EXPECT_EQ(s.symbolSetLetter, 'U');
  EXPECT_EQ(s.spacing, 1);
  EXPECT_DOUBLE_EQ(s.height, 18);
  EXPECT_EQ(s.style, 1);
  EXPECT_EQ(s.weight, 0);
  EXPECT_EQ(s.typeface, 4101);
  EXPECT_TRUE(parseSelection("").sameFont(FontSelection{}));
}

// Malformed input never stops the interpreter: it yields a page and warnings naming offsets.
TEST(PclInterpreter, MalformedInputGivesWarningsAndAPage) {
  std::mt19937 rng(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(rng() & 0xFF);
  std::string allBytes(256, '\0');
  std::iota(allBytes.begin(), allBytes.end(), '\0');
  struct Case {
    std::string name;
    std::string job;
    std::optional<std::size_t> warningAt;  // offset of the first warning, when one is due
  };
  const std::vector<Case> cases = {
      {"empty file", "", std::nullopt},
      {"lone escape", "\x1b", 0},
      {"escape cut in its value", "AB" + esc("*p12"), 2},
      {"escape cut after a combined parameter", esc("*p12x"), 0},
      {"value without a letter", esc("&l3.0000") + "   text", 0},
      {"unknown command", "AB" + esc("&u600D") + "C", 2},
      {"unknown two-byte escape", esc("Q") + "A", 0},
      {"escape before a control byte", esc("\x01") + "A", 0},
      {"control byte", "A\x05" "B", 1},
      {"transparent data longer than the file", esc("&p500X") + "AB", 0},
      {"binary noise", noise, std::nullopt},
      {"every byte value", allBytes, std::nullopt},
      {"escape after escape", std::string(100, '\x1b'), 0},
      {"huge values", esc("*p99999999999999999999x-99999999999999999999Y") + "A" + esc("*c99999999a99999999b0P"), std::nullopt},
  };
  for (const Case& c : cases) {
    const DisplayList list = interpretPcl(c.job, {});
    EXPECT_GE(list.sheets.size(), 1u) << c.name;
    EXPECT_LE(list.warnings.size(), kMaxWarnings + 1) << c.name;
    if (c.warningAt) {
      ASSERT_FALSE(list.warnings.empty()) << c.name;
      EXPECT_EQ(list.warnings[0].offset, *c.warningAt) << c.name << ": " << list.warnings[0].text;
    }
  }
}

TEST(PclInterpreter, PartsAreOneStreamAndWarningsNameTheirPart) {
  const std::string copies = esc("&l2X");
  const std::string page = esc("*p100x100Y") + "A";
  const std::string verse = "B" + esc("&u600D") + "\f";
  const std::vector<JobPart> parts{{"COPIES.TXT", copies}, {"PCLPRINT.TXT", page}, {"PCLVERSE.TXT", verse}};
  const DisplayList list = interpretPcl(parts, {});
  ASSERT_EQ(list.sheets.size(), 1u);
  EXPECT_EQ(list.sheets[0].copies, 2);
  ASSERT_EQ(list.sheets[0].runs.size(), 2u);
  EXPECT_DOUBLE_EQ(list.sheets[0].runs[1].x, 130);
  EXPECT_EQ(list.sheets[0].runs[1].part, 2u);
  ASSERT_EQ(list.warnings.size(), 1u);
  EXPECT_EQ(list.warnings[0].part, 2u);
  EXPECT_EQ(list.warnings[0].offset, 1u);
}

}  // namespace
}  // namespace talvorin::preview
