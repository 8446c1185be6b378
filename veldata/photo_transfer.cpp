#include "veldata/photo_transfer.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/new_file.hpp"
#include "base/small_file.hpp"
#include "photos/image_decoder.hpp"
#include "photos/person_photo.hpp"
#include "preview/tool_error.hpp"
#include "records/store_factory.hpp"
#include "shell/records.hpp"
#include "veldata/check.hpp"
#include "veldata/json_parser.hpp"

namespace talvorin::veldata {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kIndexName = "photos.json";
// An index of more than this is not one the tool wrote.
constexpr std::size_t kIndexMostBytes = 16u << 20;

struct IndexEntry {
  std::string name, file, source;
  std::int64_t addedAt = 0;
};

// A file name of the folder itself: no folder part, nothing that leads out of it.
bool plainFileName(const std::string& name) {
  return !name.empty() && name.size() <= 200 && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name != "." && name != ".." && name.find('\0') == std::string::npos;
}

std::vector<IndexEntry> readIndex(const fs::path& folder) {
  const fs::path index = folder / kIndexName;
  const SmallFile file = readSmallFile(index.string(), kIndexMostBytes);
  if (!file.error.empty()) throw ToolError(file.error);
  std::vector<IndexEntry> entries;
  try {
    const nlohmann::ordered_json doc = parseJsonValue(file.bytes);
    for (const auto& e : doc.at("photos")) {
      IndexEntry entry;
      entry.name = e.at("Name").get<std::string>();
      entry.file = e.at("File").get<std::string>();
      entry.source = e.value("Source", std::string());
      entry.addedAt = e.value("AddedAt", std::int64_t{0});
      if (entry.name.empty()) throw ToolError(index.string() + ": a photo without a Name");
      if (!plainFileName(entry.file)) {
        throw ToolError(index.string() + ": the photo of " + entry.name + " names \"" + entry.file +
                        "\", not a file of the folder itself");
      }
      entries.push_back(std::move(entry));
    }
  } catch (const JsonSyntaxError& e) {
    throw ToolError(index.string() + " is not an index of photos (not valid JSON" + (e.hasPlace() ? " " : ": ") + e.what() + ")");
  } catch (const json::exception& e) {
    throw ToolError(index.string() + " is not an index of photos (" + e.what() + ")");
  }
  return entries;
}

// The kept photo made from one entry of a folder: decoded and checked, as attaching one is.
PhotoEntry photoFromFolder(const fs::path& folder, const IndexEntry& e) {
  PhotoEntry photo;
  try {
    photo = makePhotoEntry(e.name, (folder / e.file).string(), e.source);
  } catch (const ImageError& err) {
    throw ToolError("the photo of " + e.name + ": " + err.what() + " (nothing was changed)");
  }
  if (e.addedAt != 0) photo.addedAt = e.addedAt;
  return photo;
}

}  // namespace

fs::path photosFolderFor(const fs::path& recordsFile) {
  fs::path folder = recordsFile;
  folder.replace_extension(".photos");
  return folder;
}

std::size_t exportPhotos(PhotoStore& store, const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  const fs::path temp = folder.string() + ".new-" + std::to_string(processId());
  fs::remove_all(temp, ec);
  json index = json::object();
  index["photos"] = json::array();
  try {
    store.scan([&](const PhotoEntry& e) {
      if (n == 0 && !fs::create_directory(temp, ec)) {
        throw ToolError("cannot make " + temp.string() + ": " + ec.message());
      }
      char file[32];
      std::snprintf(file, sizeof file, "%05zu.png", n + 1);
      if (writeWholeFile((temp / file).string(), e.image) != 0) {
        throw ToolError("cannot write " + (temp / file).string());
      }
      index["photos"].push_back({{"Name", e.name}, {"File", file}, {"Source", e.source}, {"AddedAt", e.addedAt}});
      ++n;
    });
    if (n == 0) return 0;
    if (writeWholeFile((temp / kIndexName).string(), index.dump(2) + "\n") != 0) {
      throw ToolError("cannot write " + (temp / kIndexName).string());
    }
  } catch (const BackendError& e) {
    fs::remove_all(temp, ec);
    throw ToolError(std::string("the photos cannot be read: ") + e.what());
  } catch (...) {
    fs::remove_all(temp, ec);
    throw;
  }
  replaceFolder(temp, folder);
  return n;
}

