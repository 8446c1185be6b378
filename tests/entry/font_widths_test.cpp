// Width tables measured from font files: the rounding holds real lines to the printer's exact
// advance, the demo table is what the table maker writes, accented letters print as wide as
// their base letters, and hostile files are refused without hanging or wrapping a number.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "base/small_file.hpp"
#include "entry/font_table.hpp"
#include "entry/font_widths.hpp"
#include "layout/layout.hpp"
#include "printer/pcl_faces.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

using entry::MeasuredWidths;
using entry::SlotAdvances;

bool installed(const std::string& path) { return std::filesystem::exists(path); }

// Lines of the demo's cards and verses and of other cards, none of them in the rounding's own
// sample, in code page 437.
const std::vector<std::string>& realLines() {
  static const std::vector<std::string> lines = {
      "In Loving Memory of", "Eleanor Whitaker", "Harold Brennan", "Born March 3, 1931",
      "Dayton, Ohio", "Entered into Rest", "December 12, 2026", "Services at Grace Chapel",
      "1931 - 2026", "She gave her love in simple ways:", "a garden tended, bread to share,",
      "a lamp left burning in the window,", "a welcome always waiting there.",
      "Her hands are still, her work is done;", "the seeds she planted still will grow.",
      "We give her back to God with thanks", "for all the years we came to know.",
      "Whitfield & Sons Funeral Home", "The Twenty-Third Psalm",
      "He restoreth my soul: he leadeth me in the", "paths of righteousness for his name's sake.",
      "Yea, though I walk through the valley of the", "shadow of death, I will fear no evil:",
      "for thou art with me; thy rod and thy staff", "they comfort me. Thou preparest a table",
      "Crossing the Bar", "Such a tide as moving seems asleep,", "Too full for sound and foam,",
      "Celebrating the Life of", "Josephine \"Jo\" Castellano-Murphy", "April 30, 1947 - May 1, 2026",
      "Zo\x89 M\x81ller-\xA5\xA3\xA4" "ez", "Fran\x87ois Lef\x8A" "bvre", "Ren\x82" "e Bj\x94rk",
      "Arrangements by Quincy & Vasquez Memorial Chapel, Inc.",
      "What we have once enjoyed we can never lose; all that we love deeply becomes a part of us.",
  };
  return lines;
}

struct Face {
  const char* file;
  const char* what;
};

