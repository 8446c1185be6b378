#include "jobs/page_jobs.hpp"

#include <array>
#include <string_view>

#include "jobs/form_types.hpp"
#include "jobs/job_run.hpp"
#include "jobs/picture_boxes.hpp"
#include "layout/layout.hpp"
#include "shell/globals.hpp"

namespace talvorin {

namespace {

// Moves to a dot position, then fills a black bar 1110 dots wide and 1 high. The command is 25
// bytes, well inside its 40-byte slot; a longer one would be cut there.
constexpr std::string_view kUpperRule = "\x1b*p1283x1377Y\x1b*c1110a1b0P";
constexpr std::string_view kLowerRule = "\x1b*p1283x2995Y\x1b*c1110a1b0P";

// Three bytes of ESC "&l", two digits and the closing X make exactly six.
constexpr std::size_t kCopiesWidth = 6;
// The portrait set-up is exactly 12 bytes, so a longer command needs a wider slot or loses its
// end.
constexpr std::size_t kSetupWidth = 12;
constexpr std::size_t kTextWidth = 100;
constexpr std::size_t kNarrowTextWidth = 95;
constexpr std::size_t kWideTextWidth = 110;
constexpr std::size_t kRuleWidth = 40;
constexpr std::size_t kAutoMacroWidth = 5;
constexpr std::size_t kMultiUpWidth = 100;

constexpr Decimal2 dec(std::int32_t hundredths) { return Decimal2::fromHundredths(hundredths); }

// The 28 lines of one card, in slot order: Line 1, Name, Line 3 to Line 7, Body 1 to 21.
constexpr int kCardLines = 28;
// Index of Body 1 in the arrays of 28. Body k sits at kBody1 + k - 1, so Body 21 is the last, at
// 27.
constexpr int kBody1 = 7;

// Vertical positions of the upper card in hundredths of a line; the lower card is 31 lines
// further down.
constexpr std::array<std::int32_t, kCardLines> kUpperDown = [] {
  // The seven heading lines are spaced by hand; the body follows one line apart, from 9.00 for
  // Body 1 to 29.00 for Body 21.
  std::array<std::int32_t, kCardLines> d{100, 250, 350, 450, 530, 610, 690};
  for (int k = 1; k <= 21; ++k) d[static_cast<std::size_t>(kBody1 + k - 1)] = (8 + k) * 100;
  return d;
}();
constexpr std::int32_t kLowerOffset = 3100;

// Line 4 and line 6 join their two parts with one blank; the multi-up cards leave out a
// second part that is just a comma.
std::string joinParts(std::string_view part1, std::string_view part2, bool dropLoneComma) {
  std::string s(trimRight(part1));
  // Part 1 "ANN  " with part 2 ",  " gives "ANN" here, but "ANN ,  " when the flag is off. Part 2
  // keeps its trailing blanks.
  if (dropLoneComma && trimRight(part2) == ",") return s;
  s += ' ';
  s += part2;
  return s;
}

struct CardLine {
  std::string text;
  std::uint8_t font;
};

std::array<CardLine, kCardLines> cardLines(const ObiRecord& obi) {
  std::array<CardLine, kCardLines> lines;
  lines[0] = {std::string(obi.Line1.view()), obi.Line1Font};
  lines[1] = {std::string(obi.Name.view()), obi.NameFont};
  lines[2] = {std::string(obi.Line3.view()), obi.Line3Font};
  lines[3] = {joinParts(obi.Line4Part1.view(), obi.Line4Part2.view(), false), obi.Line4Font};
  lines[4] = {std::string(obi.Line5.view()), obi.Line5Font};
  lines[5] = {joinParts(obi.Line6Part1.view(), obi.Line6Part2.view(), false), obi.Line6Font};
  lines[6] = {std::string(obi.Line7.view()), obi.Line7Font};
  for (std::size_t k = 1; k <= 21; ++k)
    lines[kBody1 + k - 1] = {std::string(obi.Body[k].view()), obi.BodyFont[k]};
  return lines;
}

// One card's 28 placed texts, centred on horizontal position 60.
struct PlacedCard {
  std::array<std::string, kCardLines> text;
};

PlacedCard placeCard(const std::array<CardLine, kCardLines>& lines, bool lower, Placer place) {
  PlacedCard card;
  const std::int32_t offset = lower ? kLowerOffset : 0;
  // Text i must stay with position i: Body 21 goes to 29.00 on the upper card and 60.00 on the
  // lower.
  for (std::size_t i = 0; i < kCardLines; ++i)
    card.text[i] = place(dec(6000), dec(kUpperDown[i] + offset), lines[i].font, lines[i].text, 'C');
  return card;
}

// Line 3 to Body 19 of a card, two texts per template line (12 lines), each ended by LF CR.
void cardMiddle(BlockBuilder& b, const PlacedCard& card) {
  // i runs from 2 to 24, so the last pair is 24 and 25. Texts 26 and 27 are left to the caller,
  // because the line holding them also carries the rule.
  for (std::size_t i = 2; i + 1 < kCardLines - 2; i += 2)
    b.slot(card.text[i], kTextWidth).slot(card.text[i + 1], kTextWidth).nextLine();
}

// The last template line of a sheet: Body 20, the rule, Body 21, the page macro control.
void cardFoot(BlockBuilder& b, const PlacedCard& card, std::string_view rule) {
  // With no rule the slot is still filled with 40 blanks, so the line stays 95 + 40 + 95 + 5 = 235
  // bytes.
  b.slot(card.text[26], kNarrowTextWidth)
      .slot(rule, kRuleWidth)
      .slot(card.text[27], kNarrowTextWidth)
      .slot(kAutoMacro, kAutoMacroWidth)
      .endBlock();
}

void twoCards(BlockBuilder& b, const ObiRecord& obi, Placer place, std::string_view copies,
              bool rules, std::string_view pictures) {
  const auto lines = cardLines(obi);
  const PlacedCard upper = placeCard(lines, false, place);
  const PlacedCard lower = placeCard(lines, true, place);
  b.slot(copies, kCopiesWidth).nextLine();
  b.slot(kPortraitSetup, kSetupWidth)
      .raw(pictures)
      .slot(upper.text[0], kTextWidth)
      .slot(upper.text[1], kTextWidth)
      .nextLine();
  cardMiddle(b, upper);
  b.slot(upper.text[26], kTextWidth)
      .slot(rules ? kUpperRule : "", kRuleWidth)
      .slot(upper.text[27], kTextWidth)
      .nextLine();
  b.slot(lower.text[0], kTextWidth).slot(lower.text[1], kTextWidth).nextLine();
  cardMiddle(b, lower);
  cardFoot(b, lower, rules ? kLowerRule : "");
}

void upperCard(BlockBuilder& b, const ObiRecord& obi, Placer place, bool rules,
               std::string_view pictures) {
  const PlacedCard upper = placeCard(cardLines(obi), false, place);
  b.slot(kPortraitSetup, kSetupWidth)
      .raw(pictures)
      .slot(upper.text[0], kWideTextWidth)
      .slot(upper.text[1], kTextWidth)
      .nextLine();
  cardMiddle(b, upper);
  cardFoot(b, upper, rules ? kUpperRule : "");
}

void lowerCard(BlockBuilder& b, const ObiRecord& obi, Placer place, std::string_view copies,
               bool rules, std::string_view pictures) {
  const PlacedCard lower = placeCard(cardLines(obi), true, place);
  b.slot(copies, kCopiesWidth).nextLine();
  b.slot(kPortraitSetup, kSetupWidth)
      .raw(pictures)
      .slot(lower.text[0], kTextWidth)
      .slot(lower.text[1], kTextWidth)
      .nextLine();
  cardMiddle(b, lower);
  cardFoot(b, lower, rules ? kLowerRule : "");
}

void nameOnly(BlockBuilder& b, const ObiRecord& obi, Placer place, std::string_view copies,
              std::string_view pictures) {
  const std::string name = place(dec(5150), dec(2300), obi.NameFont, obi.Name.view(), 'C');
  b.slot(copies, kCopiesWidth).nextLine();
  b.slot(kPortraitSetup, kSetupWidth).raw(pictures).slot(name, kTextWidth).slot(kFormFeed, 1).endBlock();
}

// Eight small cards, four across and two down: for each row, each card line, each column.
void multiUp(BlockBuilder& b, const ObiRecord& obi, Placer place, std::string_view copies,
             std::string_view pictures) {
  struct Line {
    std::string text;
    std::uint8_t font;
    std::int32_t down;  // upper row, hundredths of a line
  };
  const std::array<Line, 8> lines{{
      {std::string(obi.Line1.view()), obi.Line1Font, 0},
      {std::string(obi.Name.view()), obi.NameFont, 180},
      {std::string(obi.Line3.view()), 1, 300},
      {joinParts(obi.Line4Part1.view(), obi.Line4Part2.view(), true), 2, 400},
      {std::string(obi.Line5.view()), 2, 500},
      {joinParts(obi.Line6Part1.view(), obi.Line6Part2.view(), true), 2, 600},
      {std::string(obi.Line7.view()), 2, 700},
      {std::string(obi.Body[21].view()), 1, 1900},
  }};
  constexpr std::array<std::int32_t, 4> kAcross{900, 3400, 5900, 8400};
  constexpr std::array<std::int32_t, 2> kRowOffset{0, 2500};

  b.slot(copies, kMultiUpWidth).nextLine();
  b.slot(kLandscapeSetup, kMultiUpWidth).raw(pictures);
  int placed = 0;
  for (const std::int32_t row : kRowOffset) {
    for (const Line& line : lines) {
      for (const std::int32_t across : kAcross) {
        b.slot(place(dec(across), dec(line.down + row), line.font, line.text, 'C'), kMultiUpWidth);
        ++placed;
        // Text 1 shares line 2 with the set-up; then two texts per line up to text 63.
        if (placed % 2 == 1 || placed == 64) b.nextLine();
      }
    }
  }
  b.slot(kAutoMacro, kMultiUpWidth).endBlock();
}

void runPage(PageForm form) {
  JobFileSink sink;
  runPageJob(form, sink);
}

}  // namespace

void buildPageBlock(PageForm form, const ObiRecord& obi, Placer place, std::string& block,
                    std::string_view pictures) {
  BlockBuilder b(block);
  const std::string copies = copiesCommand(GLO.Quantity.view());
  const bool rules = SYS.PageRule.at(1) == 'Y';
  switch (form) {
    case PageForm::TwoCards: twoCards(b, obi, place, copies, rules, pictures); break;
    case PageForm::UpperCard: upperCard(b, obi, place, rules, pictures); break;
    case PageForm::LowerCard: lowerCard(b, obi, place, copies, rules, pictures); break;
    case PageForm::NameOnly: nameOnly(b, obi, place, copies, pictures); break;
    case PageForm::MultiUp: multiUp(b, obi, place, copies, pictures); break;
  }
}

PageForm pageFormFor(char formType) { return formKindOf(formType).page; }

bool runPageJob(PageForm form, JobSink& sink) {
  const bool multi = form == PageForm::MultiUp;
  // Every block is of the same person and form: the pictures are screened once for the run.
  const std::string pictures = runPictures(GLO.FormType.at(1));
  JobRun run = pageJobRun(multi, [form, &pictures](std::string& block) {
    buildPageBlock(form, OBI, &LAYOUT, block, pictures);
  });
  return runJob(run, sink);
}

// These entry points return nothing, so the false result of an abandoned run is dropped;
// GLO.RunAbandoned is what tells the caller.
void PRINT_FILE() { runPage(PageForm::TwoCards); }
void PRINT_FILE_A() { runPage(PageForm::UpperCard); }
void PRINT_FILE_F() { runPage(PageForm::LowerCard); }
void PRINT_FILE_E() { runPage(PageForm::NameOnly); }
void FILE_B() { runPage(PageForm::MultiUp); }

}  // namespace talvorin
