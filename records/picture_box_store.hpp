#pragma once
// The forms' photo and artwork boxes on a database server: one row a box, keyed by the form's
// name and the box's kind, the artwork's picture file held in its row, so every workstation of
// the installation prints a form with the boxes (and the artwork) another one set. On local
// files the boxes stay in PICBOXES.TXT and the artwork in its own files (jobs/picture_boxes).
// Every call throws BackendError with a sentence naming the store and the cause.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_backend.hpp"

namespace talvorin {

inline constexpr std::string_view kPictureBoxTable = "talvorin_picture_boxes";

struct PictureBoxRow {
  std::string form;     // the form's name, trailing blanks cut
  std::string kind;     // "photo" or "artwork"
  std::string box;      // the box as the Forms screen types it: "0.25 0.40 2.00 2.50 in fill"
  std::string file;     // artwork: its picture file as the Forms screen named it; else empty
  std::string picture;  // artwork: the picture file's bytes (left empty by rows())
  friend bool operator==(const PictureBoxRow&, const PictureBoxRow&) = default;
};

class PictureBoxStore {
 public:
  virtual ~PictureBoxStore() = default;
  // What the store is, for messages.
  virtual std::string describe() const = 0;
  // Whether the store has been made (a server holds none until the first box).
  virtual bool exists() = 0;
  // Every box in form and kind order, without the artwork's picture.
  virtual std::vector<PictureBoxRow> rows() = 0;
  // The artwork picture of a form; nullopt when the form has no artwork box.
  virtual std::optional<std::string> artwork(std::string_view form) = 0;
  // Replaces the boxes of one form by `rows` (none: the form has no boxes), in one transaction.
  virtual void replaceForm(std::string_view form, const std::vector<PictureBoxRow>& rows) = 0;
  // Replaces every box by `rows`, pictures included, in one transaction: all or the old ones.
  virtual void replaceAll(const std::vector<PictureBoxRow>& rows) = 0;
};

// The boxes on the server of a libpq service.
std::unique_ptr<PictureBoxStore> makePostgresPictureBoxStore(const std::string& service);

}  // namespace talvorin
