// The table of form type letters.

#include "jobs/form_types.hpp"

#include <array>

namespace talvorin {

namespace {

constexpr std::array<FormKind, 5> kKinds{{
    {'A', PageForm::TwoCards, VerseForm::TwoCopies,
     "Folder: two cards on the right half, the verse twice on the left half"},
    {'B', PageForm::UpperCard, VerseForm::UpperCopy, "Folder: the upper card and the verse above it"},
    {'C', PageForm::MultiUp, VerseForm::MultiUp, "Eight prayer cards per sheet, verses on the back"},
    {'D', PageForm::NameOnly, VerseForm::TwoCopies, "The name alone on a sheet per record, then the verse sheet"},
    {'F', PageForm::LowerCard, VerseForm::LowerCopy, "Folder: the lower card and the verse, with a border"},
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
