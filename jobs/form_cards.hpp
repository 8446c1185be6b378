#pragma once
// The cards of each form type on the sheet, the fit check (every placed line whose extent on
// paper runs past the edge of its card or of the printable area) and the other problems on
// paper of an interpreted run: more sheets than its form intends, text clipped at the page's
// edge, characters the symbol set cannot print. Pure functions of the interpreter's result, so
// the set-up screen, the data tool and the preview share them.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "pcl/pcl_interpreter.hpp"

namespace talvorin::preview {

// A rectangle in dots of the paper as the sheet is viewed (0, 0 at the top left paper corner).
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  bool contains(double px, double py) const {
    return px >= x && px < right() && py >= y && py < bottom();
  }
};

// What is drawn over one sheet besides the job's own marks.
struct Overlay {
  struct Outline {
    std::string name;
    Box box;
  };
  std::vector<Outline> cards;
  std::vector<Box> problems;  // framed in red
  Box printable;              // drawn dashed when not empty
  std::vector<std::string> notes;  // extra lines for the top margin
};


// The printer cannot put ink closer than this to a paper edge.
inline constexpr double kUnprintableMargin = 50;

// The outlines of the cards of a form type on one sheet, in paper dots of the sheet as viewed:
// `pageSheet` and `verseSheet` say whether the sheet carries text of the page job or of the
// verse job (form type D prints its name band and its verse on separate sheets). The cards of
// the portrait forms are the stock's panels, where the layout centres the lines with no
// alignment; the multi-up stock's small cards are laid against the layout by the form's right
// shift, so they stand `multiUpShift` dots right of the unshifted columns.
std::vector<Overlay::Outline> formCards(char formType, bool pageSheet, bool verseSheet, double multiUpShift = 0);

// The cards of the stock that carry the page job's texts, where they stand on the paper whole:
// the same centres as formCards, but not narrowed to what the printer can ink. A picture box is
// measured from its card's own top left corner, so it stands at the same place on every card
// of a sheet, also on a card whose edge lies outside the printable area.
std::vector<Box> stockCards(char formType, double multiUpShift = 0);

// The right shift in dots that the placed texts of a multi-up job show: where most of the page
// job's centred texts (and the verse job's left-aligned lines) stand against the layout's
// columns. 0 for a job without such texts.
double multiUpShift(const DisplayList& list, std::size_t pagePart, std::size_t versePart);

// The area of the sheet the printer can ink.
Box printableArea(const Sheet& sheet);

// The form type a job was written for, read from its sheets when the operator does not name
// the form: landscape is the multi-up layout; a page job whose sheets hold no verse is the
// name-only form; otherwise where the page job's texts stand (upper, lower or both halves).
// `pagePart` is the index of the page job among the interpreted parts; without `nameOnly` the
// name-only form is not considered.
char inferFormType(const DisplayList& list, std::size_t pagePart, bool nameOnly = true);

// What the form type, the multi-up shift and the overlays of a run need of its sheets, gathered
// one sheet at a time as they are printed, so the sheets themselves need not be kept.
class SheetSurvey {
 public:
  SheetSurvey(std::size_t pagePart, std::size_t versePart) : pagePart_(pagePart), versePart_(versePart) {}
  void add(const Sheet& sheet);
  std::size_t sheets() const { return sheets_; }
  // inferFormType and multiUpShift of the sheets added.
  char formType(bool nameOnly = true) const;
  double multiUpShift() const;

 private:
  std::size_t pagePart_, versePart_;
  std::size_t sheets_ = 0;
  bool firstLandscape_ = false;
  bool upper_ = false, lower_ = false, pageAlone_ = false, anyPage_ = false;
  std::map<long, std::size_t> votes_;
};

// The overlay of one sheet: its cards and the printable area (as formOverlays).
Overlay formOverlay(const Sheet& sheet, char formType, std::size_t pagePart, std::size_t versePart, double multiUpShift);

// The overlay of every sheet: its cards and the printable area. The multi-up cards stand at
// `multiUpShift` dots, or where the job's texts show it (multiUpShift above).
std::vector<Overlay> formOverlays(const DisplayList& list, char formType, std::size_t pagePart,
                                  std::size_t versePart, std::optional<double> multiUpShift = std::nullopt);

