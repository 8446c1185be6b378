// Writing a run's preview: the job files of the installation (or the ones given) read, every
// sheet checked and drawn as the interpreter finishes it, the pictures and the PDF written into
// the preview folder, with the run's names from the last run's description.

#include "preview/preview_job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "jobs/page_jobs.hpp"
#include "jobs/verse_jobs.hpp"
#include "layout/layout.hpp"
#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "jobs/form_cards.hpp"
#include "jobs/form_types.hpp"
#include "jobs/picture_boxes.hpp"
#include "preview/preview_render.hpp"
#include "preview/tool_error.hpp"
#include "printer/job_stream.hpp"


namespace talvorin::preview {

namespace {

bool readFile(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

std::vector<std::string> lastRunProblems(const std::filesystem::path& installation) {
  namespace fs = std::filesystem;
  const fs::path data = installation / "VELDRANE" / "DATA";
  std::vector<std::string> contents(std::size(kJobFiles));
  bool any = false;
  for (std::size_t i = 0; i < std::size(kJobFiles); ++i) {
    if (readFile(data / kJobFiles[i], contents[i]) && i != 0) any = true;
  }
  if (!any) return {};
  setDriveRoot(installation.string());
  std::string setup;
  const PreviewModel m = buildPreview(runParts(contents[0], contents[1], contents[2], setup), loadFonts(), std::nullopt,
                                      {}, {}, PreviewSheets{false, false, {}});
  std::vector<std::string> lines;
  for (const std::string& line : m.paper) lines.push_back("last run: " + line);
  return lines;
}

namespace {

// The bytes a preview reads, and the parts of the stream they make (views into them).
struct PreviewJobs {
  std::vector<std::string> contents = std::vector<std::string>(std::size(kJobFiles));
  std::string setup, stream;
  std::vector<JobPart> parts;
  StreamParts where;
};

// The file named, read whole as one stream; or the last run's job files, a missing one said and
// previewed without, none at all an error.
void readPreviewJobs(const std::filesystem::path& data, const PreviewOptions& options, PreviewJobs& jobs,
                     PreviewReport& report) {
  namespace fs = std::filesystem;
  if (options.file) {
    if (!readFile(*options.file, jobs.stream)) throw ToolError("cannot read " + options.file->string());
    jobs.parts.push_back({options.file->filename().string(), jobs.stream});
    jobs.where = {0, 0};
    return;
  }
  bool anyJob = false;
  for (std::size_t i = 0; i < std::size(kJobFiles); ++i) {
    const fs::path p = data / kJobFiles[i];
    if (!fs::exists(p)) {
      report.warnings.push_back(std::string(kJobFiles[i]) + " is missing; previewed without it");
    } else if (!readFile(p, jobs.contents[i])) {
      throw ToolError("cannot read " + p.string());
    } else if (i != 0) {
      anyJob = true;
    }
  }
  if (!anyJob) {
    throw ToolError("no job files in " + data.string() +
                    ": print once (or run `veldata print ... --no-send`) before previewing");
  }
  jobs.parts = runParts(jobs.contents[0], jobs.contents[1], jobs.contents[2], jobs.setup);
}

// The person and the verse of the last run, as the settings record notes them; none when it
// cannot be read.
RunNames lastRunNames() {
  RunNames names;
  SYSTEM.OpenShared();
  if (LastErrorCode() == FileError::None) {
    SYSTEM.GetByNumber(1);
    if (LastErrorCode() == FileError::None) {
      names.person = SYS.LastName.str();
      names.verse = SYS.LastVerse.str();
    }
    SYSTEM.CloseFile();
  }
  return names;
}

// The preview's folder, made where it is missing and without the sheets of an earlier preview,
// which would be mistaken for this one's.
void preparePreviewFolder(const std::filesystem::path& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) throw ToolError("cannot create " + out.string() + ": " + ec.message());
  for (const auto& entry : fs::directory_iterator(out, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("SHEET", 0) == 0 && entry.path().extension() == ".PNG") fs::remove(entry.path(), ec);
  }
}

// Draws the sheets handed to it while the stream is read on: each sheet's PDF page, in order, on
// a thread of its own and its pictures on the others, each thread with a renderer of its own
// (drawing and compressing the pictures is most of a preview's time). At most a few sheets wait
// at a time, so memory holds a few sheets whatever the run's length.
class SheetDrawing {
 public:
  SheetDrawing(const std::filesystem::path& out, const PreviewOptions& options, std::vector<std::string>& files)
      : out_(out), options_(options), files_(files) {
    faceProblem_ = pdf_.faceProblem();
    if (options_.pdf) {
      const std::string path = (out_ / "PREVIEW.PDF").string();
      pdf_.startPdf(path);
      files_.push_back(path);
      threads_.emplace_back([this] { drawPdf(); });
    }
    const std::size_t workers =
        options_.dpis.empty() ? 0 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 3);
    for (std::size_t w = 0; w < workers; ++w) threads_.emplace_back([this] { drawPictures(); });
  }
  ~SheetDrawing() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      if (failure_.empty()) failure_ = "stopped";
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  SheetDrawing(const SheetDrawing&) = delete;
  SheetDrawing& operator=(const SheetDrawing&) = delete;

  const std::string& faceProblem() const { return faceProblem_; }

  // Waits while the sheets in hand are as many as are let wait; throws ToolError when drawing
  // an earlier sheet failed.
  void add(std::size_t index, std::size_t count, Sheet&& sheet, Overlay&& overlay) {
    auto item = std::make_shared<Item>();
    item->index = index;
    item->count = count;
    item->sheet = std::move(sheet);
    item->overlay = std::move(overlay);
    item->pdfDone = !options_.pdf;
    item->left = options_.dpis.size() + (options_.pdf ? 1 : 0);
    for (int dpi : options_.dpis) {
      char name[32];
      std::snprintf(name, sizeof name, "SHEET%02zu-%d.PNG", index + 1, dpi);
      item->paths.push_back((out_ / name).string());
      files_.push_back(item->paths.back());
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !failure_.empty() || inHand_.size() < kMostWaiting; });
    if (!failure_.empty()) throw ToolError(failure_);
    if (item->left == 0) return;
    inHand_.push_back(std::move(item));
    changed_.notify_all();
  }

