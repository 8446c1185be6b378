#pragma once
// Realistic card texts for the benchmarks that read them: names in random order (never in key
// order), 4 to 12 body lines drawn from a pool of phrases such cards carry, words common to most
// cards ("loving", "memory") beside words only a few hold, and a few persons with many records
// each. Deterministic: card i is the same in every run and every benchmark.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/records.hpp"

namespace talvorin::bench {

class CardTexts {
 public:
  // The persons of many records: one record in kManyEvery belongs to one of them.
  static constexpr std::int64_t kManyEvery = 500;
  static constexpr int kManyPersons = 4;
  // One body line in this many is a line with a word few cards hold.
  static constexpr std::uint64_t kRareEvery = 4000;
  // A word that only those lines hold, and one that most cards hold.
  static constexpr std::string_view kRareWord = "lighthouse";
  static constexpr std::string_view kCommonWord = "loving";

  // The name of card i.
  static std::string name(std::int64_t i) {
    if (i % kManyEvery == kManyEvery - 1) return manyPersonName(static_cast<int>((i / kManyEvery) % kManyPersons));
    // A permutation of the record numbers: the names of a file of up to kCombinations cards all
    // differ (a larger file holds each about twice, as a folder and a card), far from key order.
    const std::uint64_t p = (static_cast<std::uint64_t>(i) * kStride + 12345) % kCombinations;
    const std::uint64_t first = p % kFirst.size();
    const std::uint64_t initial = (p / kFirst.size()) % 26;
    const std::uint64_t last = p / kFirst.size() / 26 % kLast.size();
    const std::uint64_t generation = p / kFirst.size() / 26 / kLast.size();
    std::string n(kFirst[first]);
    n += ' ';
    n += static_cast<char>('A' + initial);
    n += ". ";
    n += kLast[last];
    n += kGeneration[generation % kGeneration.size()];
    return n;
  }

  // The name of one of the persons with many records (0 .. kManyPersons - 1).
  static std::string manyPersonName(int k) {
    static constexpr std::array<std::string_view, kManyPersons> names{
        "Eleanor M. Whitcombe", "Joseph R. Castellano", "Dorothy L. Abernathy", "Walter J. Lindqvist"};
    return std::string(names[static_cast<std::size_t>(k)]);
  }

  // Card i into a record buffer of OBITDATA.
  static void fill(std::int64_t i, ObiRecord& r) {
    std::uint64_t h = mix(static_cast<std::uint64_t>(i) + 1);
    r = ObiRecord{};
    r.Line1Font = 3;
    r.Line1 = kOpening[h % kOpening.size()];
    r.NameFont = 4;
    r.Name = name(i);
    r.Line3Font = 2;
    r.Line3 = kLine3[(h >> 8) % kLine3.size()];
    r.Line4Font = 2;
    r.Line4Part1 = kDates[(h >> 12) % kDates.size()];
    r.Line4Part2 = kDates[(h >> 16) % kDates.size()];
    r.Line5Font = 2;
    r.Line5 = kChurches[(h >> 20) % kChurches.size()];
    r.Line6Font = 2;
    r.Line6Part1 = "Service at 10:00 a.m.";
    r.Line6Part2 = "Interment to follow";
    r.Line7Font = 1;
    r.Line7 = kChurches[(h >> 24) % kChurches.size()];
    const std::size_t lines = 4 + (h >> 28) % 9;
    for (std::size_t b = 1; b <= lines; ++b) {
      h = mix(h);
      r.BodyFont[b] = 2;
      r.Body[b] = h % kRareEvery == 0 ? kRare[(h >> 32) % kRare.size()] : kPhrases[(h >> 16) % kPhrases.size()];
    }
  }

 private:
  static constexpr std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
  }

