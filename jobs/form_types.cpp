// The table of form type letters.

#include "jobs/form_types.hpp"

#include <array>

namespace talvorin {

namespace {

// The texts say what the generators of each letter put on the sheets; the records program shows
// them after a form's name on an 80-column screen, so each stays under 60 characters.
constexpr std::array<FormKind, 5> kKinds{{
    {'A', PageForm::TwoCards, VerseForm::TwoCopies, "The card twice (upper and lower card), the verse twice"},
    {'B', PageForm::UpperCard, VerseForm::UpperCopy, "The upper card only and its verse (the upper copy)"},
    {'C', PageForm::MultiUp, VerseForm::MultiUp, "Eight small cards, four across and two down; eight verses"},
    {'D', PageForm::NameOnly, VerseForm::TwoCopies, "Only the name, one sheet per record, then the verse sheet"},
    {'F', PageForm::LowerCard, VerseForm::LowerCopy, "The lower card only and its verse (the lower copy)"},
}};

}  // namespace

std::span<const FormKind> formKinds() { return kKinds; }

const FormKind& formKindOf(char letter) {
  for (const FormKind& k : kKinds) {
    if (k.letter == letter) return k;
  }
  return kKinds[2];
}

bool fallsToEightUp(char letter) {
  for (const FormKind& k : kKinds) {
    if (k.letter == letter) return false;
  }
  return true;
}

}  // namespace talvorin
