#include "preview/preview_render.hpp"

#include "base/new_file.hpp"
#include "preview/tool_error.hpp"
#include "printer/pcl_faces.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace talvorin::preview {

FaceChoice chooseFace(const FontSelection& font) {
  const bool bold = font.weight >= 1;
  const bool italic = font.style % 4 != 0;
  const int style = (bold ? 1 : 0) + (italic ? 2 : 0);
  // A resident face the face table knows is drawn from the file that carries its widths (for
  // an estimated face, the nearest one), so the paper advances as the width tables filled from
  // that file measure.
  if (const ResidentFace* resident = faceOfTypeface(font.typeface)) {
    std::string file(resident->files[style]);
    file = file.substr(file.rfind('/') + 1);
    file = file.substr(0, file.rfind('.'));
    return {file, true, resident->estimate};
  }
  // Typeface numbers carry a vendor in their upper bits; the family is the rest.
  const int family = font.typeface % 4096;
  std::string base;
  const char* styles[4] = {"Regular", "Bold", "Italic", "BoldItalic"};
  bool matched = true;
  switch (family) {
    case 3: base = "NimbusMonoPS"; break;                       // Courier
    case 5: case 517: base = "NimbusRoman"; break;              // Times, Times New Roman
    case 4: case 52: case 218: base = "NimbusSans"; break;      // Helvetica, Univers, Arial
    default:
      base = "NimbusSans";
      matched = false;
      break;
  }
  return {base + "-" + styles[style], matched};
}

