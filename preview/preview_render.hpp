#pragma once
// Draws interpreted sheets with cairo: glyphs in outline faces matched to each selection (at
// the positions the interpreter computed, not the outline's own advances), rules at their exact
// size, light outlines of the form's cards, fit problems framed in red and the margin notes.
// PDF (one page per sheet) and PNG (one file per sheet at a given resolution).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jobs/form_cards.hpp"
#include "pcl/pcl_interpreter.hpp"

namespace talvorin::preview {

// The outline face a selection is drawn in.
struct FaceChoice {
  std::string file;      // base name, e.g. "NimbusRoman-Bold"
  bool matched = false;  // false: the plain face stands in for an unknown typeface
  bool estimate = false;  // a resident face no file here has the widths of: the nearest face
};
FaceChoice chooseFace(const FontSelection& font);

// Fills `font.face` with the advance, in dots, of the character each byte prints in the font's
// symbol set, from the outline face that stands for the font (its em scaled to the selection's
// size); sets `font.hasFace`. Leaves the font as it is when the face is not installed or the
// typeface has no face of its own.
void addFaceAdvances(PclFont& font);

// A sheet drawn in memory: one byte per pixel, 0 white to 255 black (for tests and checks).
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Empty when the outline faces were found; else what is missing (glyphs are then drawn as
  // boxes of their advance width).
  const std::string& faceProblem() const { return faceProblem_; }

  // Every sheet as one PDF page. Throws ToolError when the file cannot be written.
  void writePdf(const std::vector<Sheet>& sheets, const std::vector<Overlay>& overlays,
                const std::string& path);
  // The same page by page, so the sheets need not all be at hand: startPdf, then addPdfPage for
  // every sheet in order (`count` of them), then endPdf, which names the file. Each throws
  // ToolError when the file cannot be written; a PDF not ended is removed.
  void startPdf(const std::string& path);
  void addPdfPage(const Sheet& sheet, const Overlay& overlay, std::size_t index, std::size_t count);
  void endPdf();
  // One sheet as a PNG at `dpi` dots per inch; `index` and `count` label it "sheet 2 of 3".
  // Throws ToolError when the file cannot be written.
  void writePng(const Sheet& sheet, const Overlay& overlay, int dpi, const std::string& path,
                std::size_t index = 0, std::size_t count = 1);
  // Rows of a picture writePng draws at a time (128 unless set): the memory a picture takes.
  void setBandRows(int rows) { bandRows_ = rows; }
  // One sheet in memory at `dpi`, ink only (no outlines or notes): what the printer would put
  // on the paper.
  GrayImage rasterInk(const Sheet& sheet, int dpi);

 private:
  struct Impl;
  struct Pdf;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<Pdf> pdf_;
  std::string faceProblem_;
  int bandRows_ = 128;
};

}  // namespace talvorin::preview
