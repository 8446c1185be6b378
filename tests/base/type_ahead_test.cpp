// Type-ahead's lookup over a key set ordered as the stores order it (by Unicode character):
// the first key that starts with the typed letters without regard to case or accents, found by
// seeks only.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "base/type_ahead.hpp"

namespace talvorin::testing {
namespace {

// Keys written in UTF-8 for reading, held and ordered as a store holds them.
class Keys {
 public:
  explicit Keys(std::initializer_list<const char*> utf8) {
    for (const char* k : utf8) keys_.push_back(cp437::fromUtf8(k).value_or("?"));
    std::sort(keys_.begin(), keys_.end(), [](const std::string& a, const std::string& b) {
      return cp437::toUtf8(a) < cp437::toUtf8(b);
    });
  }
  // The first key at or after `key`, compared as the store compares (trailing blanks dropped).
  std::optional<std::string> seek(std::string_view key) {
    ++seeks;
    std::string k(key);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    const std::string stored = cp437::toUtf8(k);
    for (const std::string& s : keys_) {
      if (cp437::toUtf8(s) >= stored) return s;
    }
    return std::nullopt;
  }
  std::optional<std::string> find(std::string_view typedUtf8) {
    const std::string typed = cp437::fromUtf8(typedUtf8).value_or("?");
    const auto found = firstKeyStartingWith(typed, [this](std::string_view k) { return seek(k); });
    if (!found) return std::nullopt;
    return cp437::toUtf8(*found);
  }
  int seeks = 0;

 private:
  std::vector<std::string> keys_;
};

struct FindCase {
  const char* typed;
  const char* found;  // nullptr: no key starts with it
};

TEST(TypeAhead, FindsTheFirstKeyInKeyOrderWhateverTheCaseAndAccentsOfEither) {
  Keys keys{"Cream Stock", "Lower Half", "Memorial Folder - One Card", "Memorial Folder - Two Cards Per Sheet",
            "Single Card - Upper Half", "Single Card - Lower Half", "Zoë Adler", "ZOE BRANDT", "zoe carter",
            "Éloise Marchand", "eloise", "Ñúñez", "ABEL", "abel", "Memorial"};
  const FindCase cases[] = {
      {"memorial folder - t", "Memorial Folder - Two Cards Per Sheet"},
      {"MEMORIAL FOLDER - O", "Memorial Folder - One Card"},
      {"single card - u", "Single Card - Upper Half"},
      {"single card - l", "Single Card - Lower Half"},
      // Capitals order before small letters, and plain letters before accented ones.
      {"zoe", "ZOE BRANDT"},
      {"zoë a", "Zoë Adler"},
      {"zoe a", "Zoë Adler"},
      {"zoe c", "zoe carter"},
      {"eloise m", "Éloise Marchand"},
      {"elo", "eloise"},
      {"nun", "Ñúñez"},
      {"a", "ABEL"},
      {"memorial ", "Memorial"},  // a key is as long as its blanks
      {"memorial f", "Memorial Folder - One Card"},
      {"zq", nullptr},
      {"memorial folder - x", nullptr},
  };
  for (const FindCase& c : cases) {
    const auto found = keys.find(c.typed);
    if (c.found == nullptr) {
      EXPECT_EQ(found, std::nullopt) << c.typed;
    } else {
      EXPECT_EQ(found.value_or("(none)"), c.found) << c.typed;
    }
  }
}

TEST(TypeAhead, CostsAFewSeeksPerLetterNotAReadOfTheFile) {
  // Many names whose spellings differ only in case: the lookup must not try every spelling.
  Keys keys{"delgado, luis", "Delgado, Rosa", "DELGADO, ZOE", "dekker", "Evans"};
  ASSERT_EQ(keys.find("delgado, r").value_or(""), "Delgado, Rosa");
  EXPECT_LE(keys.seeks, 3 * 10 + 2);
}

TEST(TypeAhead, FoldsTheLettersOfCodePage437AndNothingElse) {
  struct Fold {
    const char* utf8;
    char folded;
  };
  for (const Fold& f : {Fold{"Ç", 'c'}, Fold{"ü", 'u'}, Fold{"É", 'e'}, Fold{"ÿ", 'y'}, Fold{"Ñ", 'n'},
                        Fold{"Å", 'a'}, Fold{"Q", 'q'}, Fold{"7", '7'}, Fold{"-", '-'}}) {
    const std::string b = cp437::fromUtf8(f.utf8).value_or("?");
    EXPECT_EQ(typeAheadFold(static_cast<unsigned char>(b[0])), static_cast<unsigned char>(f.folded)) << f.utf8;
  }
  // The Greek letters and symbols are not letters with a base letter.
  const std::string beta = cp437::fromUtf8("ß").value_or("?");
  EXPECT_EQ(typeAheadFold(static_cast<unsigned char>(beta[0])), static_cast<unsigned char>(beta[0]));
}

}  // namespace
}  // namespace talvorin::testing
