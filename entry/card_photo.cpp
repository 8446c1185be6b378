#include "entry/card_photo.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "entry/look.hpp"
#include "jobs/picture_boxes.hpp"
#include "photos/image_decoder.hpp"
#include "photos/person_photo.hpp"
#include "photos/photo_follow.hpp"
#include "records/photo_store.hpp"
#include "screen/keys.hpp"

namespace talvorin::entry {

namespace {

// What the edit screen has chosen and not yet saved, and what the store holds for the name
// the screen last looked up (read again when the name typed changes).
struct PhotoEdit {
  enum class Change { None, Set, Remove } change = Change::None;
  PhotoEntry chosen;
  std::string lookedUp;  // the name the summary below is of
  bool looked = false;
  std::optional<PhotoSummary> kept;
  std::string problem;   // why the store could not be read
};

PhotoEdit& edit() {
  static PhotoEdit e;
  return e;
}

void lookUp(const std::string& name) {
  PhotoEdit& e = edit();
  if (e.looked && e.lookedUp == name) return;
  e.looked = true;
  e.lookedUp = name;
  e.kept.reset();
  e.problem.clear();
  if (name.empty()) return;
  try {
    if (const std::optional<PhotoEntry> entry = makePhotoStore()->get(name)) e.kept = summarizeKeptPhoto(*entry);
  } catch (const BackendError& err) {
    e.problem = err.what();
  }
}

bool pictureFile(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* ext : {".jpg", ".jpeg", ".png"}) {
    const std::string_view e(ext);
    if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

// The pictures of the intake folder, in name order; a page of them at a time in a menu.
std::optional<std::string> pickIntakeFile() {
  std::vector<std::string> names;
  const int err = Env::current().listDirectory(hostPath(kPhotoIntakeDosPath), names);
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !pictureFile(n); }),
              names.end());
  if (err != 0 || names.empty()) {
    showMessage("No JPEG or PNG in VELDRANE/PHOTOS/NEW/: copy the photo there or type its path", true);
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  constexpr std::size_t kPage = 12;
  std::size_t first = 0;
  for (;;) {
    std::vector<std::string> items;
    const std::size_t last = std::min(names.size(), first + kPage);
    for (std::size_t i = first; i < last; ++i) items.push_back(shortenedInside(names[i], 60));
    const bool more = last < names.size(), earlier = first > 0;
    if (more) items.push_back("More files ...");
    if (earlier) items.push_back("Earlier files ...");
    const int picked = askChoice("PHOTOS/NEW", {"Choose the photo (" + std::to_string(names.size()) + " pictures):"},
                                 items);
    if (picked == 0) return std::nullopt;
    const auto index = static_cast<std::size_t>(picked - 1);
    if (index < last - first) return hostPath(std::string(kPhotoIntakeDosPath) + "\\" + names[first + index]);
    if (more && index == last - first) {
      first = last;
    } else {
      first -= kPage;
    }
  }
}

// A path typed in the window of a typed line; relative paths are from the installation's
// folder. A path longer than the field scrolls inside it.
std::optional<std::string> askPhotoPath() {
  static Text<240> typed;
  const std::optional<std::string> path =
      askTypedLine("PHOTO FILE", "File:", {"JPEG or PNG; a relative path starts at the installation. [ESC] Back"},
                   typed.ref(), 78, 64);
  if (!path || path->empty()) return std::nullopt;
  return path->starts_with("/") ? *path : driveRoot() + "/" + *path;
}

// Pixels a photo needs at 300 dpi for the largest photo box of the forms (by area), and
// whether it must cover the box (fill) or only reach across it one way (fit); nullopt while no
// form has a photo box.
struct PhotoNeed {
  int width = 0, height = 0;
  bool cover = true;
};
std::optional<PhotoNeed> largestBoxNeed() {
  constexpr int kSoftDpi = 300;
  std::optional<PhotoNeed> need;
  long largest = 0;
  const PictureBoxTable table = loadPictureBoxes();
  for (const PictureBoxTable::Entry& e : table.entries) {
    if (!e.pictures.photo) continue;
    const DotBox d = boxDots(*e.pictures.photo);  // dots of 1/600 inch
    const long area = static_cast<long>(d.width) * d.height;
    if (area <= largest) continue;
    largest = area;
    need = PhotoNeed{d.width * kSoftDpi / 600, d.height * kSoftDpi / 600, e.pictures.photo->fit == PictureFit::Fill};
  }
  return need;
}

bool smallFor(const PhotoSummary& s, const PhotoNeed& need) {
  const bool wide = s.width >= need.width, tall = s.height >= need.height;
  return need.cover ? !(wide && tall) : !(wide || tall);
}

// Decodes the chosen file now, so that a file that is no good is refused at once; `refused`
// gets the whole reason, which the photo window shows on as many rows as it takes.
bool choose(const std::string& path, std::string& refused) {
  showMessage("Reading " + path + " ...");
  try {
    PhotoEdit& e = edit();
    e.chosen = makePhotoEntry("", path, path);
    e.change = PhotoEdit::Change::Set;
    const PhotoSummary size = *summarizeKeptPhoto(e.chosen);
    // A picture of too few pixels prints soft; it is still taken, as it may be all there is.
    if (const std::optional<PhotoNeed> need = largestBoxNeed(); need && smallFor(size, *need)) {
      showMessage("Small for the box: it will print soft (needs " + std::to_string(need->width) + " x " +
                  std::to_string(need->height) + " px); [F2] saves it");
    } else {
      showMessage("New photo, " + describePhotoSize(size) + ": [F2] saves it");
    }
    return true;
  } catch (const ImageError& err) {
    // The reason names the file by its path; the window names it as the list did.
    refused = err.what();
    if (refused.starts_with(path + ": ")) refused = path.substr(path.find_last_of('/') + 1) + refused.substr(path.size());
    showMessage("The file is not taken: the photo window says why", true);
    return false;
  }
}

}  // namespace

