#include "veldata/installation.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "photos/grey_image.hpp"
#include "photos/image_decoder.hpp"
#include "preview/tool_error.hpp"
#include "records/photo_store.hpp"
#include "shell/records.hpp"
#include "veldata/data_store.hpp"
#include "veldata/embedded_files.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {

namespace fs = std::filesystem;

namespace {

// A folder made for building an installation; removed unless released.
class StagingFolder {
 public:
  explicit StagingFolder(const fs::path& parent) {
    // mkdtemp overwrites the X's in place, so pattern then holds the real name.
    std::string pattern = (parent / ".veldata-new-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw ToolError("cannot create a folder in " + parent.string() + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  // Runs after success too, when VELDRANE has been moved out and just the emptied folder remains.
  // The error code keeps a failed removal from throwing here.
  ~StagingFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void writeFile(const fs::path& path, std::string_view bytes, fs::perms perms) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings a late write error, such as a full disk, into the test below.
    out.flush();
    if (!out) throw ToolError("cannot write " + path.string());
  }
  fs::permissions(path, perms);
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Refuses a directory that already holds (part of) an installation.
void requireFree(const fs::path& dir) {
  const fs::path veldrane = dir / "VELDRANE";
  std::error_code ec;
  // symlink_status does not follow links, so a VELDRANE that is a symbolic link is refused, even a
  // dangling one or one to an empty folder.
  if (fs::exists(fs::symlink_status(veldrane, ec)) &&
      !(fs::is_directory(fs::symlink_status(veldrane, ec)) && fs::is_empty(veldrane, ec))) {
    throw ToolError(veldrane.string() +
                    " already exists: this directory holds an installation, which is never overwritten "
                    "(nothing was changed). Choose another directory, or remove it first.");
  }
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
    throw ToolError(dir.string() + " is not a directory");
  }
}

// The records of the demo for one data file.
std::vector<RecordImage> demoRecords(const RecordLayout& layout) {
  const std::string name(layout.fileName.substr(0, layout.fileName.find('.')));
  // For example, FORMS.DAT takes its records from demo/FORMS.json.
  const std::string path = name == "FONTS" ? "fonts/FONTS.json" : "demo/" + name + ".json";
  const std::optional<std::string_view> text = embeddedFile(path);
  if (!text) throw ToolError("this build of veldata carries no " + path);
  return fromJson(layout, *text, path);
}

// The demo person with a photo, and the photo: a grey head and shoulders on a lighter ground,
// drawn here so that the demo needs no picture from elsewhere. 340 x 480 pixels is more than
// the demo folder's photo box (0.75 x 1.05 in) needs at 300 dpi.
constexpr const char* kDemoPhotoName = "Thomas O'Neill";
GreyImage demoPortrait() {
  constexpr int kWidth = 340, kHeight = 480;
  GreyImage image{kWidth, kHeight, std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight)};
  const auto inside = [](double x, double y, double cx, double cy, double rx, double ry) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int value = 235 - 40 * y / kHeight;  // the ground darkens towards the bottom
      if (inside(x, y, kWidth * 0.5, kHeight * 1.02, kWidth * 0.46, kHeight * 0.36)) value = 90;
      if (inside(x, y, kWidth * 0.5, kHeight * 0.40, kWidth * 0.21, kHeight * 0.22)) value = 150;
      image.pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(value);
    }
  }
  return image;
}

void build(const fs::path& dir, bool demo, std::ostream& log) {
  requireFree(dir);
  log << "Creating " << (demo ? "a demo installation" : "an installation") << " in " << dir.string() << "\n";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw ToolError("cannot create " + dir.string() + ": " + ec.message());

  StagingFolder staging(dir);
  const fs::path veldrane = staging.path() / "VELDRANE";
  fs::create_directories(veldrane / "DATA");
  // The intake folder the records program's photo window lists (F6): photos are copied there.
  fs::create_directories(veldrane / "PHOTOS" / "NEW");

  const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec;
  const auto plain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                     fs::perms::others_read;
  const std::vector<EmbeddedFile> kit = embeddedFolder("kit");
  if (kit.empty()) throw ToolError("this build of veldata carries no installation kit");
  for (const EmbeddedFile& f : kit) {
    const std::string_view name = baseName(f.path);
    writeFile(veldrane / std::string(name), f.bytes, endsWith(name, ".BAT") ? exec : plain);
  }
  if (demo) {
    const std::optional<std::string_view> map = embeddedFile("demo/PRINTERS.CFG");
    if (!map) throw ToolError("this build of veldata carries no demo printer map");
    writeFile(veldrane / "PRINTERS.CFG", *map, plain);
    fs::create_directories(veldrane / "SPOOL");
  }

  {
    DriveRootScope root(staging.path());
    for (int i = 0; i < kDataFileCount; ++i) {
      const RecordLayout& layout = *allLayouts()[i];
      const std::vector<RecordImage> records = demo ? demoRecords(layout) : std::vector<RecordImage>{};
      writeNewFile(layout, records);
      log << "  " << layout.fileName << ": " << records.size() << (records.size() == 1 ? " record\n" : " records\n");
    }
    if (demo) {
      const std::optional<std::string_view> boxes = embeddedFile("demo/PICBOXES.TXT");
      if (!boxes) throw ToolError("this build of veldata carries no demo picture boxes");
      writeFile(veldrane / "DATA" / "PICBOXES.TXT", *boxes, plain);
      try {
        makePhotoStore()->put(PhotoEntry{kDemoPhotoName, encodeGreyPng(demoPortrait()), "made by veldata demo",
                                         static_cast<std::int64_t>(std::time(nullptr))});
      } catch (const std::exception& e) {
        throw ToolError(std::string("cannot keep the demo photo: ") + e.what());
      }
      log << "  PICBOXES.TXT: a photo box on the two-card folder; PHOTOS.DB: the photo of " << kDemoPhotoName << "\n";
    }
  }

  // An empty VELDRANE/ left by an earlier attempt is replaced; anything else was refused above.
  fs::remove(dir / "VELDRANE", ec);
  fs::rename(veldrane, dir / "VELDRANE", ec);
  if (ec) throw ToolError("cannot move the new installation into " + dir.string() + ": " + ec.message());
}

}  // namespace

void initInstallation(const fs::path& dir, std::ostream& log) {
  build(dir, false, log);
  log << "Done. Set the printer in " << (dir / "VELDRANE" / "PRINTERS.CFG").string()
      << " and start the program from " << dir.string() << ".\n";
}

void demoInstallation(const fs::path& dir, std::ostream& log) {
  build(dir, true, log);
  log << "Done. Print jobs are saved in " << (dir / "VELDRANE" / "SPOOL").string()
      << "; start the program from " << dir.string() << ".\n";
}

}  // namespace talvorin::veldata