  // Waits for every sheet and ends the PDF; throws ToolError when any output failed.
  void finish() {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !failure_.empty() || inHand_.empty(); });
      closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    if (!failure_.empty()) throw ToolError(failure_);
    if (options_.pdf) pdf_.endPdf();
  }

 private:
  static constexpr std::size_t kMostWaiting = 4;
  struct Item {
    std::size_t index = 0, count = 0;
    Sheet sheet;
    Overlay overlay;
    std::vector<std::string> paths;
    bool pdfDone = false;
    std::size_t nextPicture = 0;
    std::size_t left = 0;  // outputs not yet written
  };

  // One output of an item is written: the item goes once all are.
  void done(const std::shared_ptr<Item>& item, const std::string& error) {
    std::lock_guard lock(mutex_);
    if (!error.empty() && failure_.empty()) failure_ = error;
    if (--item->left == 0) inHand_.erase(std::find(inHand_.begin(), inHand_.end(), item));
    changed_.notify_all();
  }

  void drawPdf() {
    for (;;) {
      std::shared_ptr<Item> item;
      {
        std::unique_lock lock(mutex_);
        auto waiting = [&] {
          const auto it = std::find_if(inHand_.begin(), inHand_.end(), [](const auto& i) { return !i->pdfDone; });
          return it == inHand_.end() ? nullptr : *it;
        };
        changed_.wait(lock, [&] { return closing_ || !failure_.empty() || waiting(); });
        if (!failure_.empty()) return;
        item = waiting();
        if (!item) return;
        item->pdfDone = true;
      }
      std::string error;
      try {
        pdf_.addPdfPage(item->sheet, item->overlay, item->index, item->count);
      } catch (const ToolError& e) {
        error = e.what();
      }
      done(item, error);
    }
  }

  void drawPictures() {
    Renderer renderer;
    for (;;) {
      std::shared_ptr<Item> item;
      std::size_t k = 0;
      {
        std::unique_lock lock(mutex_);
        auto waiting = [&] {
          const auto it = std::find_if(inHand_.begin(), inHand_.end(),
                                       [&](const auto& i) { return i->nextPicture < options_.dpis.size(); });
          return it == inHand_.end() ? nullptr : *it;
        };
        changed_.wait(lock, [&] { return closing_ || !failure_.empty() || waiting(); });
        if (!failure_.empty()) return;
        item = waiting();
        if (!item) return;
        k = item->nextPicture++;
      }
      std::string error;
      try {
        renderer.writePng(item->sheet, item->overlay, options_.dpis[k], item->paths[k], item->index, item->count);
      } catch (const ToolError& e) {
        error = e.what();
      }
      done(item, error);
    }
  }

  std::filesystem::path out_;
  const PreviewOptions& options_;
  std::vector<std::string>& files_;
  Renderer pdf_;
  std::string faceProblem_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Item>> inHand_;
  bool closing_ = false;
  std::string failure_;
  std::vector<std::thread> threads_;
};

}  // namespace

PreviewReport writePreview(const std::filesystem::path& installation, const PreviewOptions& options) {
  namespace fs = std::filesystem;
  const fs::path data = installation / "VELDRANE" / "DATA";
  if (!fs::is_directory(data)) {
    throw ToolError(installation.string() + " is no installation (no VELDRANE/DATA folder)");
  }
  setDriveRoot(installation.string());
  const std::vector<PclFont> fonts = loadFonts();
  PreviewReport report;
  PreviewJobs jobs;
  readPreviewJobs(data, options, jobs, report);
  const fs::path out = installation / "VELDRANE" / "PREVIEW";
  preparePreviewFolder(out);
  SheetDrawing drawing(out, options, report.files);
  PreviewSheets sheets;
  sheets.keep = false;
  sheets.draw = [&](std::size_t si, std::size_t count, Sheet& sheet, Overlay& overlay) {
    drawing.add(si, count, std::move(sheet), std::move(overlay));
  };
  RunNames names = lastRunNames();
  names.form = options.formName;
  names.rightShift = options.rightShift;
  names.downShift = options.downShift;
  const PreviewModel m = buildPreview(jobs.parts, fonts, options.formType, names, jobs.where, sheets);
  drawing.finish();
  addToReport(m, report);
  if (!drawing.faceProblem().empty()) report.warnings.push_back(drawing.faceProblem());
  return report;
}

}  // namespace talvorin::preview