void startPhotoEdit(const ObiRecord& edited) {
  PhotoEdit& e = edit();
  e = PhotoEdit{};
  lookUp(photoName(edited.Name.view()));
}

bool photoEditPending() { return edit().change != PhotoEdit::Change::None; }

std::string photoLine(const ObiRecord& edited) {
  PhotoEdit& e = edit();
  switch (e.change) {
    case PhotoEdit::Change::Set:
      return "Photo: new, " + describePhotoSize(*summarizeKeptPhoto(e.chosen)) + " [F2] saves";
    case PhotoEdit::Change::Remove:
      return "Photo: removed when saved ([F6] to choose another)";
    case PhotoEdit::Change::None:
      break;
  }
  lookUp(photoName(edited.Name.view()));
  if (!e.problem.empty()) return shortened("Photo: cannot be read: " + e.problem, 78);
  if (!e.kept) return "Photo: none ([F6] chooses one)";
  return "Photo: " + describePhotoSize(*e.kept) + " [F6]";
}

bool editPhoto(const ObiRecord& edited) {
  const std::string name = photoName(edited.Name.view());
  if (name.empty()) {
    showMessage("Type the name first: the photo is kept under the person's name", true);
    return false;
  }
  // A file refused brings the window back with the reason, so that another can be chosen.
  const std::string shown(trimRight(edited.Name.view()));  // the window shows CP437
  std::string refused;
  for (;;) {
    std::vector<std::string> lines = {"The photo of " + shown + ":", "  " + photoLine(edited)};
    if (!refused.empty()) lines.insert(lines.end(), {"", "Not taken: " + refused});
    std::vector<std::string> items = {"Choose from VELDRANE/PHOTOS/NEW/", "Type the file's path"};
    const bool hasOne =
        edit().change == PhotoEdit::Change::Set || (edit().change == PhotoEdit::Change::None && edit().kept);
    if (hasOne) items.push_back("Remove the photo");
    items.push_back("Back");
    const int picked = askChoice("PHOTO", lines, items);
    std::optional<std::string> path;
    if (picked == 1) {
      path = pickIntakeFile();
    } else if (picked == 2) {
      path = askPhotoPath();
    } else if (picked == 3 && hasOne) {
      edit().change = edit().kept ? PhotoEdit::Change::Remove : PhotoEdit::Change::None;
      showMessage("The photo goes when the card texts are saved ([F2])");
      return true;
    }
    if (!path) return false;
    refused.clear();
    if (choose(*path, refused)) return true;
  }
}

std::string savePhotoEdit(const ObiRecord& saved) {
  PhotoEdit& e = edit();
  const std::string name = photoName(saved.Name.view());
  const std::string shown(trimRight(saved.Name.view()));  // the message row shows CP437
  const PhotoEdit::Change change = e.change;
  e.change = PhotoEdit::Change::None;
  e.looked = false;
  if (change == PhotoEdit::Change::None) return {};
  try {
    const std::unique_ptr<PhotoStore> store = makePhotoStore();
    // The photo replaced or removed is kept as a file of the backup folder first.
    keepPhotoBeforeChange(*store, name);
    if (change == PhotoEdit::Change::Set) {
      e.chosen.name = name;
      store->put(e.chosen);
      return "Saved, with the photo of " + shown;
    }
    store->remove(name);
    return "Saved; the photo of " + shown + " is removed";
  } catch (const BackendError& err) {
    return shortened("The card texts are saved, the photo not: " + std::string(err.what()), 78);
  }
}

}  // namespace talvorin::entry