  static constexpr std::array<std::string_view, 40> kFirst{
      "Margaret", "Robert", "Helen", "William", "Dorothy", "James", "Ruth", "John", "Mildred", "Charles",
      "Frances", "George", "Evelyn", "Edward", "Alice", "Thomas", "Virginia", "Frank", "Elizabeth", "Harold",
      "Anna", "Paul", "Marie", "Raymond", "Lillian", "Walter", "Irene", "Arthur", "Gladys", "Henry",
      "Josephine", "Albert", "Florence", "Clarence", "Rose", "Ernest", "Catherine", "Louis", "Agnes", "Stanley"};
  static constexpr std::array<std::string_view, 60> kLast{
      "Anderson", "Baker", "Brennan", "Carlson", "Castillo", "Donovan", "Eriksen", "Fitzgerald", "Gallagher",
      "Garcia", "Hansen", "Hoffmann", "Jablonski", "Jensen", "Kaminski", "Kelly", "Kowalczyk", "Larsen",
      "Lindgren", "MacDonald", "Martinez", "McCarthy", "Mueller", "Murphy", "Nakamura", "Novak", "O'Brien",
      "Olson", "Petersen", "Pulaski", "Quinlan", "Ramirez", "Reilly", "Richter", "Rossi", "Russo",
      "Schneider", "Schultz", "Sorensen", "Sullivan", "Svoboda", "Thompson", "Van der Berg", "Wagner",
      "Walsh", "Weber", "Wilson", "Wojcik", "Yamamoto", "Zielinski", "Abbott", "Becker", "Costa", "Dunn",
      "Ferreira", "Grant", "Horvath", "Ivanova", "Keller", "Lombardi"};
  static constexpr std::array<std::string_view, 8> kGeneration{"", " Jr.", " Sr.", " II", " III", " IV", " (Peggy)", " (Bud)"};
  // The names there are.
  static constexpr std::uint64_t kCombinations = 40ULL * 26 * 60 * 8;
  // A stride with no factor in common with the combinations, so that i -> name is one to one.
  static constexpr std::uint64_t kStride = 7919ULL * 104729ULL;

  static constexpr std::array<std::string_view, 6> kOpening{
      "In Loving Memory of", "In Memory of", "Celebrating the Life of", "In Remembrance of",
      "A Life Well Lived", "Forever in Our Hearts"};
  static constexpr std::array<std::string_view, 4> kLine3{
      "Beloved Wife, Mother and Grandmother", "Beloved Husband, Father and Grandfather",
      "Our Dear Friend", "Loving Sister and Aunt"};
  static constexpr std::array<std::string_view, 12> kDates{
      "January 4, 1931", "February 17, 1928", "March 22, 1940", "April 9, 1935", "May 30, 1926",
      "June 12, 1944", "July 1, 1938", "August 25, 1929", "September 8, 1947", "October 19, 1933",
      "November 2, 1925", "December 14, 1942"};
  static constexpr std::array<std::string_view, 6> kChurches{
      "St. Mary's Catholic Church", "First Lutheran Church", "Grace Methodist Church",
      "Holy Trinity Church", "Riverside Chapel", "Our Lady of Mercy"};
  static constexpr std::array<std::string_view, 24> kPhrases{
      "The Lord is my shepherd; I shall not want.",
      "He maketh me to lie down in green pastures:",
      "he leadeth me beside the still waters.",
      "Those we love don't go away, they walk beside us every day.",
      "Unseen, unheard, but always near, still loved, still missed,",
      "and very dear.",
      "Do not stand at my grave and weep; I am not there, I do not sleep.",
      "I am a thousand winds that blow, I am the diamond glints on snow.",
      "Her loving heart and gentle ways will stay with us always.",
      "His loving memory will be our comfort in the years to come.",
      "Safe in the arms of Jesus.",
      "Gone from our sight, but never from our hearts.",
      "Peace I leave with you; my peace I give unto you.",
      "Blessed are they that mourn: for they shall be comforted.",
      "In loving memory of a devoted mother and friend.",
      "A loving father, a faithful husband, a friend to all.",
      "The memory of the just is blessed.",
      "May the road rise up to meet you.",
      "Until we meet again, may God hold you in the palm of His hand.",
      "What we have once enjoyed we can never lose.",
      "Grant unto him eternal rest, O Lord.",
      "Let perpetual light shine upon her.",
      "Loving memories never die, as years roll on and days pass by.",
      "Forever loved, forever missed, forever in our hearts."};
  static constexpr std::array<std::string_view, 4> kRare{
      "He kept the lighthouse on the point for forty winters.",
      "The lighthouse keeper's daughter, home at last from the sea.",
      "She taught three generations to play the hammered dulcimer.",
      "A beekeeper, a fiddler and a teller of tall tales."};
};

}  // namespace talvorin::bench
