#include "veldata/picture_transfer.hpp"
#include "veldata/photo_transfer.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/new_file.hpp"
#include "base/paths.hpp"
#include "base/small_file.hpp"
#include "base/text.hpp"
#include "jobs/picture_boxes.hpp"
#include "preview/tool_error.hpp"

namespace talvorin::veldata {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBoxesName = "PICBOXES.TXT";
constexpr const char* kArtworkIndexName = "artwork.txt";
constexpr std::size_t kTextMostBytes = 1u << 20;

// A DOS path with a ".." part could name a file outside the installation.
bool leadsOut(std::string_view dosPath) {
  std::size_t start = 0;
  while (start <= dosPath.size()) {
    std::size_t end = dosPath.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dosPath.size();
    if (trimRight(dosPath.substr(start, end - start)) == "..") return true;
    start = end + 1;
  }
  return false;
}

// A file name of the folder itself: no folder part, nothing that leads out of it.
bool plainFileName(std::string_view name) {
  return !name.empty() && name.size() <= 200 && name.find_first_of("/\\") == std::string_view::npos &&
         name != "." && name != ".." && name.find('\0') == std::string_view::npos;
}

std::string stamp() {
  const std::time_t now = std::time(nullptr);
  char text[32] = "";
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", std::localtime(&now));
  return std::string(text) + "-" + std::to_string(processId());
}

// Puts an artwork picture at the place its box names, unless the same bytes are there; a
// different file of that name goes into the backup folder first, so nothing is lost.
void placeArtwork(const PictureBoxRow& row) {
  if (row.picture.empty()) return;
  if (leadsOut(row.file)) {
    throw BackendError(FileError::Other, "the artwork file " + row.file + " of the form '" + row.form +
                                             "' leads out of the installation");
  }
  const fs::path target = hostPath(row.file);
  std::error_code ec;
  if (fs::exists(target, ec)) {
    if (readSmallFile(target.string(), kArtworkMostBytes).bytes == row.picture) return;
    const fs::path backup = hostPath("\\VELDRANE\\BACKUP");
    fs::create_directories(backup, ec);
    const fs::path aside = backup / (target.filename().string() + "." + stamp() + ".unused");
    fs::rename(target, aside, ec);
    if (ec) {
      throw BackendError(FileError::Other, row.file + " is in the way and could not be moved to VELDRANE/BACKUP/ (" +
                                               ec.message() + ")");
    }
  }
  fs::create_directories(target.parent_path(), ec);
  if (const int e = writeWholeFile(target.string(), row.picture); e != 0) {
    throw BackendError(FileError::Other, row.file + " could not be written: " + std::error_code(e, std::generic_category()).message());
  }
}

class LocalPictureBoxStore final : public PictureBoxStore {
 public:
  std::string describe() const override { return kBoxesName; }

  bool exists() override {
    std::error_code ec;
    return fs::exists(hostPath(kPictureBoxesPath), ec);
  }

  std::vector<PictureBoxRow> rows() override { return rowsOfTable(table()); }

  std::optional<std::string> artwork(std::string_view form) override {
    const FormPictures p = table().of(form);
    if (!p.artwork) return std::nullopt;
    SmallFile f = readSmallFile(hostPath(p.artwork->file), kArtworkMostBytes);
    if (!f.error.empty()) throw BackendError(FileError::Other, f.error);
    return std::move(f.bytes);
  }

  void replaceForm(std::string_view form, const std::vector<PictureBoxRow>& rows) override {
    PictureBoxTable all = table();
    const PictureBoxTable one = checked(rows);
    for (const PictureBoxRow& row : rows) placeArtwork(row);
    all.set(form, one.of(form));
    save(all);
  }

  void replaceAll(const std::vector<PictureBoxRow>& rows) override {
    const PictureBoxTable all = checked(rows);
    for (const PictureBoxRow& row : rows) placeArtwork(row);
    if (rows.empty() && !exists()) return;
    save(all);
  }

 private:
  static PictureBoxTable table() {
    PictureBoxTable t = loadLocalPictureBoxes();
    if (!t.problem.empty()) throw BackendError(FileError::Other, t.problem);
    return t;
  }
  static PictureBoxTable checked(const std::vector<PictureBoxRow>& rows) {
    PictureBoxTable t = tableOfRows(rows);
    if (!t.problem.empty()) throw BackendError(FileError::Other, t.problem);
    for (const PictureBoxRow& row : rows) {
      if (leadsOut(row.file)) {
        throw BackendError(FileError::Other, "the artwork file " + row.file + " of the form '" + row.form +
                                                 "' leads out of the installation");
      }
    }
    return t;
  }
  static void save(const PictureBoxTable& t) {
    std::string error;
    if (!savePictureBoxes(t, error)) throw BackendError(FileError::Other, error);
  }
};

}  // namespace

std::unique_ptr<PictureBoxStore> makeLocalPictureBoxStore() { return std::make_unique<LocalPictureBoxStore>(); }

std::unique_ptr<PictureBoxStore> makePictureBoxStore() {
  try {
    std::unique_ptr<PictureBoxStore> server = serverPictureBoxStore();
    return server ? std::move(server) : makeLocalPictureBoxStore();
  } catch (const BackendError& e) {
    throw ToolError(e.what());
  }
}

fs::path picturesFolderFor(const fs::path& formsFile) {
  fs::path folder = formsFile;
  folder.replace_extension(".pictures");
  return folder;
}