namespace {

const char* const kFaceDirs[][2] = {
    {"/usr/share/fonts/opentype/urw-base35/", ".otf"},
    {"/usr/share/fonts/type1/urw-base35/", ".t1"},
    {"/usr/share/fonts/truetype/liberation/", ".ttf"},
};

// One FreeType library for the process: cairo may keep faces made from it in its caches until
// exit, so it is never released.
FT_Library freetype() {
  // Initialised once, even with several threads arriving together. A failure is kept as null for
  // the rest of the process, so callers test for it.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// cairo tells user data apart by the address of the key; its content is never used.
const cairo_user_data_key_t kFaceKey{};

// Faces are made and dropped on the one FreeType library by renderers on several threads, which
// FreeType allows only one at a time.
std::mutex& libraryLock() {
  static std::mutex m;
  return m;
}

// Runs as cairo's destroy callback when the last reference to a font face goes. It takes the
// library lock, which is not recursive, so it must not be called with that lock held.
void releaseFace(void* face) {
  std::lock_guard lock(libraryLock());
  FT_Done_Face(static_cast<FT_Face>(face));
}

// A plain pair that frees nothing itself. Once the user data is attached, the cairo face owns the
// FreeType face, so ft is valid as long as a cairo reference is held.
struct Face {
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
};

// The file of an outline face, empty when it is not installed.
std::string faceFile(const std::string& name) {
  for (const auto& dir : kFaceDirs) {
    const std::string path = std::string(dir[0]) + name + dir[1];
    // Existence is the only test here; whether FreeType can open the file shows later.
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

// Paper colours of the overlay.
struct Colour {
  double r, g, b;
};
constexpr Colour kCardOutline{0.55, 0.70, 0.92};
constexpr Colour kPrintable{0.80, 0.80, 0.80};
constexpr Colour kProblem{0.90, 0.10, 0.10};
constexpr Colour kNote{0.55, 0.15, 0.15};

// Rows of the paper, in dots, that a band of a picture shows (with a margin for what a pixel
// rounds to); everything when not set.
struct Rows {
  double top = -1e300;
  double bottom = 1e300;
  bool meets(double from, double to) const { return to >= top && from <= bottom; }
};

}  // namespace

struct Renderer::Impl {
  // An entry with a null cairo face records a failed lookup. Map nodes stay put, so a pointer from
  // face() survives later insertions: drawSheet holds its label face while drawInk loads others.
  std::map<std::string, Face> faces;
  // The message for the first face that could not be loaded; later failures leave it alone.
  std::string missing;

  ~Impl() {
    for (auto& [name, face] : faces) {
      if (face.cairo) cairo_font_face_destroy(face.cairo);
    }
  }

  // Returns the cached face, or loads it on first use; null when no directory yields a usable
  // file. Failures are cached too, so the disk is not searched again for every run of text.
  const Face* face(const std::string& name) {
    auto it = faces.find(name);
    if (it != faces.end()) return it->second.cairo ? &it->second : nullptr;
    Face f;
    if (FT_Library lib = freetype()) {
      for (const auto& dir : kFaceDirs) {
        const std::string path = std::string(dir[0]) + name + dir[1];
        if (!std::filesystem::exists(path)) continue;
        // The library lock is held for FreeType's own calls only: cairo calls releaseFace while
        // it holds a lock of its own, so holding ours around a cairo call could deadlock.
        {
          std::lock_guard lock(libraryLock());
          if (FT_New_Face(lib, path.c_str(), 0, &f.ft) != 0) f.ft = nullptr;
        }
        if (f.ft == nullptr) continue;
        FT_Select_Charmap(f.ft, FT_ENCODING_UNICODE);
        f.cairo = cairo_ft_font_face_create_for_ft_face(f.ft, 0);
        // The cairo face does not own the FreeType face by itself; this ties their lifetimes, even
        // when cairo's caches outlive the Renderer.
        if (cairo_font_face_set_user_data(f.cairo, &kFaceKey, f.ft, releaseFace) !=
            CAIRO_STATUS_SUCCESS) {
          // No callback was attached, so both are released by hand, the cairo face first because
          // it refers to the other.
          cairo_font_face_destroy(f.cairo);
          releaseFace(f.ft);
          f = Face{};
          continue;
        }
        break;
      }
    }
    if (!f.cairo && missing.empty()) {
      missing = "outline face " + name +
                " not found (install fonts-urw-base35); characters are drawn as boxes";
    }
    auto& slot = faces[name];
    slot = f;
    return slot.cairo ? &slot : nullptr;
  }

  // A raster picture at its place, each of its dots 300 / resolution paper dots wide. White
  // dots leave the paper as it is, as the printer's transparent white does. Only the ink's
  // darkness when `alphaOnly`.
  static void drawRaster(cairo_t* cr, const RasterImage& r, double ox, double oy, bool alphaOnly) {
    if (r.width <= 0 || r.height <= 0) return;
    const bool mask = alphaOnly || !r.colour;
    cairo_surface_t* s = cairo_image_surface_create(mask ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, r.width, r.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(s));
    const auto w = static_cast<std::size_t>(r.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(r.height); ++y) {
      const std::uint8_t* grey = r.grey.data() + y * w;
      unsigned char* row = data + y * stride;
      if (mask) {
        for (std::size_t x = 0; x < w; ++x) row[x] = static_cast<unsigned char>(255 - grey[x]);
        continue;
      }
      const std::uint8_t* rgb = r.rgb.data() + y * w * 3;
      auto* px = reinterpret_cast<std::uint32_t*>(row);
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint8_t* c = rgb + 3 * x;
        const bool white = c[0] == 255 && c[1] == 255 && c[2] == 255;
        px[x] = white ? 0u : 0xFF000000u | std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
      }
    }
    cairo_surface_mark_dirty(s);
    cairo_save(cr);
    cairo_translate(cr, ox + r.x, oy + r.y);
    const double k = static_cast<double>(kDotsPerInch) / r.resolution;
    cairo_scale(cr, k, k);
    if (mask) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_mask_surface(cr, s, 0, 0);
    } else {
      cairo_set_source_surface(cr, s, 0, 0);
      cairo_paint(cr);
    }
    cairo_restore(cr);
    cairo_surface_destroy(s);
  }

  // Ink of the job: pictures, rules and glyph runs, in paper dots (the context is scaled by the
  // caller). Only what may reach the paper rows from `band.top` to `band.bottom` is drawn: the
  // rest would fall outside the surface.
  void drawInk(cairo_t* cr, const Sheet& sheet, bool alphaOnly, const Rows& band = {}) {
    const double ox = sheet.originX();
    const double oy = sheet.originY();
    // The printer clips at the logical page.
    cairo_save(cr);
    cairo_rectangle(cr, ox, 0, sheet.logicalWidth(), sheet.paperHeight());
    cairo_clip(cr);
    struct Restore {
      cairo_t* cr;
      ~Restore() { cairo_restore(cr); }
    } restore{cr};
    for (const RasterImage& r : sheet.rasters) {
      const double k = static_cast<double>(kDotsPerInch) / r.resolution;
      if (band.meets(oy + r.y, oy + r.y + r.height * k)) drawRaster(cr, r, ox, oy, alphaOnly);
    }
    for (const Rule& r : sheet.rules) {
      if (!band.meets(oy + r.y, oy + r.y + r.height)) continue;
      double ink = 1.0;
      if (r.pattern == 1) ink = 0.0;
      if (r.pattern == 2) ink = r.shade / 100.0;
      if (r.pattern == 3) ink = 0.5;
      if (alphaOnly) {
        cairo_set_operator(cr, ink == 0.0 ? CAIRO_OPERATOR_CLEAR : CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 0, 0, 0, ink);
      } else {
        cairo_set_source_rgb(cr, 1 - ink, 1 - ink, 1 - ink);
      }
      // A rule thinner than a pixel of the picture is drawn one pixel thick, so that at a low
      // resolution it stays black above the card outline it may lie on.
      double px = 1, py = 1;
      cairo_device_to_user_distance(cr, &px, &py);
      const double w = std::max(r.width, std::abs(px)), h = std::max(r.height, std::abs(py));
      cairo_rectangle(cr, ox + r.x, oy + r.y, w, h);
      cairo_fill(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    std::vector<cairo_glyph_t> glyphs;
    for (const GlyphRun& run : sheet.runs) {
      if (!run.hasInk()) continue;
      const double em = run.font.emDots();
      // Glyphs reach about an em above their baseline (accented capitals) and less below it.
      if (!band.meets(oy + run.y - 1.5 * em, oy + run.y + em)) continue;
      const Face* f = face(chooseFace(run.font).file);
      glyphs.clear();
      for (std::size_t i = 0; i < run.text.size(); ++i) {
        const char32_t u = printedCharacter(static_cast<unsigned char>(run.text[i]), run.font);
        if (u == 0 || u == ' ') continue;
        const double gx = ox + run.xs[i];
        const double gy = oy + run.y;
        if (!f) {
          const double w = (i + 1 < run.xs.size() ? run.xs[i + 1] : run.endX) - run.xs[i];
          cairo_rectangle(cr, gx + 0.5, gy - em * 0.6, std::max(1.0, w - 1), em * 0.6);
          cairo_set_line_width(cr, 1);
          cairo_stroke(cr);
          continue;
        }
        const FT_UInt index = FT_Get_Char_Index(f->ft, u);
        if (index != 0) glyphs.push_back({index, gx, gy});
      }
      if (!f || glyphs.empty()) continue;
      cairo_set_font_face(cr, f->cairo);
      cairo_set_font_size(cr, em);
      cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
  }

  void drawSheet(cairo_t* cr, const Sheet& sheet, const Overlay& overlay, std::size_t index,
                 std::size_t count, const Rows& band = {}) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 2);
    if (overlay.printable.width > 0) {
      const double dash[] = {12, 8};
      cairo_set_dash(cr, dash, 2, 0);
      cairo_set_source_rgb(cr, kPrintable.r, kPrintable.g, kPrintable.b);
      cairo_rectangle(cr, overlay.printable.x, overlay.printable.y, overlay.printable.width,
                      overlay.printable.height);
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
    }
    const Face* label = face("NimbusSans-Regular");
    for (const Overlay::Outline& card : overlay.cards) {
      cairo_set_source_rgb(cr, kCardOutline.r, kCardOutline.g, kCardOutline.b);
      cairo_set_line_width(cr, 3);
      cairo_rectangle(cr, card.box.x + 1.5, card.box.y + 1.5, card.box.width - 3, card.box.height - 3);
      cairo_stroke(cr);
      if (label) {
        cairo_set_font_face(cr, label->cairo);
        cairo_set_font_size(cr, 20);
        cairo_move_to(cr, card.box.x + 10, card.box.bottom() - 10);
        cairo_show_text(cr, card.name.c_str());
      }
    }
    drawInk(cr, sheet, false, band);
    cairo_set_source_rgb(cr, kProblem.r, kProblem.g, kProblem.b);
    cairo_set_line_width(cr, 3);
    for (const Box& b : overlay.problems) {
      cairo_rectangle(cr, b.x - 3, b.y - 3, b.width + 6, b.height + 6);
      cairo_stroke(cr);
    }
    if (label) {
      std::vector<std::string> lines;
      lines.push_back("sheet " + std::to_string(index + 1) + " of " + std::to_string(count) +
                      ", " + std::to_string(sheet.copies) +
                      (sheet.copies == 1 ? " copy" : " copies"));
      for (const Note& n : sheet.notes) {
        if (std::find(lines.begin(), lines.end(), n.text) == lines.end()) lines.push_back(n.text);
      }
      lines.insert(lines.end(), overlay.notes.begin(), overlay.notes.end());
      cairo_set_font_face(cr, label->cairo);
      cairo_set_font_size(cr, 22);
      cairo_set_source_rgb(cr, kNote.r, kNote.g, kNote.b);
      double y = 40;
      for (const std::string& line : lines) {
        cairo_move_to(cr, 90, y);
        cairo_show_text(cr, line.c_str());
        y += 26;
      }
    }
  }
};

void addFaceAdvances(PclFont& font) {
  const FontSelection selection = parseSelection(font.select);
  const FaceChoice choice = chooseFace(selection);
  const std::string path = faceFile(choice.file);
  FT_Library lib = freetype();
  // An unmatched typeface would be measured by another design's widths, so the font keeps its own
  // table.
  if (!choice.matched || path.empty() || !lib) return;
  // Advances are read in font units from a face of this call's own: the renderer's faces may be
  // in use by cairo on other threads.
  std::lock_guard lock(libraryLock());
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) return;
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  // Dots per font unit: with an em of 50 dots and 1000 units, a 600-unit advance becomes 30 dots.
  // The fallback avoids dividing by zero.
  const double scale = selection.emDots() / (face->units_per_EM > 0 ? face->units_per_EM : 1000);
  for (int b = 0; b < 256; ++b) {
    // A negative advance marks a byte the face cannot measure; the interpreter then falls back to
    // the width table.
    double advance = -1;
    const char32_t u = printedCharacter(static_cast<unsigned char>(b), selection);
    const FT_UInt index = u != 0 ? FT_Get_Char_Index(face, u) : 0;
    FT_Fixed units = 0;
    if (index != 0 && FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &units) == 0) advance = static_cast<double>(units) * scale;
    font.face[static_cast<std::size_t>(b)] = advance;
  }
  // Called directly because the lock is already held; releaseFace would lock it a second time.
  FT_Done_Face(face);
  font.hasFace = true;
}

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {
  // Loading the label face now lets faceProblem() answer before anything is drawn.
  impl_->face("NimbusSans-Regular");
  faceProblem_ = impl_->missing;
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
Renderer::~Renderer() = default;

namespace {

// Cairo writes into a file created new under a temporary name of this process (never through a
// link), renamed into place when whole, so no reader ever sees half a file.
cairo_status_t writeTo(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<NewFile*>(closure);
  return file->write(std::string_view(reinterpret_cast<const char*>(data), length)) ? CAIRO_STATUS_SUCCESS
                                                                                     : CAIRO_STATUS_WRITE_ERROR;
}

void commit(NewFile& file, cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS && file.error() == 0) {
    throw ToolError("cannot write " + file.target() + ": " + cairo_status_to_string(status));
  }
  if (const int e = file.error() != 0 ? file.error() : file.commit(); e != 0) {
    throw ToolError("cannot write " + file.target() + ": " + std::strerror(e));
  }
}


}  // namespace

