#include "printer/pcl_faces.hpp"

#include <array>
#include <cctype>

namespace talvorin {
namespace {

#define LIB "/usr/share/fonts/truetype/liberation/"
#define URW "/usr/share/fonts/type1/urw-base35/"

// Liberation Serif, Sans and Mono carry the advance widths of Times New Roman, Arial and Courier
// New (every Courier character is 0.6 em, as the printer's Courier); the URW Nimbus faces those of
// Times and Helvetica. The estimated faces take the nearest of them in design.
constexpr std::array<ResidentFace, 10> kFaces{{
    {"Times New Roman", 16901, false, false,
     {LIB "LiberationSerif-Regular.ttf", LIB "LiberationSerif-Bold.ttf", LIB "LiberationSerif-Italic.ttf",
      LIB "LiberationSerif-BoldItalic.ttf"}},
    {"Arial", 16602, false, false,
     {LIB "LiberationSans-Regular.ttf", LIB "LiberationSans-Bold.ttf", LIB "LiberationSans-Italic.ttf",
      LIB "LiberationSans-BoldItalic.ttf"}},
    {"Courier", 4099, true, false,
     {LIB "LiberationMono-Regular.ttf", LIB "LiberationMono-Bold.ttf", LIB "LiberationMono-Italic.ttf",
      LIB "LiberationMono-BoldItalic.ttf"}},
    {"Times", 25093, false, false,
     {URW "NimbusRoman-Regular.afm", URW "NimbusRoman-Bold.afm", URW "NimbusRoman-Italic.afm",
      URW "NimbusRoman-BoldItalic.afm"}},
    {"Helvetica", 24580, false, false,
     {URW "NimbusSans-Regular.afm", URW "NimbusSans-Bold.afm", URW "NimbusSans-Italic.afm",
      URW "NimbusSans-BoldItalic.afm"}},
    {"CG Times", 4101, false, true,
     {URW "NimbusRoman-Regular.afm", URW "NimbusRoman-Bold.afm", URW "NimbusRoman-Italic.afm",
      URW "NimbusRoman-BoldItalic.afm"}},
    {"Univers", 4148, false, true,
     {URW "NimbusSans-Regular.afm", URW "NimbusSans-Bold.afm", URW "NimbusSans-Italic.afm",
      URW "NimbusSans-BoldItalic.afm"}},
    {"CG Omega", 4113, false, true,
     {URW "NimbusSans-Regular.afm", URW "NimbusSans-Bold.afm", URW "NimbusSans-Italic.afm",
      URW "NimbusSans-BoldItalic.afm"}},
    {"Garamond Antiqua", 4197, false, true,
     {URW "NimbusRoman-Regular.afm", URW "NimbusRoman-Bold.afm", URW "NimbusRoman-Italic.afm",
      URW "NimbusRoman-BoldItalic.afm"}},
    {"Antique Olive", 4168, false, true,
     {URW "NimbusSans-Regular.afm", URW "NimbusSans-Bold.afm", URW "NimbusSans-Italic.afm",
      URW "NimbusSans-BoldItalic.afm"}},
}};

#undef LIB
#undef URW

// "12", "10.5", "13.33": a decimal in hundredths without trailing zeros.
std::string decimal(int hundredths) {
  std::string s = std::to_string(hundredths / 100);
  const int frac = hundredths % 100;
  if (frac != 0) {
    s += '.';
    s += static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) s += static_cast<char>('0' + frac % 10);
  }
  return s;
}

bool validSymbolSet(std::string_view s) {
  if (s.size() < 2 || s.size() > 4) return false;
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return std::isupper(static_cast<unsigned char>(s.back())) != 0;
}

}  // namespace

std::span<const ResidentFace> residentFaces() { return kFaces; }

const ResidentFace* faceOfTypeface(int typeface) {
  for (const ResidentFace& f : kFaces)
    if (f.typeface == typeface) return &f;
  return nullptr;
}

std::optional<int> selectTypeface(std::string_view select) {
  std::optional<int> found;
  // Walk every ESC "(s" group; its parameters are numbers each ended by a letter, the last in
  // upper case.
  for (std::size_t at = select.find("\x1b(s"); at != std::string_view::npos;
       at = select.find("\x1b(s", at + 1)) {
    std::size_t i = at + 3;
    while (i < select.size()) {
      const std::size_t start = i;
      if (i < select.size() && (select[i] == '-' || select[i] == '+')) ++i;
      long value = 0;
      bool digits = false;
      while (i < select.size() && std::isdigit(static_cast<unsigned char>(select[i]))) {
        if (value < 100000) value = value * 10 + (select[i] - '0');
        digits = true;
        ++i;
      }
      if (i < select.size() && select[i] == '.') {
        ++i;
        while (i < select.size() && std::isdigit(static_cast<unsigned char>(select[i]))) ++i;
      }
      if (i >= select.size() || !std::isalpha(static_cast<unsigned char>(select[i])) || i == start) break;
      const char letter = select[i++];
      if ((letter == 't' || letter == 'T') && digits && value <= 65535) found = static_cast<int>(value);
      if (std::isupper(static_cast<unsigned char>(letter))) break;
    }
  }
  return found;
}

bool widthsAreEstimate(std::string_view select) {
  const auto typeface = selectTypeface(select);
  if (!typeface) return false;
  const ResidentFace* face = faceOfTypeface(*typeface);
  return face != nullptr && face->estimate;
}

BuiltSelect buildSelect(const FaceRequest& request) {
  BuiltSelect out;
  if (request.face == nullptr) {
    out.error = "Choose a typeface first";
    return out;
  }
  if (request.pointHundredths < 400 || request.pointHundredths > 99975 ||
      request.pointHundredths % 25 != 0) {
    out.error = "The point size must be 4 to 999.75 in steps of a quarter point (10, 10.25, 10.5)";
    return out;
  }
  if (!validSymbolSet(request.symbolSet)) {
    out.error = "A symbol set is a number and a capital letter, as 10U (PC-8) or 8U (Roman-8)";
    return out;
  }
  const int style = static_cast<int>(request.style);
  const bool bold = (style & 1) != 0;
  const bool italic = (style & 2) != 0;
  std::string size;
  if (request.face->fixedPitch) {
    // Characters per inch: 120 / points, in hundredths, rounded half up.
    const int pitch = (12000 * 100 * 2 / request.pointHundredths + 1) / 2;
    size = "0p" + decimal(pitch) + "h";
  } else {
    size = "1p" + decimal(request.pointHundredths) + "v";
  }
  out.command = "\x1b(" + request.symbolSet + "\x1b(s" + size + (italic ? "1s" : "0s") +
                (bold ? "3b" : "0b") + std::to_string(request.face->typeface) + "T";
  if (out.command.size() > 25) {
    out.error = "The select command would be " + std::to_string(out.command.size()) +
                " characters and a font holds 25: give the point size with fewer decimals";
    out.command.clear();
  }
  return out;
}

}  // namespace talvorin
