#include "printrun/preview_calibrate.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include "jobs/last_run.hpp"
#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/layout.hpp"
#include "base/file_error.hpp"
#include "base/new_file.hpp"
#include "base/paths.hpp"
#include "screen/screen.hpp"
#include "setup/handoff.hpp"
#include "setup/printer_windows.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"
#include "textfiles/run_lock.hpp"
#include "pcl/pcl_interpreter.hpp"
#include "jobs/form_cards.hpp"
#include "preview/preview_job.hpp"
#include "printrun/preview_print.hpp"
#include "preview/preview_render.hpp"
#include "preview/tool_error.hpp"

namespace talvorin::preview {

namespace {

// The anchors met while a block is built: the placement of an empty text is its anchor.
std::vector<Anchor>* collecting = nullptr;
bool collectingVerse = false;

std::string anchorPlacer(Decimal2 across, Decimal2 down, std::uint8_t, std::string_view, char justify) {
  const LayoutResult r = placeText(FontMetrics{}, across, down, "", justify, GLO.FormType.view()[0],
                                   GLO.RightShift, GLO.DownShift);
  if (collecting) {
    // Where the placed text prints: a negative coordinate is written as 0.
    const Anchor a{std::max(0, r.x), std::max(0, r.y), collectingVerse};
    if (std::find(collecting->begin(), collecting->end(), a) == collecting->end()) collecting->push_back(a);
  }
  return r.placed;
}

std::string esc(std::string_view rest) { return "\x1b" + std::string(rest); }

// A cursor position in dots. A negative coordinate cannot be written absolutely (a sign makes
// the printer move relative to the cursor), so it is reached from 0 by a relative move.
std::string moveTo(long x, long y) {
  std::string s;
  s += x >= 0 ? esc("*p" + std::to_string(x) + "X") : esc("*p0X") + esc("*p" + std::to_string(x) + "X");
  s += y >= 0 ? esc("*p" + std::to_string(y) + "Y") : esc("*p0Y") + esc("*p" + std::to_string(y) + "Y");
  return s;
}

std::string rule(long x, long y, long width, long height) {
  return moveTo(x, y) + esc("*c" + std::to_string(width) + "a" + std::to_string(height) + "b0P");
}

std::string text(long x, long y, std::string_view t) { return moveTo(x, y) + std::string(t); }

}  // namespace

std::vector<Anchor> textAnchors(char formType, Decimal2 rightShift, Decimal2 downShift) {
  std::vector<Anchor> anchors;
  const auto savedType = GLO.FormType;
  const Decimal2 savedRight = GLO.RightShift, savedDown = GLO.DownShift;
  GLO.FormType = std::string(1, formType);
  GLO.RightShift = rightShift;
  GLO.DownShift = downShift;
  collecting = &anchors;
  std::string block;
  collectingVerse = false;
  buildPageBlock(pageFormFor(formType), ObiRecord{}, &anchorPlacer, block);
  collectingVerse = true;
  const VerseForm verse = verseFormFor(formType);
  // The multi-up verse is placed a tenth of an inch left of the alignment, as its run does.
  if (verse == VerseForm::MultiUp) GLO.RightShift = rightShift - Decimal2::fromInt(1);
  buildVerseBlock(verse, McdRecord{}, &anchorPlacer, block);
  collecting = nullptr;
  GLO.FormType = savedType;
  GLO.RightShift = savedRight;
  GLO.DownShift = savedDown;
  return anchors;
}

std::string calibrationJob(char formType, Decimal2 rightShift, Decimal2 downShift, std::string_view title) {
  const bool landscape = pageFormFor(formType) == PageForm::MultiUp;
  Sheet sheet;
  sheet.orientation = landscape ? Orientation::Landscape : Orientation::Portrait;
  const long ox = sheet.originX(), oy = sheet.originY();
  std::string job = esc("E") + esc(landscape ? "&l1O" : "&l0O") + esc("*t300R");
  // The whole form moves with the alignment, as its texts do.
  const long dx = std::lround(rightShift.hundredths() * 30 / 100.0);
  const long dy = std::lround(downShift.hundredths() * 50 / 100.0);
  // The multi-up cards are centred on their columns as the shift places them, and held inside
  // what the printer can ink there; the portrait panels are moved whole.
  const double multiUpShift = landscape ? static_cast<double>(dx) : 0;
  const long panelShift = landscape ? 0 : dx;
  for (const Overlay::Outline& card : formCards(formType, true, true, multiUpShift)) {
    const long x = std::lround(card.box.x) - ox + panelShift, y = std::lround(card.box.y) - oy + dy;
    const long w = std::lround(card.box.width), h = std::lround(card.box.height);
    job += rule(x, y, w, 2) + rule(x, y + h - 2, w, 2) + rule(x, y, 2, h) + rule(x + w - 2, y, 2, h);
  }
  // Each crosshair's arms stop at the logical page's edge, so one on an anchor at the edge is
  // drawn whole on the page side rather than cut by the printer.
  const std::vector<Anchor> anchors = textAnchors(formType, rightShift, downShift);
  const long pageWidth = sheet.logicalWidth();
  for (const Anchor& a : anchors) {
    const long left = std::max(0L, static_cast<long>(a.x) - 20), right = std::min(pageWidth, static_cast<long>(a.x) + 21);
    const long top = std::max(-oy, static_cast<long>(a.y) - 20);
    const long stem = std::clamp(static_cast<long>(a.x) - 1, 0L, pageWidth - 3);
    job += rule(left, a.y - 1, right - left, 3) + rule(stem, top, 3, a.y + 21 - top);
  }
  // Rulers from the paper's top and left edges: tenths of an inch across, sixths down, longer
  // marks at each half inch (across) and each inch; inches numbered. A mark or number that would
  // touch a crosshair is left out, so no crosshair is lost among them.
  auto clear = [&](long x, long y, long w, long h) {
    return std::none_of(anchors.begin(), anchors.end(), [&](const Anchor& a) {
      return x < a.x + 21 + 10 && a.x - 20 - 10 < x + w && y < a.y + 21 + 10 && a.y - 20 - 10 < y + h;
    });
  };
  const long width = sheet.paperWidth(), height = sheet.paperHeight();
  for (long px = 30; px < width; px += 30) {
    const long len = px % 300 == 0 ? 60 : px % 150 == 0 ? 40 : 24;
    if (clear(px - ox, 60 - oy, 2, len)) job += rule(px - ox, 60 - oy, 2, len);
    if (px % 300 == 0 && clear(px - ox + 6, 60 - oy + 60, 40, 40)) job += text(px - ox + 6, 60 - oy + 90, std::to_string(px / 300));
  }
  for (long py = 50; py < height; py += 50) {
    const long len = py % 300 == 0 ? 60 : 24;
    if (clear(60 - ox, py - oy, len, 2)) job += rule(60 - ox, py - oy, len, 2);
    if (py % 300 == 0 && clear(60 - ox + 70, py - oy - 20, 40, 40)) job += text(60 - ox + 70, py - oy + 10, std::to_string(py / 300));
  }
  // The title in two short lines below the top ruler, clear of the cards' anchors.
  const std::size_t cut = std::min(title.size(), title.find(" (type "));
  job += text(400, 80, title.substr(0, std::min<std::size_t>(cut, 40)));
  if (cut < title.size()) job += text(400, 130, title.substr(cut + 1, 40));
  job += "\f";
  return job;
}

namespace {

// Puts the job files of the last run aside and back, so a calibration sent through the batch
// command leaves the last run ready for a reprint.
class JobFilesAside {
 public:
  explicit JobFilesAside(std::filesystem::path data) : data_(std::move(data)) {}
  // Throws ToolError when a file cannot be moved; those moved already come back.
  void putAside() {
    for (const char* name : kJobFiles) {
      const auto from = data_ / name;
      if (!std::filesystem::exists(from)) continue;
      std::error_code ec;
      std::filesystem::rename(from, aside(name), ec);
      if (ec) throw ToolError("cannot put " + from.string() + " aside: " + ec.message());
      moved_.push_back(name);
    }
  }
  ~JobFilesAside() {
    std::error_code ec;
    for (const char* name : kJobFiles) std::filesystem::remove(data_ / name, ec);
    for (const char* name : moved_) std::filesystem::rename(aside(name), data_ / name, ec);
  }

