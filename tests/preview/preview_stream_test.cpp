#include "preview/preview_job.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "jobs/form_cards.hpp"

namespace talvorin::preview {
namespace {

std::string esc(std::string_view rest) { return "\x1b" + std::string(rest); }

PclFont tenDots() {
  PclFont f;
  f.number = 1;
  f.select = "\x1b(8U\x1b(s1p10v0s0b4101T";
  f.advance.fill(10);
  return f;
}

std::vector<std::string> runTexts(const Sheet& s) {
  std::vector<std::string> texts;
  for (const GlyphRun& r : s.runs) texts.push_back(r.text);
  return texts;
}

// A run longer than the sheets drawn: a sheet per page, a line on each, one that runs off its
// card and the page on every 40th, one printed over another on the sixth, copies that change.
std::string longRun(std::size_t pages, const PclFont& font) {
  std::string job;
  for (std::size_t i = 0; i < pages; ++i) {
    const std::string text = i % 40 == 3 ? std::string(100, 'w') : "Page " + std::to_string(i);
    job += esc("&l" + std::to_string(1 + i % 2) + "X") + font.select + esc("*p1500x" + std::to_string(300 + i) + "Y") + text +
           esc("(3@");
    if (i == 5) job += font.select + esc("*p1500x305Y") + "Over it" + esc("(3@");
    job += "\f";
  }
  return job;
}

// The preview read a sheet at a time, keeping nothing of the sheets it hands to its drawer,
// finds and draws what the whole run kept in memory finds and draws: the same report lines, the
// same sheets with the same cards, frames and notes, and the same problems as the checks of the
// whole display list.
TEST(PreviewStream, ALongRunStreamedReportsAndDrawsWhatTheWholeRunDoes) {
  const std::vector<PclFont> fonts{tenDots()};
  const std::string job = longRun(kMaxSheets + 30, fonts[0]);
  const std::vector<JobPart> parts{{"PCLPRINT.TXT", job}};
  const PreviewModel kept = buildPreview(parts, fonts, 'B');

  struct Drawn {
    std::size_t index, count;
    Sheet sheet;
    Overlay overlay;
  };
  std::vector<Drawn> drawn;
  PreviewSheets stream;
  stream.keep = false;
  stream.draw = [&](std::size_t index, std::size_t count, Sheet& sheet, Overlay& overlay) {
    drawn.push_back({index, count, std::move(sheet), std::move(overlay)});
  };
  const PreviewModel streamed = buildPreview(parts, fonts, 'B', {}, {}, stream);

  EXPECT_EQ(streamed.fit, kept.fit);
  EXPECT_EQ(streamed.paper, kept.paper);
  EXPECT_EQ(streamed.warnings, kept.warnings);
  EXPECT_EQ(streamed.widths, kept.widths);
  EXPECT_EQ(streamed.overprints, kept.overprints);
  EXPECT_EQ(streamed.list.sheetCount, kMaxSheets + 30);
  EXPECT_EQ(streamed.list.printedSheets, kept.list.printedSheets);
  ASSERT_EQ(streamed.list.sheets.size(), kMaxSheets);
  ASSERT_EQ(kept.list.sheets.size(), kMaxSheets);
  for (std::size_t i = 0; i < kMaxSheets; ++i) {
    EXPECT_TRUE(streamed.list.sheets[i].runs.empty());
    EXPECT_EQ(streamed.list.sheets[i].copies, kept.list.sheets[i].copies);
  }
  ASSERT_EQ(drawn.size(), kMaxSheets);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn[i].index, i);
    EXPECT_EQ(drawn[i].count, kMaxSheets);
    EXPECT_EQ(runTexts(drawn[i].sheet), runTexts(kept.list.sheets[i]));
    ASSERT_EQ(drawn[i].overlay.problems.size(), kept.overlays[i].problems.size());
    ASSERT_EQ(drawn[i].overlay.cards.size(), kept.overlays[i].cards.size());
    for (std::size_t c = 0; c < drawn[i].overlay.cards.size(); ++c) {
      EXPECT_EQ(drawn[i].overlay.cards[c].box.x, kept.overlays[i].cards[c].box.x);
    }
    // The margin of a drawn sheet lists its own fit problems.
    std::vector<std::string> own;
    for (const std::string& line : kept.fit) {
      if (line.starts_with("sheet " + std::to_string(i + 1) + ",")) own.push_back(line);
    }
    EXPECT_EQ(drawn[i].overlay.notes, own);
  }

