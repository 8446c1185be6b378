#pragma once
// The people's photos where the card texts go: a folder beside an exported or imported file of
// card texts (OUT.json -> OUT.photos/, an index photos.json and one PNG a person), the backups
// of an import, a move between stores, and the check of an installation.

#include <cstddef>
#include <filesystem>
#include <string>

#include "records/photo_store.hpp"

namespace talvorin::veldata {

struct CheckResult;

// The photos folder that goes with a file of card texts: the same name, ".photos" for its
// extension.
std::filesystem::path photosFolderFor(const std::filesystem::path& recordsFile);

// Writes every photo of the store into `folder`, made under a temporary name and renamed into
// place (an older folder of that name is replaced); none is made when the store has no photo.
// The number written. Throws ToolError.
std::size_t exportPhotos(PhotoStore& store, const std::filesystem::path& folder);

// Puts the complete folder `temp` in the place of `folder` (an export's folder beside its file):
// an older folder of the name goes only once the new one is in its place, and comes back when the
// new one cannot be put there. Throws ToolError; `temp` is removed then.
void replaceFolder(const std::filesystem::path& temp, const std::filesystem::path& folder);

// Reads every picture of a photos folder (its index and files, each a JPEG or PNG) and checks
// it, changing nothing; the number of photos. Throws ToolError naming the bad entry.
std::size_t checkPhotosFolder(const std::filesystem::path& folder);

// Replaces the store's photos by those of the folder, all or nothing; the number. Throws
// ToolError.
std::size_t importPhotos(PhotoStore& store, const std::filesystem::path& folder);

// Sets or replaces the photo of each person of the folder, leaving the others (an import that
// merges); the number. Every picture is checked before the first is written. Throws ToolError.
std::size_t mergePhotos(PhotoStore& store, const std::filesystem::path& folder);

// Removes the photos folders of backups whose file of records is gone.
void prunePhotoBackups(const std::filesystem::path& backupFolder);

// Copies every photo of one store into the other (replacing what it held); the number.
// Throws BackendError.
std::size_t copyPhotos(PhotoStore& from, PhotoStore& to);

// The check of the installation's photos (drive root set): the store readable, every picture
// readable, and each belonging to a person of the card texts.
void checkPhotos(CheckResult& result);

}  // namespace talvorin::veldata
