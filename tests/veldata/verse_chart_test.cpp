// veldata verse-chart: every verse with its code, heading and first lines in a PDF (read back
// with pdftotext), pages that never split a verse, and a refusal that writes nothing.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "preview/verse_chart.hpp"
#include "support/tool_run.hpp"

namespace talvorin::veldata::testing {
namespace {

namespace fs = std::filesystem;

// The text of a PDF as pdftotext reads it, in reading order.
std::string pdfText(const fs::path& pdf) {
  // Standard error is merged into the output, so when pdftotext is missing or rejects the file its
  // message appears in the text that a failing expectation prints. The single quotes keep a path
  // with spaces in one piece.
  const std::string command = "pdftotext -raw '" + pdf.string() + "' - 2>&1";
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    ::pclose(p);
  }
  return text;
}

class VerseChart : public ToolTest {};

TEST_F(VerseChart, ShowsEveryVerseWithItsCodeHeadingAndFirstLines) {
  const std::string dir = demo();
  // A verse beside the demo's with a letter above ASCII, and a control byte in its lines as
  // another program could have stored it.
  std::string json = run({"export", dir, "VERSES", "-"}).out;
  json.insert(json.rfind(']'), ",{\"Code\": \"NOEL\", \"Kind\": \"S\", \"Line_1\": \"Caf\\u00E9 Song\", "
                               "\"Line_3\": \"first line\", \"Line_4\": \"second\", \"Line_5\": \"third\", "
                               "\"Line_6\": \"fourth, not shown\"}");
  write(at("verses.json"), json);
  const ToolRun imported = run({"import", dir, "VERSES", at("verses.json")});
  ASSERT_EQ(imported.status, kExitOk) << imported.err;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((fs::path(dir) / "VELDRANE" / "DATA" / "VERSES.DAT").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE records SET \"Line_3\" = 'first' || char(27) || '[2J line' WHERE \"Code\" = 'NOEL'",
                         nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  const ToolRun r = run({"verse-chart", dir});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const fs::path pdf = fs::path(dir) / "VELDRANE" / "PREVIEW" / "VERSES.PDF";
  EXPECT_EQ(r.out, pdf.string() + ": 6 verses\n");
  const std::string text = pdfText(pdf);
  for (const char* expected : {"Demonstration Funeral Home: Verses", "PSALM23 The Twenty-Third Psalm",
                               "The Lord is my shepherd; I shall not want.", "ABIDE Abide with Me",
                               "Caf\u00E9 Song\nfirst\u2190[2J line\nsecond\nthird\n", "page 1 of 1"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
  }
  EXPECT_EQ(text.find("fourth, not shown"), std::string::npos) << text;
  for (const auto& e : fs::directory_iterator(pdf.parent_path())) {
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }
}

TEST_F(VerseChart, ManyVersesFillSeveralPagesInCodeOrder) {
  const std::string dir = demo();
  std::string json = "[";
  // Zero padding gives V000 to V059, so sorting the codes as text matches their numeric order.
  for (int i = 0; i < 60; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "V%03d", i);
    json += std::string(i ? "," : "") + "{\"Code\": \"" + code + "\", \"Line_1\": \"Heading " + code +
            "\", \"Line_2\": \"one\", \"Line_3\": \"two\", \"Line_4\": \"three\"}";
  }
  write(at("verses.json"), json + "]");
  ASSERT_EQ(run({"import", dir, "VERSES", at("verses.json")}).status, kExitOk);
  const fs::path pdf = at("chart.pdf");
  ASSERT_EQ(run({"verse-chart", dir, "--out", pdf.string()}).status, kExitOk);

  std::vector<preview::ChartEntry> entries(60, preview::ChartEntry{"V", "Heading", {"one", "two", "three"}});
  const std::size_t pages = preview::chartPages(entries).size();
  ASSERT_GT(pages, 1u);
  const std::string text = pdfText(pdf);
  EXPECT_NE(text.find("page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos) << text;
  // Each heading must lie beyond the previous one. Starting from 0 also requires some text, such
  // as the page title, ahead of the first.
  std::size_t last = 0;
  for (int i = 0; i < 60; ++i) {
    char heading[32];
    std::snprintf(heading, sizeof heading, "Heading V%03d", i);
    const std::size_t at = text.find(heading);
    ASSERT_NE(at, std::string::npos) << heading;
    EXPECT_GT(at, last) << heading << " out of order";
    last = at;
  }
}

TEST(ChartPages, NeverSplitAVerseAndKeepTheOrder) {
  std::vector<preview::ChartEntry> entries;
  for (int i = 0; i < 50; ++i) {
    // The remainder gives verses of 0, 1, 2 and 3 lines in turn, so page breaks meet uneven
    // heights.
    entries.push_back({std::to_string(i), "h", std::vector<std::string>(static_cast<std::size_t>(i % 4), "line")});
  }
  const auto pages = preview::chartPages(entries);
  std::size_t next = 0;
  for (const auto& page : pages) {
    ASSERT_FALSE(page.empty());
    // One counter runs across all pages, so a verse repeated on the next page, skipped or moved
    // breaks the sequence at once.
    for (const preview::ChartEntry& e : page) EXPECT_EQ(e.code, std::to_string(next++));
  }
  // Catches verses dropped at the end, which the loop alone would not notice.
  EXPECT_EQ(next, entries.size());
  EXPECT_TRUE(preview::chartPages({}).empty());
}

TEST_F(VerseChart, AnInstallationWithoutVersesGetsNoChart) {
  const std::string dir = init();
  const ToolRun r = run({"verse-chart", dir});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("VERSES.DAT holds no verses; no chart was written"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(fs::path(dir) / "VELDRANE" / "PREVIEW" / "VERSES.PDF"));

  const ToolRun nowhere = run({"verse-chart", at("nowhere")});
  EXPECT_EQ(nowhere.status, kExitFailed);
  EXPECT_NE(nowhere.err.find("is no installation"), std::string::npos) << nowhere.err;
}

}  // namespace
}  // namespace talvorin::veldata::testing
