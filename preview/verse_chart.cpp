#include "preview/verse_chart.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <system_error>

#include "base/cp437.hpp"
#include "base/file_error.hpp"
#include "base/new_file.hpp"
#include "base/paths.hpp"
#include "preview/tool_error.hpp"
#include "records/record_file.hpp"
#include "shell/records.hpp"

namespace talvorin::preview {

namespace {

// Letter paper in points, with margins of three quarters of an inch.
constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;
constexpr double kMargin = 54;
constexpr double kTitleHeight = 48;   // the home's name and the title, at the top of each page
constexpr double kFooterHeight = 24;  // the page number
// This, kTextLine and kGap make up an entry's height; the steps in drawPage must add up to the
// same sum.
constexpr double kCodeLine = 17;      // the code and the heading
constexpr double kTextLine = 14;      // each first line
constexpr double kGap = 12;           // between two verses
// The first lines after the heading shown for each verse.
constexpr std::size_t kFirstLines = 3;

// The faces of the chart, from Debian's fonts-urw-base35.
constexpr const char* kFaceFiles[][2] = {
    {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"},
    {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf", "/usr/share/fonts/type1/urw-base35/NimbusSans-Bold.t1"},
};

// Serves by its address only, as cairo's key for the attached FreeType face.
const cairo_user_data_key_t kFaceKey{};

// cairo calls this when the last reference to the font face is gone, which may be after Faces
// itself.
void releaseFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// The regular and the bold face, read straight from their files (no font configuration, whose
// caches live until the process ends). The FreeType library is kept for the process, as cairo
// may hold faces made from it in its caches.
struct Faces {
  // Either pointer is null when no file for it could be used; writeVerseChart checks both before
  // drawing.
  cairo_font_face_t* regular = nullptr;
  cairo_font_face_t* bold = nullptr;

  Faces() {
    static FT_Library lib = [] {
      FT_Library l = nullptr;
      return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    regular = load(lib, kFaceFiles[0]);
    bold = load(lib, kFaceFiles[1]);
  }
  ~Faces() {
    if (regular) cairo_font_face_destroy(regular);
    if (bold) cairo_font_face_destroy(bold);
  }
  // A copy would drop the same cairo references twice.
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;

 private:
  // Takes the first path that opens and returns one cairo reference, which the caller must drop.
  // The FreeType face then belongs to the cairo face.
  static cairo_font_face_t* load(FT_Library lib, const char* const (&paths)[2]) {
    if (!lib) return nullptr;
    for (const char* path : paths) {
      FT_Face ft = nullptr;
      if (FT_New_Face(lib, path, 0, &ft) != 0) continue;
      FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
      cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
      if (cairo_font_face_set_user_data(face, &kFaceKey, ft, releaseFace) != CAIRO_STATUS_SUCCESS) {
        // The callback was not attached, so the FreeType face has to be released here.
        cairo_font_face_destroy(face);
        FT_Done_Face(ft);
        continue;
      }
      return face;
    }
    return nullptr;
  }
};

double entryHeight(const ChartEntry& e) {
  return kCodeLine + kTextLine * static_cast<double>(e.lines.size()) + kGap;
}

std::string shown(std::string_view cp437Text) { return cp437::toTerminal(trimRight(cp437Text)); }

// Every verse in code order, and the home's name from the settings record (blank when none).
std::vector<ChartEntry> readVerses(const std::filesystem::path& dir, std::string& home) {
  // Checked before the drive root is changed, so a wrong folder gets a message of its own.
  if (!std::filesystem::is_directory(dir / "VELDRANE" / "DATA")) {
    throw ToolError(dir.string() + " is no installation (no VELDRANE/DATA folder)");
  }
  setDriveRoot(dir.string());
  SysRecord sys;
  RecordFile settings(kSysLayout, &sys);
  settings.OpenShared();
  // The settings are optional: if they cannot be opened or read, home stays empty and the title is
  // just "Verses".
  if (LastErrorCode() == FileError::None) {
    settings.GetByNumber(1);
    if (LastErrorCode() == FileError::None) home = shown(sys.Text01.view());
  }
  settings.CloseFile();

  McdRecord rec;
  RecordFile verses(kMcdLayout, &rec);
  verses.OpenShared();
  if (LastErrorCode() != FileError::None) {
    // Taken before closing, so the message tells of the failed open.
    const std::string why = LastErrorText();
    verses.CloseFile();
    throw ToolError("cannot open " + hostPath(verses.FileName()) + ": " + why);
  }
  std::vector<ChartEntry> entries;
  // The record cleared to its lowest values is the starting key, so the walk begins at the first
  // verse.
  verses.ClearRecord(ClearMode::Lowest);
  verses.PositionByKey();
  while (!verses.AtEnd()) {
    verses.NextRecord();
    // The end was tested just before, so an error here is a failed read and stops the chart rather
    // than shortening it.
    if (LastErrorCode() != FileError::None) {
      const std::string why = LastErrorText();
      verses.CloseFile();
      throw ToolError("cannot read " + hostPath(verses.FileName()) + ": " + why);
    }
    ChartEntry e;
    e.code = shown(rec.Code.view());
    e.heading = shown(rec.Line[1].view());
    for (std::size_t k = 2; k <= 17 && e.lines.size() < kFirstLines; ++k) {
      if (!rec.Line[k].blank()) e.lines.push_back(shown(rec.Line[k].view()));
    }
    entries.push_back(std::move(e));
  }
  verses.CloseFile();
  return entries;
}

// Points to a local of writeVerseChart and is null otherwise. Being shared, it allows one chart at
// a time.
const Faces* faces = nullptr;  // the faces of the chart being drawn

// The point is the left end of the baseline. faces must be set, as it is used without a test.
void text(cairo_t* cr, double x, double y, double size, bool bold, const std::string& s) {
  cairo_set_font_face(cr, bold ? faces->bold : faces->regular);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
}

void drawPage(cairo_t* cr, const std::vector<ChartEntry>& entries, const std::string& home, std::size_t page,
              std::size_t pages) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  double y = kMargin + 16;
  text(cr, kMargin, y, 16, true, home.empty() ? "Verses" : home + ": Verses");
  text(cr, kMargin, y + 18, 10, false, "Choose a verse by its code.");
  cairo_set_line_width(cr, 0.5);
  cairo_move_to(cr, kMargin, kMargin + kTitleHeight - 6);
  cairo_line_to(cr, kPageWidth - kMargin, kMargin + kTitleHeight - 6);
  cairo_stroke(cr);

  y = kMargin + kTitleHeight;
  // Texts that run past the right margin are cut there.
  cairo_save(cr);
  // The height is 792 - 54 - 24 - 102 = 612 points, the same room chartPages fills.
  cairo_rectangle(cr, kMargin, y, kPageWidth - 2 * kMargin, kPageHeight - kMargin - kFooterHeight - y);
  cairo_clip(cr);
  for (const ChartEntry& e : entries) {
    // The baseline sits 13 points below the entry's top; the 4 points held back are added after
    // its last line, so the total equals entryHeight.
    y += kCodeLine - 4;
    text(cr, kMargin, y, 12, true, e.code);
    text(cr, kMargin + 90, y, 12, true, e.heading);
    for (const std::string& line : e.lines) {
      y += kTextLine;
      text(cr, kMargin + 90, y, 10.5, false, line);
    }
    y += kGap + 4;
  }
  // The page number lies below the clipped area, so the clip must be lifted first.
  cairo_restore(cr);
  const std::string number = "page " + std::to_string(page) + " of " + std::to_string(pages);
  text(cr, kPageWidth - kMargin - 60, kPageHeight - kMargin, 9, false, number);
}

}  // namespace

// The room is 612 points. Entries of 71 points fit eight to a page (568); a ninth would reach 639
// and opens the next. An entry taller than the room still gets a page to itself.
std::vector<std::vector<ChartEntry>> chartPages(const std::vector<ChartEntry>& entries) {
  const double room = kPageHeight - 2 * kMargin - kTitleHeight - kFooterHeight;
  std::vector<std::vector<ChartEntry>> pages;
  double used = room;
  for (const ChartEntry& e : entries) {
    const double h = entryHeight(e);
    if (pages.empty() || (used + h > room && !pages.back().empty())) {
      pages.emplace_back();
      used = 0;
    }
    pages.back().push_back(e);
    used += h;
  }
  return pages;
}

std::size_t writeVerseChart(const std::filesystem::path& dir, const std::filesystem::path& pdf) {
  std::string home;
  const std::vector<ChartEntry> entries = readVerses(dir, home);
  if (entries.empty()) throw ToolError("VERSES.DAT holds no verses; no chart was written");
  const std::vector<std::vector<ChartEntry>> pages = chartPages(entries);
  const Faces loaded;
  if (!loaded.regular || !loaded.bold) {
    throw ToolError("the chart's typeface, Nimbus Sans, is not installed (Debian package fonts-urw-base35); no chart was written");
  }
  faces = &loaded;

  std::error_code ec;
  if (pdf.has_parent_path()) std::filesystem::create_directories(pdf.parent_path(), ec);
  // Created new under a temporary name of this process (never through a link), renamed when whole.
  NewFile file(pdf.string());
  if (!file.isOpen()) throw ToolError("cannot write " + pdf.string() + ": " + std::strerror(file.error()));
  const auto writeTo = [](void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<NewFile*>(closure)->write(std::string_view(reinterpret_cast<const char*>(data), length))
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
  };
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(writeTo, &file, kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, home.empty() ? "Verses" : (home + ": Verses").c_str());
  cairo_t* cr = cairo_create(surface);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    drawPage(cr, pages[i], home, i + 1, pages.size());
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  faces = nullptr;
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS && file.error() == 0) {
    throw ToolError("cannot write " + pdf.string() + ": " + cairo_status_to_string(status));
  }
  if (const int e = file.error() != 0 ? file.error() : file.commit(); e != 0) {
    throw ToolError("cannot write " + pdf.string() + ": " + std::strerror(e));
  }
  return entries.size();
}

}  // namespace talvorin::preview
