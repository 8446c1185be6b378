#pragma once
// A person's photo following their record: the photo store keeps it under the name key the
// card texts hold, so when a save changes that name, or deletes the record, the photo goes with
// it in two steps around the record's write, so that a failure leaves both as they were:
//   before the write (the constructor): a rename copies the photo of the old name to the new
//     one (the new name keeps a photo it has: it belongs to the records of that name);
//   after it, `written()`: the old name's photo goes, unless another record still has that
//     name key; a photo no record can use any more (a deleted person's, or a renamed one's
//     whose new name had its own) is first saved as a PNG file into
//     VELDRANE/BACKUP/PHOTOS/, so a restored record can have it again;
//   or `notWritten()` (also the destructor's): the copy made is removed again.

#include <functional>
#include <string>
#include <string_view>

#include "records/photo_store.hpp"

namespace talvorin {

inline constexpr std::string_view kPhotoBackupDosPath = "\\VELDRANE\\BACKUP\\PHOTOS";

// Before the photo kept for `name` is replaced or removed, it is saved as a PNG file into
// VELDRANE/BACKUP/PHOTOS/, so that nothing is lost: the file's path, "" when the name had no
// photo. Throws BackendError when it cannot be saved there: the photo must then stay as it is.
std::string keepPhotoBeforeChange(PhotoStore& store, std::string_view name);

class PhotoFollow {
 public:
  // Whether a record other than the one written still has the name key (UTF-8).
  using NameInUse = std::function<bool(std::string_view name)>;

  // `from` and `to` are names as photos are kept (photoName); `to` is empty for a deletion.
  // Nothing happens when they are the same or `from` has no photo. Throws BackendError when the
  // store cannot be read or written: the record must then not be written.
  PhotoFollow(PhotoStore& store, std::string from, std::string to, NameInUse inUse);
  ~PhotoFollow();
  PhotoFollow(const PhotoFollow&) = delete;
  PhotoFollow& operator=(const PhotoFollow&) = delete;

  // The record was written: the old name's photo goes where no record uses it. What became of
  // the photo, for the user ("" when there was none to move).
  std::string written();
  // The record was not written: the store is put back as it was.
  void notWritten();

 private:
  PhotoStore& store_;
  std::string from_, to_;
  NameInUse inUse_;
  bool had_ = false;       // `from` has a photo
  bool copied_ = false;    // it was copied to `to`
  bool toHadOne_ = false;  // `to` already had a photo of its own
  bool settled_ = false;
};

}  // namespace talvorin