  // What the checks of the whole display list find.
  const DisplayList whole = interpretPcl(parts, fonts);
  const std::vector<FitProblem> problems = checkFit(whole, formOverlays(whole, 'B', kPagePart, kVersePart));
  EXPECT_EQ(kept.fit.size(), problems.size());
  EXPECT_EQ(kept.paper, paperProblems(whole, parts, 1, [](std::size_t, std::size_t) { return std::string(); }));
  // The run has each kind of finding, so the comparisons above compare something.
  EXPECT_GE(problems.size(), 5u);
  EXPECT_EQ(kept.overprints, 1u);
  ASSERT_FALSE(kept.paper.empty());
  EXPECT_EQ(kept.paper[0], "the run prints on 230 sheets per copy where its form intends 1; where each sheet ends:");
}

// The texts named as printed over others are the first three pairs in the order they were
// printed, by the plain definition (baselines nearer than 0.6 of the smaller em, ink that
// overlaps, not the same text again in its place), on sheets of texts scattered at random.
TEST(PreviewStream, OverprintsAreTheFirstPairsInPrintOrder) {
  PclFont big = tenDots();
  big.number = 2;
  big.select = "\x1b(8U\x1b(s1p24v0s0b4101T";
  const std::vector<PclFont> fonts{tenDots(), big};
  const std::vector<std::string> texts{"ab", "abcd", "a b c", "wwwwwwww", "x"};
  std::mt19937 random(7);
  for (int trial = 0; trial < 40; ++trial) {
    std::string job;
    for (int i = 0; i < 30; ++i) {
      const PclFont& f = fonts[random() % 2];
      const std::string& text = texts[random() % texts.size()];
      const int x = 100 + static_cast<int>(random() % 400), y = 300 + static_cast<int>(random() % (trial % 2 ? 400 : 60));
      const std::string placed = f.select + esc("*p" + std::to_string(x) + "x" + std::to_string(y) + "Y") + text + esc("(3@");
      job += placed;
      if (random() % 5 == 0) job += placed;  // the same text again in its place
    }
    const std::vector<JobPart> parts{{"PCLPRINT.TXT", job}};
    const PreviewModel m = buildPreview(parts, fonts, 'B');
    std::vector<std::string> named;
    for (const std::string& w : m.warnings) {
      if (w.starts_with("sheet 1: ")) named.push_back(w);
    }
    std::vector<std::string> expected;
    const std::vector<GlyphRun>& runs = m.list.sheets.at(0).runs;
    for (std::size_t i = 0; i < runs.size() && expected.size() < 3; ++i) {
      for (std::size_t j = i + 1; j < runs.size() && expected.size() < 3; ++j) {
        const GlyphRun& a = runs[i];
        const GlyphRun& b = runs[j];
        if (!a.hasInk() || !b.hasInk() || std::abs(a.y - b.y) >= 0.6 * std::min(a.font.emDots(), b.font.emDots())) continue;
        if (a.inkEnd <= b.inkStart || b.inkEnd <= a.inkStart) continue;
        if (a.text == b.text && a.x == b.x && a.y == b.y) continue;
        expected.push_back("sheet 1: \"" + b.text + "\" is printed over \"" + a.text + "\"");
      }
    }
    EXPECT_EQ(named, expected) << "trial " << trial;
    EXPECT_EQ(m.overprints, expected.size()) << "trial " << trial;
  }
}

}  // namespace
}  // namespace talvorin::preview