void Renderer::writePdf(const std::vector<Sheet>& sheets, const std::vector<Overlay>& overlays,
                        const std::string& path) {
  NewFile file(path);
  if (!file.isOpen()) throw ToolError("cannot write " + path + ": " + std::strerror(file.error()));
  const double scale = 72.0 / kDotsPerInch;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(writeTo, &file, 612, 792);
  cairo_t* cr = cairo_create(surface);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const Sheet& s = sheets[i];
    cairo_pdf_surface_set_size(surface, s.paperWidth() * scale, s.paperHeight() * scale);
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    impl_->drawSheet(cr, s, i < overlays.size() ? overlays[i] : Overlay{}, i, sheets.size());
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  commit(file, status);
}

namespace {

// A PNG of 8-bit RGB written row by row into a new file, so no picture of the whole sheet is
// ever held. libpng reports its errors by a jump back into the call that failed.
class PngRows {
 public:
  PngRows(NewFile& file, int width, int height) : file_(file) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, fail, nullptr);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      failure_ = "out of memory";
      return;
    }
    if (setjmp(png_jmpbuf(png_)) != 0) return;
    png_set_write_fn(png_, this, write, nullptr);
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png_, info_);
  }
  ~PngRows() {
    if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
  }
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  void row(const unsigned char* rgb) {
    if (!ok() || setjmp(png_jmpbuf(png_)) != 0) return;
    png_write_row(png_, rgb);
  }
  void end() {
    if (!ok() || setjmp(png_jmpbuf(png_)) != 0) return;
    png_write_end(png_, nullptr);
  }

 private:
  [[noreturn]] static void fail(png_structp png, png_const_charp message) {
    static_cast<PngRows*>(png_get_error_ptr(png))->failure_ = message;
    png_longjmp(png, 1);
  }
  static void write(png_structp png, png_bytep data, png_size_t length) {
    auto* self = static_cast<PngRows*>(png_get_io_ptr(png));
    if (!self->file_.write(std::string_view(reinterpret_cast<const char*>(data), length))) {
      png_error(png, std::strerror(self->file_.error()));
    }
  }

  NewFile& file_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::string failure_;
};

