#pragma once
// The printer's resident typefaces the programs know, by PCL typeface number, with the font
// file on this machine whose advance widths match each one. One table serves the font picker,
// the fill of width tables, the fit checks and the preview, so they agree on which faces are
// measured exactly and which only estimated.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talvorin {

// Regular, bold, italic and bold italic.
enum class FaceStyle { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

struct ResidentFace {
  std::string_view name;  // as the printer's font list names it
  int typeface = 0;       // the PCL typeface number of the select command
  bool fixedPitch = false;
  // True when no file here has this face's widths: the files below are the closest face, and
  // a width table filled from them is an estimate.
  bool estimate = false;
  // The file for each style (FaceStyle order), absolute paths.
  std::string_view files[4];
};

// Every face the picker offers, in the order it lists them.
std::span<const ResidentFace> residentFaces();

// The face of a typeface number; the vendor bits are compared too, so 4101 (CG Times) is not
// 16901 (Times New Roman). Null for a number the table does not hold.
const ResidentFace* faceOfTypeface(int typeface);

// The typeface number a select command asks for (the value before the last "T" of an
// "ESC ( s ... T" group), or nullopt when the command names none.
std::optional<int> selectTypeface(std::string_view select);

// Whether a font's widths can only be estimated: its select command names a face the table
// marks so.
bool widthsAreEstimate(std::string_view select);

struct FaceRequest {
  const ResidentFace* face = nullptr;
  FaceStyle style = FaceStyle::Regular;
  int pointHundredths = 1200;  // 6.00 .. 999.75 points in steps of 0.25
  std::string symbolSet = "10U";
};

struct BuiltSelect {
  std::string command;  // ESC "(" symbol set, ESC "(s" spacing, size, style, weight, typeface "T"
  std::string error;    // empty when the command was built and fits a font record's 25 bytes
};

// The select command for a resident face at a size and symbol set. A proportional face is
// sized by its height in points, a fixed one by its pitch (120 / points characters per inch).
BuiltSelect buildSelect(const FaceRequest& request);

}  // namespace talvorin
