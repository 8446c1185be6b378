// The search for words finds the same records on every store: the local word index, the
// server's full-text search and the reading of every record (a list whose file keeps no index)
// are given the same cards and the same searches, and each must give the hits of the table.
// Words are whole words; a star asks for every word that starts with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "base/program_state.hpp"
#include "entry/record_list.hpp"
#include "screen/headless.hpp"
#include "shell/records.hpp"
#include "support/pg_test_db.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

using testing::PgTestDb;
using testing::TempInstall;

// The cards, record numbers 1.. in this order: name, then body lines.
const std::vector<std::vector<std::string>> kCards = {
    {"Harold Brennan", "In loving memory", "The Lord is my shepherd"},
    {"Mary O'Brien", "Beloved mother", "Love never fails"},
    {"Lovisa Berg", "Forever loved", "the"},
    {"THE END", cp437::fromUtf8Lossy("Caf\u00e9 Luna"), "St. Mark's Church"},
    {"Anne-Marie Dupont", "love-song", "2nd of May, 1952"},
};

struct Search {
  std::string words;
  std::vector<std::int32_t> hits;  // newest first
};

const std::vector<Search> kSearches = {
    {"love", {5, 2}},           // not "loving", "loved", "Lovisa"
    {"LOV*", {5, 3, 2, 1}},     // every word that starts so
    {"lov* mem*", {1}},
    {"the", {4, 3, 1}},         // in any case, once a record however often
    {"the lord", {1}},
    {"o'brien", {2}},           // the apostrophe belongs to the word
    {"brien", {}},
    {"mark", {}},
    {"mark*", {4}},
    {"song", {5}},              // a hyphen parts two words
    {"anne-marie", {5}},
    {cp437::fromUtf8Lossy("caf\u00e9"), {4}},
    {"caf", {}},
    {"1952 2nd", {5}},
    {"zebra", {}},
    {"x'); DROP TABLE \"OBITDATA\"; --", {}},
};

class WordSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgramState();
    InstallHeadless();
  }
  void TearDown() override {
    OBITDATA.CloseFile();
    resetProgramState();
  }

  // OBITDATA made on the installation's store and filled with the cards.
  void fill() {
    OBITDATA.CreateFile();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    OBITDATA.OpenShared();
    ASSERT_EQ(LastErrorCode(), FileError::None) << LastErrorText();
    for (std::size_t i = 0; i < kCards.size(); ++i) {
      OBITDATA.ClearRecord();
      OBI.Name = kCards[i][0];
      for (std::size_t b = 1; b < kCards[i].size(); ++b) OBI.Body[b] = kCards[i][b];
      OBITDATA.AddRecord();
      ASSERT_EQ(OBITDATA.RecordNumber(), static_cast<std::int32_t>(i + 1));
    }
  }

  // Every search of the table through the store's index and through a list reading the records.
  void searchAll() {
    for (const Search& s : kSearches) {
      SCOPED_TRACE("search \"" + s.words + "\"");
      const auto found = OBITDATA.SearchWords(entry::searchWords(s.words), 0, 18);
      ASSERT_TRUE(found.has_value()) << "the store keeps a word index: " << LastErrorText();
      EXPECT_EQ(*found, s.hits);
      for (const bool indexed : {true, false}) {
        entry::ListSpec listSpec;
        listSpec.file = &OBITDATA;
        listSpec.rowText = [] { return std::string(OBI.Name.view()); };
        listSpec.words = [] {
          std::string all(OBI.Name.view());
          for (int b = 1; b <= 21; ++b) all += " " + std::string(OBI.Body[static_cast<std::size_t>(b)].view());
          return all;
        };
        listSpec.indexedSearch = indexed;
        entry::RecordList list(std::move(listSpec));
        list.searchFor(s.words);
        std::vector<std::int32_t> shown = list.pageRecords();
        // Read in key order, the matches are compared as a set.
        if (!indexed) std::sort(shown.rbegin(), shown.rend());
        EXPECT_EQ(shown, s.hits) << (indexed ? "the list through the index" : "the list reading every record");
      }
    }
  }

  TempInstall install_;
};

TEST_F(WordSearch, TheLocalWordIndexGivesTheHitsOfTheTable) {
  fill();
  searchAll();
}

TEST_F(WordSearch, TheServersSearchGivesTheHitsOfTheTable) {
  PgTestDb db;
  if (!db.unavailable().empty()) GTEST_SKIP() << db.unavailable();
  TempInstall::write(install_.root() / "VELDRANE" / "DATABASE.CFG", std::string(PgTestDb::kService) + "\n");
  fill();
  searchAll();
  // The table keeps its word index on the server.
  ASSERT_TRUE(db.sql("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_indexes "
                     "WHERE tablename = 'OBITDATA' AND indexname = 'OBITDATA_words') THEN "
                     "RAISE EXCEPTION 'no word index'; END IF; END $$"))
      << db.unavailable();
}

}  // namespace
}  // namespace talvorin
