#include "photos/photo_follow.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/new_file.hpp"
#include "base/paths.hpp"

namespace talvorin {

namespace {

// A file name made of a person's name: letters and digits kept, the rest '_'.
std::string fileNameOf(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    out += plain ? c : '_';
    if (out.size() == 60) break;
  }
  return out.empty() ? "photo" : out;
}

// Keeps a deleted person's picture as a file of the backup folder; its path, or "" when it
// could not be written (with the reason in `why`).
std::string keepAside(const PhotoEntry& entry, std::string& why) {
  const std::string backup = hostPath("\\VELDRANE\\BACKUP");
  const std::string folder = hostPath(kPhotoBackupDosPath);
  for (const std::string& dir : {backup, folder}) {
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      why = dir + ": " + std::strerror(errno);
      return {};
    }
  }
  const std::time_t now = std::time(nullptr);
  char stamp[32] = "";
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  const std::string file = folder + "/" + fileNameOf(entry.name) + "." + stamp + ".png";
  if (const int e = writeWholeFile(file, entry.image); e != 0) {
    why = file + ": " + std::strerror(e);
    return {};
  }
  return file;
}

}  // namespace

std::string keepPhotoBeforeChange(PhotoStore& store, std::string_view name) {
  if (!store.exists()) return {};
  const std::optional<PhotoEntry> photo = store.get(name);
  if (!photo) return {};
  std::string why;
  const std::string kept = keepAside(*photo, why);
  if (kept.empty()) throw BackendError(FileError::Other, "the photo it had could not be kept aside: " + why);
  return kept;
}

PhotoFollow::PhotoFollow(PhotoStore& store, std::string from, std::string to, NameInUse inUse)
    : store_(store), from_(std::move(from)), to_(std::move(to)), inUse_(std::move(inUse)) {
  if (from_.empty() || from_ == to_ || !store_.exists()) {
    settled_ = true;
    return;
  }
  const std::optional<PhotoEntry> photo = store_.get(from_);
  had_ = photo.has_value();
  if (!had_ || to_.empty()) return;
  toHadOne_ = store_.get(to_).has_value();
  if (toHadOne_) return;
  PhotoEntry copy = *photo;
  copy.name = to_;
  store_.put(copy);
  copied_ = true;
}

PhotoFollow::~PhotoFollow() {
  try {
    notWritten();
  } catch (...) {
  }
}

void PhotoFollow::notWritten() {
  if (settled_) return;
  settled_ = true;
  if (copied_) store_.remove(to_);
}

std::string PhotoFollow::written() {
  if (settled_) return {};
  settled_ = true;
  if (!had_) return {};
  std::string said;
  if (!to_.empty()) said = toHadOne_ ? to_ + " keeps the photo it had" : "the photo went with the name to " + to_;
  try {
    if (inUse_ && inUse_(from_)) {
      return said.empty() ? std::string() : said + "; " + from_ + " keeps its photo for its other records";
    }
    if (copied_) {
      store_.remove(from_);
      return said;
    }
    // The person is gone, or the new name had a photo of its own: the old one is kept aside as
    // a file, so nothing is lost and the store holds no photo of nobody.
    const std::optional<PhotoEntry> photo = store_.get(from_);
    if (!photo) return said;
    std::string why;
    const std::string kept = keepAside(*photo, why);
    const std::string lead = said.empty() ? std::string() : said + "; ";
    if (kept.empty()) return lead + "the photo of " + from_ + " stays, as it could not be kept aside: " + why;
    store_.remove(from_);
    return lead + "the photo of " + from_ + " is kept in " + kept;
  } catch (const BackendError& e) {
    return (said.empty() ? std::string() : said + "; ") + "the photo of " + from_ + " could not be removed: " + e.what();
  }
}

}  // namespace talvorin
