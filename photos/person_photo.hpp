#pragma once
// Each person's photo as the programs use it: made from an image file once, when it is chosen
// (decoded, upright, grey, at the size the largest photo box needs), kept in the photo store
// under the person's name, and read back by a print run without decoding a camera file again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "photos/grey_image.hpp"
#include "records/photo_store.hpp"

namespace talvorin {

// The name a photo is kept under for a name as the records hold it (code page 437, blank
// padded): UTF-8, trailing blanks cut.
std::string photoName(std::string_view cp437Name);

// The kept photo of the person (a name as the records hold it), decoded; nullopt when the
// person has none. A photo that cannot be read, or a store that cannot be reached, is also
// nullopt, with the reason in `problem` when one is given (and "" when there is simply none).
std::optional<GreyImage> loadPersonPhoto(std::string_view cp437Name, std::string* problem = nullptr);

// What the screens and the data tool show of a kept photo.
struct PhotoSummary {
  int width = 0, height = 0;  // pixels
  std::size_t bytes = 0;      // as kept
  std::string source;         // the file it was made from
};
// The size of a kept picture file, from its header alone; nullopt when it is not one.
std::optional<PhotoSummary> summarizeKeptPhoto(const PhotoEntry& entry);
// "1500 x 2100 pixels (2.50 x 3.50 in at 600 dpi), 1.2 MB"
std::string describePhotoSize(const PhotoSummary& summary);

// The entry kept for a person's photo made from the image file at the host path (decoded and
// scaled first, so a file that is no good throws ImageError before anything is stored).
// `source` is the file's name as the user gave it.
PhotoEntry makePhotoEntry(std::string_view name, const std::string& hostPath, std::string_view source);

// Makes the entry from the file and stores it, replacing the person's photo there was. Throws
// ImageError (the file) or BackendError (the store); either way the store is as it was.
PhotoSummary attachPersonPhoto(PhotoStore& store, std::string_view name, const std::string& hostPath,
                               std::string_view source);

}  // namespace talvorin