std::vector<PictureBoxRow> rowsWithPictures(PictureBoxStore& store, std::size_t* unreadable) {
  std::vector<PictureBoxRow> rows = store.rows();
  for (PictureBoxRow& row : rows) {
    if (row.kind != "artwork") continue;
    try {
      row.picture = store.artwork(row.form).value_or(std::string());
    } catch (const BackendError&) {
      row.picture.clear();
    }
    if (row.picture.empty() && unreadable) ++*unreadable;
  }
  return rows;
}

std::size_t exportPictureBoxes(PictureBoxStore& store, const fs::path& folder) {
  std::vector<PictureBoxRow> rows;
  try {
    rows = rowsWithPictures(store);
  } catch (const BackendError& e) {
    throw ToolError(std::string("the picture boxes cannot be read: ") + e.what());
  }
  if (rows.empty()) return 0;
  std::error_code ec;
  const fs::path temp = folder.string() + ".new-" + std::to_string(processId());
  fs::remove_all(temp, ec);
  if (!fs::create_directory(temp, ec)) throw ToolError("cannot make " + temp.string() + ": " + ec.message());
  try {
    std::string index =
        "# Which form's artwork each picture file of this folder is: file TAB form name.\n";
    std::size_t n = 0;
    for (const PictureBoxRow& row : rows) {
      if (row.kind != "artwork" || row.picture.empty()) continue;
      char file[32];
      std::snprintf(file, sizeof file, "artwork-%03zu.pgm", ++n);
      if (writeWholeFile((temp / file).string(), row.picture) != 0) throw ToolError("cannot write " + (temp / file).string());
      index += std::string(file) + "\t" + row.form + "\n";
    }
    if (writeWholeFile((temp / kBoxesName).string(), formatPictureBoxes(tableOfRows(rows))) != 0 ||
        writeWholeFile((temp / kArtworkIndexName).string(), index) != 0) {
      throw ToolError("cannot write into " + temp.string());
    }
  } catch (...) {
    fs::remove_all(temp, ec);
    throw;
  }
  replaceFolder(temp, folder);
  return rows.size();
}

std::vector<PictureBoxRow> readPicturesFolder(const fs::path& folder) {
  const fs::path boxes = folder / kBoxesName;
  const SmallFile text = readSmallFile(boxes.string(), kTextMostBytes);
  if (!text.error.empty()) throw ToolError(text.error + " (nothing was changed)");
  const PictureBoxTable table = parsePictureBoxes(text.bytes);
  if (!table.problem.empty()) throw ToolError((folder / table.problem).string() + " (nothing was changed)");
  std::vector<PictureBoxRow> rows = rowsOfTable(table);
  for (const PictureBoxRow& row : rows) {
    if (leadsOut(row.file)) {
      throw ToolError(boxes.string() + ": the artwork of '" + row.form + "' names " + row.file +
                      ", outside the installation (nothing was changed)");
    }
  }
  const fs::path indexPath = folder / kArtworkIndexName;
  const SmallFile index = readSmallFile(indexPath.string(), kTextMostBytes);
  if (!index.error.empty()) throw ToolError(index.error + " (nothing was changed)");
  std::string_view rest = index.bytes;
  std::set<std::string> given;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    const std::string file(line.substr(0, tab));
    const std::string form(tab == std::string_view::npos ? "" : trimRight(line.substr(tab + 1)));
    if (!plainFileName(file)) {
      throw ToolError(indexPath.string() + ": \"" + file + "\" is not a file of the folder itself (nothing was changed)");
    }
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const PictureBoxRow& r) { return r.kind == "artwork" && r.form == form; });
    if (row == rows.end() || !given.insert(form).second) {
      throw ToolError(indexPath.string() + ": " + file + " is for '" + form +
                      "', which has no artwork box in PICBOXES.TXT or has another picture (nothing was changed)");
    }
    const SmallFile picture = readSmallFile((folder / file).string(), kArtworkMostBytes);
    if (!picture.error.empty()) throw ToolError(picture.error + " (nothing was changed)");
    std::string error;
    if (!parseArtwork(picture.bytes, (folder / file).string(), error)) throw ToolError(error + " (nothing was changed)");
    row->picture = picture.bytes;
  }
  return rows;
}

void importPictureBoxes(PictureBoxStore& store, const std::vector<PictureBoxRow>& rows, bool merge) {
  try {
    if (!merge) {
      store.replaceAll(rows);
      return;
    }
    std::set<std::string> forms;
    for (const PictureBoxRow& row : rows) forms.insert(row.form);
    std::vector<PictureBoxRow> all = rowsWithPictures(store);
    std::erase_if(all, [&](const PictureBoxRow& r) { return forms.count(r.form) > 0; });
    all.insert(all.end(), rows.begin(), rows.end());
    store.replaceAll(all);
  } catch (const BackendError& e) {
    throw ToolError(std::string("the picture boxes were not imported: ") + e.what());
  }
}

void prunePictureBackups(const fs::path& backupFolder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(backupFolder, ec)) {
    const fs::path p = entry.path();
    if (p.extension() != ".pictures" || !entry.is_directory(ec)) continue;
    fs::path records = p;
    records.replace_extension(".json");
    if (!fs::exists(records, ec)) fs::remove_all(p, ec);
  }
}

std::size_t copyPictureBoxes(PictureBoxStore& from, PictureBoxStore& to) {
  const std::vector<PictureBoxRow> rows = rowsWithPictures(from);
  if (rows.empty() && !to.exists()) return 0;
  to.replaceAll(rows);
  return rows.size();
}

}  // namespace talvorin::veldata
