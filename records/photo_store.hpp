#pragma once
// The store of the people's photos, beside the six record files and apart from them, so that
// no record layout changes: one entry a person, named by the person's name as the card texts
// hold it (OBI.Name in UTF-8, trailing blanks cut), holding the photo's picture file as the
// photos layer encodes it. On local files it is the SQLite database PHOTOS.DB in the data
// folder; on a database server the table "talvorin_photos", so every workstation prints it.
// Every call throws BackendError with a sentence naming the store and the cause.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_backend.hpp"

namespace talvorin {

inline constexpr std::string_view kPhotoFileDosPath = "\\VELDRANE\\DATA\\PHOTOS.DB";
inline constexpr std::string_view kPhotoTable = "talvorin_photos";

struct PhotoEntry {
  std::string name;         // the person's name
  std::string image;        // the picture file's bytes
  std::string source;       // the file it was made from, as the user named it
  std::int64_t addedAt = 0; // seconds since 1970
};

class PhotoStore {
 public:
  virtual ~PhotoStore() = default;
  // What the store is, for messages ("PHOTOS.DB", "the photos table on the server").
  virtual std::string describe() const = 0;
  // Whether the store exists at all (a new installation has none until the first photo).
  virtual bool exists() = 0;
  // The entry of a person; nullopt when the person has no photo.
  virtual std::optional<PhotoEntry> get(std::string_view name) = 0;
  // Sets a person's photo, replacing one there was, in one transaction (the store is made on
  // the first).
  virtual void put(const PhotoEntry& entry) = 0;
  // Removes a person's photo; false when there was none.
  virtual bool remove(std::string_view name) = 0;
  // The names of the people with a photo, in byte order.
  virtual std::vector<std::string> names() = 0;
  // Every entry in name order, one at a time.
  virtual void scan(const std::function<void(const PhotoEntry&)>& fn) = 0;
  // Replaces every entry by those `fill` hands to the function it is given, one at a time (so
  // a move or an import never holds every photo in memory), in one transaction: all of them
  // or, when anything throws, the old ones.
  using PhotoFill = std::function<void(const std::function<void(const PhotoEntry&)>& add)>;
  virtual void replaceAll(const PhotoFill& fill) = 0;
};

// The store of the installation: local unless \VELDRANE\DATABASE.CFG names a server.
std::unique_ptr<PhotoStore> makePhotoStore();
// The local store in a SQLite file at the host path.
std::unique_ptr<PhotoStore> makeSqlitePhotoStore(const std::string& hostPath);
// The store on the server of a libpq service.
std::unique_ptr<PhotoStore> makePostgresPhotoStore(const std::string& service);

}  // namespace talvorin