const Face kFaces[] = {
    {"/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", "Times New Roman"},
    {"/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf", "Times New Roman Bold"},
    {"/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf", "Times New Roman Italic"},
    {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", "Arial"},
    {"/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf", "Arial Bold"},
    {"/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.afm", "Times"},
    {"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm", "Helvetica"},
};

// Whole dots cannot follow every line to the dot: a slot's error is up to half a dot, and a
// line's errors add up at random. What the rounding must hold is the set of lines as a whole
// within 1 dot per 10 characters (nearest-dot rounding drifts: it made 9 pt lines 5-8 dots
// short), three lines of four within 1 dot plus 1 per 10 characters at every size, fewer than
// 1 in 30 beyond it over all faces and sizes (moving equally wide characters together left 1
// in 25 beyond), and no line far off.
TEST(WidthRounding, RealLinesKeepTheFacesExactAdvance) {
  constexpr std::int64_t kUnit = 100000;  // exactAdvance's unit per dot
  int checked = 0;
  int lines = 0, beyond = 0;
  for (const Face& face : kFaces) {
    if (!installed(face.file)) continue;
    const SlotAdvances adv = entry::readSlotAdvances(face.file);
    ASSERT_EQ(adv.error, "") << face.file;
    for (int tenths = 60; tenths <= 240; tenths += 5) {
      const Decimal2 points = Decimal2::fromHundredths(tenths * 10);
      const MeasuredWidths table = entry::roundedWidths(adv, points);
      ASSERT_EQ(table.error, "");
      std::int64_t drift = 0, characters = 0;
      int within = 0;
      std::string worst;
      std::int64_t worstOff = 0;
      for (const std::string& line : realLines()) {
        std::int64_t sum = 0, exact = 0;
        for (const char c : line) {
          const int slot = widthSlot(static_cast<unsigned char>(c));
          sum += table.widths[static_cast<std::size_t>(slot)];
          exact += entry::exactAdvance(adv, slot, points);
        }
        const std::int64_t off = sum * kUnit - exact;
        drift += off;
        characters += static_cast<std::int64_t>(line.size());
        if (std::abs(off) <= kUnit + static_cast<std::int64_t>(line.size()) * kUnit / 10) ++within;
        else ++beyond;
        ++lines;
        if (std::abs(off) > std::abs(worstOff)) {
          worstOff = off;
          worst = line;
        }
        EXPECT_LE(std::abs(off), 3 * kUnit + static_cast<std::int64_t>(line.size()) * kUnit / 5)
            << face.what << " " << points << " pt, \"" << line << "\": table " << sum << " dots, exact "
            << static_cast<double>(exact) / kUnit;
      }
      EXPECT_LE(std::abs(drift), characters * kUnit / 10)
          << face.what << " " << points << " pt: all lines together " << static_cast<double>(drift) / kUnit
          << " dots off over " << characters << " characters";
      EXPECT_GE(within * 4, static_cast<int>(realLines().size()) * 3)
          << face.what << " " << points << " pt: " << within << " of " << realLines().size()
          << " lines within 1 dot + 1 per 10 characters; worst \"" << worst << "\" "
          << static_cast<double>(worstOff) / kUnit << " dots";
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "fonts-liberation and fonts-urw-base35 are not installed";
  EXPECT_LT(beyond * 30, lines) << beyond << " of " << lines
                                << " lines beyond 1 dot + 1 per 10 characters over every face and size";
}

TEST(WidthRounding, EverySlotIsOneOfTheTwoDotsBesideItsExactAdvance) {
  const std::string file = kFaces[0].file;
  if (!installed(file)) GTEST_SKIP() << "fonts-liberation is not installed";
  const SlotAdvances adv = entry::readSlotAdvances(file);
  ASSERT_EQ(adv.error, "");
  for (const int hundredths : {600, 900, 1200, 2400}) {
    const Decimal2 points = Decimal2::fromHundredths(hundredths);
    const MeasuredWidths table = entry::roundedWidths(adv, points);
    for (int slot = 1; slot <= 92; ++slot) {
      const std::int64_t exact = entry::exactAdvance(adv, slot, points);
      const std::int64_t w = table.widths[static_cast<std::size_t>(slot)];
      EXPECT_TRUE(w == exact / 100000 || w == exact / 100000 + 1) << "slot " << slot << " at " << points;
    }
    EXPECT_EQ(table.widths[90], 0);
    EXPECT_EQ(table.widths[92], 0);
  }
}

TEST(DemoFonts, TheTableIsWhatTheTableMakerWrites) {
  const entry::FontTable made = entry::makeDemoFontTable();
  if (made.error.find("install") != std::string::npos) GTEST_SKIP() << made.error;
  ASSERT_EQ(made.error, "");
  std::ifstream in(std::string(TALVORIN_SOURCE_DIR) + "/install/fonts/FONTS.json", std::ios::binary);
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(stored.str(), made.json)
      << "install/fonts/FONTS.json is out of date: install/fonts/make_width_tables.sh BUILD > install/fonts/FONTS.json";
}

TEST(DemoFonts, EachSelectsTheFaceItsWidthsWereMeasuredFrom) {
  for (const entry::DemoFont& font : entry::demoFonts()) {
    const ResidentFace* face = nullptr;
    for (const ResidentFace& f : residentFaces())
      if (f.name == font.face) face = &f;
    ASSERT_NE(face, nullptr) << font.face;
    EXPECT_FALSE(face->estimate) << "font " << font.number << " would print in a face its widths do not match";
    FaceRequest request{face, font.style, font.pointHundredths, "10U"};
    const BuiltSelect select = buildSelect(request);
    ASSERT_EQ(select.error, "");
    EXPECT_EQ(selectTypeface(select.command), face->typeface);
  }
}

// The advance of a character in a font file, by its Unicode code point; -1 when it has none.
long advanceOf(FT_Face face, char32_t c) {
  const FT_UInt glyph = FT_Get_Char_Index(face, c);
  if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return -1;
  return face->glyph->metrics.horiAdvance;
}

TEST(AccentedLetters, PrintAsWideAsTheCharacterWhoseSlotMeasuresThem) {
  const char* files[] = {
      "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
      "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1",
      "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1",
  };
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  int checked = 0;
  for (const char* file : files) {
    FT_Face face = nullptr;
    if (!installed(file) || FT_New_Face(lib, file, 0, &face) != 0) continue;
    for (int code = 128; code <= 165; ++code) {
      const char32_t letter = cp437::toUnicode(static_cast<unsigned char>(code));
      // The letters with a diacritic, not the signs and ligatures between them.
      if (!((letter >= U'\u00C0' && letter <= U'\u00FF') && letter != U'\u00C6' && letter != U'\u00E6' &&
            letter != U'\u00D7' && letter != U'\u00F7' && letter != U'\u00DF'))
        continue;
      int base = -1;
      for (int c = 126; c >= 32; --c)
        if (widthSlot(static_cast<unsigned char>(c)) == widthSlot(static_cast<unsigned char>(code))) base = c;
      ASSERT_NE(base, -1) << "code " << code << " has no slot of an ASCII character";
      EXPECT_EQ(advanceOf(face, letter), advanceOf(face, static_cast<char32_t>(base)))
          << file << ": code " << code << " against '" << static_cast<char>(base) << "'";
      ++checked;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  if (checked == 0) GTEST_SKIP() << "fonts-liberation and fonts-urw-base35 are not installed";
}

// A minimal AFM holding every glyph the slots measure, each `width` wide, with one line changed.
std::string afmWith(const std::string& replaced, const std::string& by) {
  std::string s = "StartFontMetrics 4.1\nStartCharMetrics 95\n";
  const char* names[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "zero",
                         "period", "comma", "quotesingle", "colon", "semicolon", "quotedbl", "space", "less",
                         "exclam", "at", "numbersign", "asterisk", "plus", "equal", "hyphen", "underscore",
                         "parenleft", "bar", "slash", "bracketleft", "braceleft", "ampersand", "percent",
                         "question", "asciitilde", "dollar", "asciicircum", "grave"};
  auto line = [&](const std::string& name) {
    const std::string l = "C 65 ; WX 500 ; N " + name + " ; B 0 0 10 10 ;";
    return (l.find(" N " + replaced + " ") != std::string::npos ? by : l) + "\n";
  };
  for (char c = 'A'; c <= 'Z'; ++c) s += line(std::string(1, c)) + line(std::string(1, static_cast<char>(c + 32)));
  for (const char* n : names) s += line(n);
  return s + "EndCharMetrics\nEndFontMetrics\n";
}

TEST(HostileFontFiles, AreRefusedWithAMessageAndNothingWraps) {
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    int points;  // hundredths
    const char* message;  // part of the error; empty: measured without one
  };
  std::string ttf;
  if (installed(kFaces[0].file)) {
    std::ifstream in(kFaces[0].file, std::ios::binary);
    ttf.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<Case> cases = {
      {"well formed", "ok.afm", afmWith("", ""), 1200, ""},
      {"huge width", "w.afm", afmWith("A", "C 65 ; WX 3000000 ; N A ;"), 1200, "not a number from 0 to 20000"},
      {"width past 64 bits", "w.afm", afmWith("A", "C 65 ; WX 99999999999999999999999 ; N A ;"), 1200, "not a number"},
      {"negative width", "w.afm", afmWith("a", "C 97 ; WX -5 ; N a ;"), 1200, "not a number from 0"},
      {"width not a number", "w.afm", afmWith("a", "C 97 ; WX 5e9 ; N a ;"), 1200, "not a number"},
      {"width too wide for a slot", "w.afm", afmWith("W", "C 87 ; WX 19999 ; N W ;"), 99999,
       "277.8 inches wide (83328 dots), more than a width holds (109 inches, 32767 dots)"},
      {"glyph missing", "w.afm", afmWith("comma", ""), 1200, "no width for \",\" (comma)"},
      {"no metrics", "w.afm", "StartFontMetrics 4.1\nEndFontMetrics\n", 1200, "holds no character metrics"},
      {"empty", "w.ttf", "", 1200, "Cannot read w.ttf as a TrueType"},
      {"garbage", "w.ttf", std::string(4096, '\xff'), 1200, "Cannot read w.ttf as a TrueType"},
      {"point size 0", "ok.afm", afmWith("", ""), 0, "more than 0"},
  };
  if (!ttf.empty()) {
    cases.push_back({"truncated TrueType", "t.ttf", ttf.substr(0, 2000), 1200, "Cannot read t.ttf"});
    cases.push_back({"real TrueType", "r.ttf", ttf, 1200, ""});
  }
  for (const Case& c : cases) {
    const MeasuredWidths m = entry::roundedWidths(entry::slotAdvancesFromBytes(c.bytes, c.name),
                                                  Decimal2::fromHundredths(c.points));
    if (std::string(c.message).empty()) {
      EXPECT_EQ(m.error, "") << c.what;
    } else {
      EXPECT_NE(m.error.find(c.message), std::string::npos) << c.what << ": " << m.error;
    }
  }
}

// Files damaged at many places: each is refused or measured, never read out of bounds or
// wrapped (the sanitizers of the test build watch every run).
TEST(HostileFontFiles, DamagedCopiesOfRealFilesAreRefusedOrMeasuredInRange) {
  std::vector<std::pair<std::string, std::string>> originals = {{"ok.afm", afmWith("", "")}};
  if (installed(kFaces[0].file)) {
    std::ifstream in(kFaces[0].file, std::ios::binary);
    originals.push_back({"damaged.ttf", std::string(std::istreambuf_iterator<char>(in), {})});
  }
  const char* bad[] = {"\xff\xff\xff\xff", "\x7f\xff\xff\xff", "\0\0\0\0", "99999999999", "-", ";"};
  for (const auto& [name, bytes] : originals) {
    for (std::size_t i = 0; i < 150; ++i) {
      std::string damaged = bytes;
      // Spread over the file; the TrueType tables' directory and header come first, so the
      // first cases hit them.
      const std::size_t at = i < 50 ? i * 7 % std::min<std::size_t>(damaged.size(), 400)
                                    : (i * 2654435761u) % damaged.size();
      const std::string patch = bad[i % 6];
      damaged.replace(at, std::min(patch.size(), damaged.size() - at), patch.substr(0, damaged.size() - at));
      if (i % 10 == 9) damaged.resize(at);  // cut short there too
      const MeasuredWidths m = entry::roundedWidths(entry::slotAdvancesFromBytes(damaged, name), Decimal2::fromInt(24));
      if (!m.error.empty()) continue;
      for (std::size_t k = 1; k <= 92; ++k) {
        EXPECT_GE(m.widths[k], 0) << name << " case " << i << " slot " << k;
        EXPECT_LE(m.widths[k], 20 * 100) << name << " case " << i << " slot " << k;  // 20 em at 24 pt
      }
    }
  }
}

TEST(HostileFontFiles, OnlyARegularFileUnderTheLimitIsRead) {
  testing::TempDir dir;
  const std::string fifo = dir.at("font.ttf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = dir.at("big.ttf");
  { std::ofstream(sparse).put('x'); }
  ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(entry::kFontFileLimit) + 1), 0);
  struct Case {
    std::string path;
    const char* message;
  } cases[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir.root().string(), "is a folder"},
      {sparse, "more than the 64 MB"},
      {dir.at("missing.afm"), "Cannot read"},
  };
  for (const Case& c : cases) {
    const MeasuredWidths m = entry::measureFontFile(c.path, Decimal2::fromInt(12));
    EXPECT_NE(m.error.find(c.message), std::string::npos) << c.path << ": " << m.error;
  }
}

}  // namespace
}  // namespace talvorin
