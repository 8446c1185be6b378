#include "entry/font_table.hpp"

#include <array>

#include "base/decimal2.hpp"
#include "entry/font_widths.hpp"

namespace talvorin::entry {
namespace {

// Every font selects symbol set 10U (PC-8, code page 437), the code page the data files hold
// their texts in, so a letter such as "e" with diaeresis prints as stored.
constexpr std::array<DemoFont, 8> kDemoFonts{{
    {1, "Times New Roman", FaceStyle::Regular, 600, "Times 6 pt multi-up text"},
    {2, "Times New Roman", FaceStyle::Bold, 1000, "Times Bold 10 pt multi-up"},
    {3, "Times New Roman", FaceStyle::Italic, 1800, "Times Italic 18 pt name"},
    {4, "Times New Roman", FaceStyle::Regular, 1200, "Times 12 pt body, verse"},
    {5, "Times New Roman", FaceStyle::Regular, 900, "Times 9 pt card lines"},
    {6, "Arial", FaceStyle::Bold, 1200, "Helvetica Bold 12 pt"},
    {7, "Arial", FaceStyle::Regular, 900, "Helvetica 9 pt"},
    {8, "Arial", FaceStyle::Regular, 1200, "Helvetica 12 pt"},
}};

const ResidentFace* faceNamed(std::string_view name) {
  for (const ResidentFace& f : residentFaces())
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace

std::span<const DemoFont> demoFonts() { return kDemoFonts; }

FontTable makeDemoFontTable() {
  FontTable out;
  out.json = "[\n";
  bool first = true;
  for (const DemoFont& font : kDemoFonts) {
    const ResidentFace* face = faceNamed(font.face);
    if (face == nullptr) {
      out.error = "font " + std::to_string(font.number) + ": no resident face \"" + std::string(font.face) + "\"";
      return out;
    }
    FaceRequest request;
    request.face = face;
    request.style = font.style;
    request.pointHundredths = font.pointHundredths;
    const BuiltSelect select = buildSelect(request);
    if (!select.error.empty()) {
      out.error = "font " + std::to_string(font.number) + ": " + select.error;
      return out;
    }
    const std::string file(face->files[static_cast<int>(font.style)]);
    const MeasuredWidths widths = measureFontFile(file, Decimal2::fromHundredths(font.pointHundredths));
    if (!widths.error.empty()) {
      out.error = "font " + std::to_string(font.number) + ": " + widths.error +
                  " (install fonts-liberation and fonts-urw-base35)";
      return out;
    }
    if (!first) out.json += ",\n";
    first = false;
    out.json += "  {\"Number\": " + std::to_string(font.number) + ", \"Byte02\": 0, \"Text03\": \"" +
                std::string(font.text) + "\",\n   \"Select\": [";
    for (std::size_t i = 0; i < 25; ++i) {
      if (i > 0) out.json += ", ";
      out.json += std::to_string(i < select.command.size() ? static_cast<unsigned char>(select.command[i]) : 32);
    }
    out.json += "]";
    for (int k = 1; k <= 92; ++k) {
      out.json += ",";
      out.json += k % 8 == 1 ? "\n   " : " ";
      out.json += "\"Width_" + std::to_string(k) + "\": " + std::to_string(widths.widths[static_cast<std::size_t>(k)]);
    }
    out.json += "}";
  }
  out.json += "\n]\n";
  return out;
}

}  // namespace talvorin::entry
