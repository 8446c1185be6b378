#include "jobs/verse_jobs.hpp"

#include <array>
#include <string_view>

#include "jobs/form_types.hpp"
#include "jobs/job_run.hpp"
#include "layout/layout.hpp"
#include "shell/globals.hpp"

namespace talvorin {

namespace {

constexpr std::string_view kEndPage = "\x0c\x1b&f5X";
constexpr std::string_view kEndPageReset = "\x0c\x1b&f5X\x1b(3@";
constexpr std::string_view kMacroOff = "\x1b&f5X";
// A rectangle 3.25 by 4.5 inches at the top left of the sheet, in four rules.
constexpr std::string_view kBorder =
    "\x1b*p75x0Y\x1b*c975a1b0P"
    "\x1b*p75x0Y\x1b*c1a1350b0P"
    "\x1b*p1050x0Y\x1b*c1a1350b0P"
    "\x1b*p75x1351Y\x1b*c976a1b0P";

constexpr std::size_t kTextWidth = 100;
constexpr std::size_t kWideWidth = 110;
constexpr std::size_t kBorderWidth = 150;
constexpr std::size_t kEndPageWidth = 6;
constexpr std::size_t kEndPageResetWidth = 10;

constexpr int kVerseLines = 17;

constexpr Decimal2 dec(std::int32_t hundredths) { return Decimal2::fromHundredths(hundredths); }

// Vertical position of verse line k of the upper copy in hundredths of a line: the heading at
// 4.8, then 1.2 lines apart from 7.2; the lower copy stands 31 lines further down.
constexpr std::int32_t verseDown(int k, bool lower) {
  return (k == 1 ? 480 : 480 + 120 * k) + (lower ? 3100 : 0);
}

std::string placeVerseLine(const McdRecord& mcd, int k, bool lower, Placer place) {
  return place(dec(200), dec(verseDown(k, lower)), verseFontNumber(GLO.VerseFont.view()),
               mcd.Line[static_cast<std::size_t>(k)].view(), 'L');
}

// Verse lines from..17 of one copy, one slot per template line; the last slot is followed
// by the end-of-page slot and the block end.
void copyLines(BlockBuilder& b, const McdRecord& mcd, int from, bool lower, Placer place,
               std::size_t width, std::string_view endPage, std::size_t endWidth) {
  for (int k = from; k <= kVerseLines; ++k) {
    b.slot(placeVerseLine(mcd, k, lower, place), width);
    if (k < kVerseLines) b.nextLine();
  }
  b.slot(endPage, endWidth).endBlock();
}

void twoCopies(BlockBuilder& b, const McdRecord& mcd, Placer place) {
  b.slot(kPortraitSetup, kTextWidth).nextLine();
  for (int k = 1; k <= kVerseLines; ++k) b.slot(placeVerseLine(mcd, k, false, place), kTextWidth).nextLine();
  copyLines(b, mcd, 1, true, place, kTextWidth, kEndPage, kEndPageWidth);
}

void upperCopy(BlockBuilder& b, const McdRecord& mcd, Placer place) {
  b.slot(copiesCommand(GLO.Quantity.view()), placeVerseLine(mcd, 1, false, place), kWideWidth).nextLine();
  copyLines(b, mcd, 2, false, place, kWideWidth, kEndPageReset, kEndPageResetWidth);
}

void lowerCopy(BlockBuilder& b, const McdRecord& mcd, Placer place) {
  b.slot(kPortraitSetup, kTextWidth).nextLine();
  b.slot(SYS.VerseBorder.at(1) == 'Y' ? kBorder : "", kBorderWidth).nextLine();
  copyLines(b, mcd, 1, true, place, kTextWidth, kEndPage, kEndPageWidth);
}

// Eight small verses on a landscape sheet: per row the four headings, then each verse line
// at the four columns in turn.
void multiUp(BlockBuilder& b, const McdRecord& mcd, Placer place) {
  constexpr std::array<std::int32_t, 4> kHeadingAcross{900, 3400, 5900, 8400};
  constexpr std::array<std::int32_t, 4> kLineAcross{0, 2500, 5000, 7500};
  constexpr std::array<std::int32_t, 2> kRowDown{900, 3400};

  b.slot(kLandscapeSetup, kWideWidth).nextLine();
  bool first = true;
  for (const std::int32_t rowDown : kRowDown) {
    for (const std::int32_t across : kHeadingAcross) {
      const std::string heading = place(dec(across), dec(rowDown), 2, mcd.Line[1].view(), 'C');
      // The first heading shares its slot with the switch-on of the page macro.
      if (first) b.slot(kAutoMacro, heading, kWideWidth);
      else b.slot(heading, kWideWidth);
      b.nextLine();
      first = false;
    }
    for (int k = 2; k <= kVerseLines; ++k) {
      for (const std::int32_t across : kLineAcross)
        b.slot(place(dec(across), dec(rowDown + 50 * k), 1, mcd.Line[static_cast<std::size_t>(k)].view(), 'L'),
               kWideWidth)
            .nextLine();
    }
  }
  b.slot(kFormFeed, 10).nextLine();
  b.slot(kMacroOff, 20).endSingle();
}

void runVerse(VerseForm form) {
  JobFileSink sink;
  runVerseJob(form, sink);
}

}  // namespace

void buildVerseBlock(VerseForm form, const McdRecord& mcd, Placer place, std::string& block) {
  BlockBuilder b(block);
  switch (form) {
    case VerseForm::TwoCopies: twoCopies(b, mcd, place); break;
    case VerseForm::UpperCopy: upperCopy(b, mcd, place); break;
    case VerseForm::LowerCopy: lowerCopy(b, mcd, place); break;
    case VerseForm::MultiUp: multiUp(b, mcd, place); break;
  }
}

VerseForm verseFormFor(char formType) { return formKindOf(formType).verse; }

bool runVerseJob(VerseForm form, JobSink& sink) {
  const bool multi = form == VerseForm::MultiUp;
  // The multi-up sheet is placed one tenth of an inch left of the operator's alignment, for
  // this run only, however it ends.
  const Decimal2 savedShift = GLO.RightShift;
  if (multi) GLO.RightShift = GLO.RightShift - Decimal2::fromInt(1);
  JobRun run = verseJobRun(multi, [form](std::string& block) {
    buildVerseBlock(form, MCD, &LAYOUT, block);
  });
  const bool whole = runJob(run, sink);
  GLO.RightShift = savedShift;
  return whole;
}

void PRINT_VERSE() { runVerse(VerseForm::TwoCopies); }
void PRINT_VERS_A() { runVerse(VerseForm::UpperCopy); }
void PRINT_VERS_F() { runVerse(VerseForm::LowerCopy); }
void VERSE_B() { runVerse(VerseForm::MultiUp); }

}  // namespace talvorin
