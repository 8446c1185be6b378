// What a form's type letter prints: the page and verse generators it runs, in one table that
// the generators, the hand-off, the preview, the fit check and the records program share.
#pragma once

#include <span>
#include <string_view>

#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"

namespace talvorin {

struct FormKind {
  char letter;  // the type letter; any letter not in the table prints eight-up cards
  PageForm page;
  VerseForm verse;
  std::string_view prints;  // what a sheet of this form holds, for people
};

// The letters with a generator of their own, in letter order.
std::span<const FormKind> formKinds();
// The kind a type letter prints: its own entry, or the eight-up kind of "C" for any other letter.
const FormKind& formKindOf(char letter);
// True when the letter has no entry of its own and falls to the eight-up generators.
bool fallsToEightUp(char letter);

}  // namespace talvorin