// Where a run of ink stands on its sheet and how far it reaches past each side of what bounds
// it: the card its centre stands on, the printable area and the logical page (where the printer
// clips), whichever is nearest on that side.
struct InkPlace {
  struct Side {
    double edge = 0;  // paper position of the bounding edge
    double over = 0;  // dots past it (negative: room left)
    std::string of;   // "upper card", "the printable area", "the page"
  };
  Box ink;
  const Overlay::Outline* card = nullptr;  // into the overlay; none: only the area and the page
  Side left, right, top, bottom;
};
InkPlace placeInk(const Sheet& sheet, const GlyphRun& run, const Overlay* overlay);

struct FitProblem {
  std::size_t sheet = 0;  // index into DisplayList::sheets
  std::size_t run = 0;    // index into that sheet's runs
  std::string card;       // the card whose edge it crosses; empty: the printable area or the page
  std::string edgeOf;     // whose edge: the card's name, "the printable area" or "the page"
  std::string edge;       // "left", "right", "top", "bottom"
  double over = 0;        // dots past the edge
  Box ink;                // the line's extent on the paper
};

// Every ink-bearing run past the edge of the card its centre stands on, the printable area or the
// logical page (placeInk). A run exactly as wide as its card fits; one dot more does not.
std::vector<FitProblem> checkFit(const DisplayList& list, const std::vector<Overlay>& overlays);
// The same for the one sheet `index`.
std::vector<FitProblem> checkFit(const Sheet& sheet, std::size_t index, const Overlay* overlay);

// "right edge of upper card by 12 dots (0.04 in)".
std::string describe(const FitProblem& problem);

// The job files in the order the batch command sends them.
inline constexpr const char* kJobFiles[] = {"COPIES.TXT", "PCLPRINT.TXT", "PCLVERSE.TXT"};

// The parts of the stream the kit sends for a run, in order: the printer set-up, the three job
// files, the printer reset.
inline constexpr std::size_t kSetupPart = 0;
inline constexpr std::size_t kCopiesPart = 1;
inline constexpr std::size_t kPagePart = 2;
inline constexpr std::size_t kVersePart = 3;
inline constexpr std::size_t kResetPart = 4;
// The parts of the run stream over the three job files' bytes (which must outlive the parts);
// `setup` receives the set-up's bytes.
std::vector<JobPart> runParts(std::string_view copies, std::string_view page, std::string_view verse,
                              std::string& setup);

// Where the next set-up slot of a block (an orientation, then the raster resolution 300) starts at
// or after `from`, npos when none does. A picture's raster ends with the same resolution command,
// after its end-of-raster command, so the resolution alone does not mark a block.
std::size_t nextSetupSlot(std::string_view job, std::size_t from = 0);
// The set-up slots of a job: one per block.
std::size_t setupSlots(std::string_view job);

// The sheets a run of the form type is meant to print per copy: one, or for the name-only form
// one per page block plus one for the verse. `pageJob` is the page job (or the whole stream).
std::size_t intendedSheets(char formType, std::string_view pageJob, bool wholeStream = false);
// The same from the count of set-up slots of the page job (setupSlots of its pieces, summed).
std::size_t intendedSheetsOfSlots(char formType, std::size_t slots);

// "PCLPRINT.TXT byte 1234 (line 12)": where a byte of a part is.
std::string whereInStream(const std::vector<JobPart>& parts, std::size_t part, std::size_t offset);
// The same for a byte of the part named `partName` whose line (1..) is known.
std::string whereInPart(std::string_view partName, std::size_t offset, std::size_t line);

// The lines of the problems on paper of an interpreted stream: more sheets than intended (with
// the byte and line of every eject), text and rules clipped at the logical page, bytes the
// font's symbol set cannot print. `name(part, offset)` names the record line of a byte.
std::vector<std::string> paperProblems(const DisplayList& list, const std::vector<JobPart>& parts,
                                       std::size_t intended,
                                       const std::function<std::string(std::size_t, std::size_t)>& name);
// The same where `where(part, offset)` says where a byte is ("PCLPRINT.TXT byte 1234 (line
// 12)"), for a stream whose bytes are no longer held.
std::vector<std::string> paperProblems(const DisplayList& list, std::size_t intended,
                                       const std::function<std::string(std::size_t, std::size_t)>& name,
                                       const std::function<std::string(std::size_t, std::size_t)>& where);
// How many of each kind of problem paperProblems names one by one (sheet ends, clips, bytes that
// do not print); the rest it counts.
inline constexpr std::size_t kProblemsNamed = 20;

}  // namespace talvorin::preview
