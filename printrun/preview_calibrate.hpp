#pragma once
// The calibration sheet of a form: printed on plain paper and held against the card stock, it
// shows the form's card outlines, a crosshair at every point where the generators anchor a
// text, and rulers in tenths and sixths of an inch from the paper's edges, all at the form's
// stored alignment, so the operator can read off the alignment to type in.

#include <filesystem>
#include <string>
#include <vector>

#include "base/decimal2.hpp"

namespace talvorin::preview {

// A point where a generator places a text: the centre of a centred text, the left end of a
// left-aligned one, on its baseline; logical page dots as the job writes them.
struct Anchor {
  int x = 0;
  int y = 0;
  bool verse = false;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// Every distinct anchor of the page and verse blocks of a form type at the given alignment.
std::vector<Anchor> textAnchors(char formType, Decimal2 rightShift, Decimal2 downShift);

// The calibration job: card outlines and crosshairs shifted by the alignment, rulers, and a
// title, which is cut into two lines at " (type ".
std::string calibrationJob(char formType, Decimal2 rightShift, Decimal2 downShift,
                           std::string_view title);

struct CalibrationResult {
  std::string message;
  std::vector<std::string> files;
};

// Writes VELDRANE/PREVIEW/CALIBRAT.PCL and its preview (CALIBRAT.PDF, CALIBRAT-150.PNG) for the
// form named `form`; with `send`, sends it through the batch command in place of the job files,
// which are put back afterwards. Throws ToolError when it cannot be written or sent.
CalibrationResult calibrate(const std::filesystem::path& dir, const std::string& form, bool send);

}  // namespace talvorin::preview
