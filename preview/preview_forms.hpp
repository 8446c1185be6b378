#pragma once
// The cards of each form type on the sheet, and the fit check: every placed line whose measured
// extent (from the same width tables the job used) runs past the edge of its card or of the
// printable area.

#include <cstddef>
#include <string>
#include <vector>

#include "preview/pcl_interpreter.hpp"
#include "preview/preview_render.hpp"

namespace talvorin::preview {

// The printer cannot put ink closer than this to a paper edge.
inline constexpr double kUnprintableMargin = 50;

// The outlines of the cards of a form type on one sheet, in paper dots of the sheet as viewed:
// `pageSheet` and `verseSheet` say whether the sheet carries text of the page job or of the
// verse job (form type D prints its name band and its verse on separate sheets).
std::vector<Overlay::Outline> formCards(char formType, bool pageSheet, bool verseSheet);

// The area of the sheet the printer can ink.
Box printableArea(const Sheet& sheet);

// The form type a job was written for, read from its sheets when the operator does not name
// the form: landscape is the multi-up layout; a page job whose sheets hold no verse is the
// name-only form; otherwise where the page job's texts stand (upper, lower or both halves).
// `pagePart` is the index of the page job among the interpreted parts; without `nameOnly` the
// name-only form is not considered.
char inferFormType(const DisplayList& list, std::size_t pagePart, bool nameOnly = true);

// The overlay of every sheet: its cards and the printable area.
std::vector<Overlay> formOverlays(const DisplayList& list, char formType, std::size_t pagePart,
                                  std::size_t versePart);

struct FitProblem {
  std::size_t sheet = 0;  // index into DisplayList::sheets
  std::size_t run = 0;    // index into that sheet's runs
  std::string card;       // the card the line stands on; empty: only the printable area
  std::string edge;       // "left", "right", "top", "bottom"
  double over = 0;        // dots past the edge
  Box ink;                // the line's extent on the paper
};

// Every ink-bearing run past the edge of the card its centre stands on, or past the printable
// area. A run exactly as wide as its card fits; one dot more does not.
std::vector<FitProblem> checkFit(const DisplayList& list, const std::vector<Overlay>& overlays);

// "right edge of upper card by 12 dots (0.04 in)".
std::string describe(const FitProblem& problem);

}  // namespace talvorin::preview