// Rows of a PNG drawn at a time: a band of a 300-dpi sheet is under 2 MB.
constexpr int kBandRows = 128;

}  // namespace

void Renderer::writePng(const Sheet& sheet, const Overlay& overlay, int dpi,
                        const std::string& path, std::size_t index, std::size_t count) {
  const double scale = static_cast<double>(dpi) / kDotsPerInch;
  const int w = static_cast<int>(sheet.paperWidth() * scale + 0.5);
  const int h = static_cast<int>(sheet.paperHeight() * scale + 0.5);
  NewFile file(path);
  if (!file.isOpen()) throw ToolError("cannot write " + path + ": " + std::strerror(file.error()));
  PngRows png(file, w, h);
  // The sheet is drawn in bands of rows, each on a surface of its own shifted up to its first
  // row, and each band's rows go to the file before the next band is drawn.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, std::min(kBandRows, std::max(h, 1)));
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * 3);
  cairo_status_t status = cairo_surface_status(surface);
  for (int top = 0; top < h && png.ok() && status == CAIRO_STATUS_SUCCESS; top += kBandRows) {
    const int rows = std::min(kBandRows, h - top);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, 0, -top);
    cairo_scale(cr, scale, scale);
    // A pixel's worth of margin on each side, in paper dots.
    const double pixel = 1 / scale;
    impl_->drawSheet(cr, sheet, overlay, index, count, Rows{top * pixel - 2 * pixel, (top + rows) * pixel + 2 * pixel});
    status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    for (int y = 0; y < rows; ++y) {
      const auto* px = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
      for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
        rgb[3 * x] = static_cast<unsigned char>(px[x] >> 16);
        rgb[3 * x + 1] = static_cast<unsigned char>(px[x] >> 8);
        rgb[3 * x + 2] = static_cast<unsigned char>(px[x]);
      }
      png.row(rgb.data());
    }
  }
  cairo_surface_destroy(surface);
  png.end();
  if (status == CAIRO_STATUS_SUCCESS && !png.ok() && file.error() == 0) {
    throw ToolError("cannot write " + path + ": " + png.failure());
  }
  commit(file, status);
}

GrayImage Renderer::rasterInk(const Sheet& sheet, int dpi) {
  const double scale = static_cast<double>(dpi) / kDotsPerInch;
  GrayImage image;
  image.width = static_cast<int>(sheet.paperWidth() * scale + 0.5);
  image.height = static_cast<int>(sheet.paperHeight() * scale + 0.5);
  // A new alpha surface is all zero, which is white in GrayImage, so no paper is painted.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, image.width, image.height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  impl_->drawInk(cr, sheet, true);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Rows may be padded: 850 pixels take 852 bytes. Copying row by row leaves the padding out of
  // the packed image.
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(data + static_cast<std::ptrdiff_t>(y) * stride, image.width,
                image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
  }
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace talvorin::preview