void replaceFolder(const fs::path& temp, const fs::path& folder) {
  std::error_code ec;
  // An older folder of the name goes only once the new one is in its place.
  const fs::path old = folder.string() + ".old-" + std::to_string(processId());
  const bool hadOld = fs::exists(folder, ec);
  if (hadOld) fs::rename(folder, old, ec);
  if (ec) {
    fs::remove_all(temp, ec);
    throw ToolError("cannot replace " + folder.string());
  }
  fs::rename(temp, folder, ec);
  if (ec) {
    const std::string why = ec.message();
    if (hadOld) fs::rename(old, folder, ec);
    fs::remove_all(temp, ec);
    throw ToolError("cannot make " + folder.string() + ": " + why);
  }
  if (hadOld) fs::remove_all(old, ec);
}

std::size_t checkPhotosFolder(const fs::path& folder) {
  const std::vector<IndexEntry> entries = readIndex(folder);
  for (const IndexEntry& e : entries) photoFromFolder(folder, e);
  return entries.size();
}

std::size_t importPhotos(PhotoStore& store, const fs::path& folder) {
  const std::vector<IndexEntry> entries = readIndex(folder);
  try {
    store.replaceAll([&](const std::function<void(const PhotoEntry&)>& add) {
      for (const IndexEntry& e : entries) add(photoFromFolder(folder, e));
    });
  } catch (const BackendError& e) {
    throw ToolError(std::string("the photos were not imported: ") + e.what());
  }
  return entries.size();
}

std::size_t mergePhotos(PhotoStore& store, const fs::path& folder) {
  const std::vector<IndexEntry> entries = readIndex(folder);
  checkPhotosFolder(folder);
  try {
    for (const IndexEntry& e : entries) store.put(photoFromFolder(folder, e));
  } catch (const BackendError& e) {
    throw ToolError(std::string("the photos were not all imported: ") + e.what());
  }
  return entries.size();
}

void prunePhotoBackups(const fs::path& backupFolder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(backupFolder, ec)) {
    const fs::path p = entry.path();
    if (p.extension() != ".photos" || !entry.is_directory(ec)) continue;
    fs::path records = p;
    records.replace_extension(".json");
    if (!fs::exists(records, ec)) fs::remove_all(p, ec);
  }
}

std::size_t copyPhotos(PhotoStore& from, PhotoStore& to) {
  std::size_t n = 0;
  to.replaceAll([&](const std::function<void(const PhotoEntry&)>& add) {
    from.scan([&](const PhotoEntry& e) {
      add(e);
      ++n;
    });
  });
  return n;
}

void checkPhotos(CheckResult& result) {
  std::unique_ptr<PhotoStore> store;
  std::unique_ptr<RecordBackend> people;
  try {
    store = makePhotoStore();
    if (!store->exists()) return;
    people = makeRecordBackend(kObiLayout);
    people->open(OpenMode::ReadOnly);
  } catch (const BackendError& e) {
    result.addProblem(std::string("the photos were not checked: ") + e.what());
    return;
  }
  int unreadable = 0, strangers = 0;
  try {
    store->scan([&](const PhotoEntry& e) {
      if (e.image.empty()) {
        if (++unreadable <= 10) result.addProblem("the photo of " + e.name + " is missing: its picture is empty");
        return;
      }
      try {
        decodeImage(e.image, ImageTarget{});
      } catch (const ImageError& err) {
        if (++unreadable <= 10) result.addProblem("the photo of " + e.name + " cannot be read: " + err.what());
        return;
      }
      Row row;
      if (!people->getByKey(Value{0, e.name}, row) && ++strangers <= 10) {
        result.addNote("the photo of " + e.name + " belongs to nobody in OBITDATA.DAT (no card texts of that "
                       "name); it is not printed");
      }
    });
  } catch (const BackendError& e) {
    result.addProblem(std::string("the photos cannot be read: ") + e.what());
  }
  if (unreadable > 10) result.addProblem("... and " + std::to_string(unreadable - 10) + " more photos that cannot be read");
  if (strangers > 10) result.addNote("... and " + std::to_string(strangers - 10) + " more photos of nobody");
}

}  // namespace talvorin::veldata