 private:
  std::filesystem::path aside(const char* name) const { return data_ / (std::string(name) + ".SAV"); }
  std::filesystem::path data_;
  std::vector<const char*> moved_;
};

// Writes through a temporary name; throws ToolError when the file cannot be written.
void writeWhole(const std::filesystem::path& path, const std::string& bytes) {
  if (const int e = writeWholeFile(path.string(), bytes); e != 0) {
    throw ToolError("cannot write " + path.string() + ": " + std::strerror(e));
  }
}

}  // namespace

CalibrationResult calibrate(const std::filesystem::path& dir, const std::string& form, bool send) {
  CalibrationResult result;
  struct Close {
    ~Close() { closeAllFiles(); }
  } close;
  openUnattended(dir, send);
  FORMS.ClearRecord();
  FOR.Name = form;
  FORMS.GetByKey();
  if (LastErrorCode() != FileError::None || FOR.Name.trimmed() != form) {
    throw ToolError("no form named \"" + form + "\" in FORMS.DAT");
  }
  SYSTEM.GetByNumber(1);
  GLO.PrinterPort = SYS.PrinterPort;
  const char type = FOR.Type.view()[0];
  const std::string title = "Calibration: " + form + " (type " + std::string(1, type) + "), right " +
                            FOR.RightShift.format() + ", down " + FOR.DownShift.format();
  const std::string job = calibrationJob(type, FOR.RightShift, FOR.DownShift, title);

  const auto out = dir / "VELDRANE" / "PREVIEW";
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  const auto pcl = out / "CALIBRAT.PCL";
  writeWhole(pcl, job);
  result.files.push_back(pcl.string());
  const DisplayList list = interpretPcl(job, {});
  std::vector<Overlay> overlays(list.sheets.size());
  Renderer renderer;
  const auto pdf = out / "CALIBRAT.PDF";
  const auto png = out / "CALIBRAT-150.PNG";
  renderer.writePdf(list.sheets, overlays, pdf.string());
  renderer.writePng(list.sheets.at(0), overlays[0], 150, png.string());
  result.files.push_back(pdf.string());
  result.files.push_back(png.string());
  result.message = "calibration sheet of \"" + form + "\" written";
  if (!send) return result;
  if (PRINTER_OFF() != 0) {
    throw ToolError("the printer is not ready: " + PrinterProblem() + "; the calibration sheet was not sent");
  }
  const auto data = dir / "VELDRANE" / "DATA";
  // The last run's files are put aside and back holding the run lock, so no other run sees
  // the calibration sheet in their place.
  RunLock lock;
  if (!lock.acquire()) throw ToolError(lock.busyMessage() + "; the calibration sheet was not sent");
  recoverLastRun();
  JobFilesAside aside(data);
  aside.putAside();
  writeWhole(data / "COPIES.TXT", "\r\r" + esc("&l1X") + "\r\n\r\r\r");
  writeWhole(data / "PCLPRINT.TXT", job);
  writeWhole(data / "PCLVERSE.TXT", "");
  SendStatusReader reader;
  CommandWatch watch;
  watch.logFile = std::string(kSendLogFile);
  watch.onStatus = [&](std::string_view bytes) { reader.feed(bytes); };
  const int status = RunCommandWatched("\\VELDRANE\\LOADPCL.BAT " + std::to_string(GLO.PrinterPort), watch);
  RunDescription sheet;
  sheet.known = true;
  sheet.form = form;
  sheet.copies = 1;
  logSend("calibration", status, reader, &sheet);
  if (status != 0) {
    const std::string why = reader.ended() && !reader.report().message.empty() ? reader.report().message
                                                                                : "LOADPCL.BAT ended with status " +
                                                                                      std::to_string(status);
    throw ToolError("the calibration sheet was not printed: " + why);
  }
  result.message = "calibration sheet of \"" + form + "\" sent to the printer";
  return result;
}

}  // namespace talvorin::preview
