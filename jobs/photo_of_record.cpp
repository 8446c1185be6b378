#include "jobs/photo_of_record.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "base/file_error.hpp"
#include "photos/person_photo.hpp"
#include "photos/photo_follow.hpp"
#include "records/store_factory.hpp"
#include "shell/records.hpp"

namespace talvorin {

bool personNameInUse(std::string_view name) {
  const std::unique_ptr<RecordBackend> people = makeRecordBackend(kObiLayout);
  people->open(OpenMode::ReadOnly);
  Row row;
  return people->getByKey(Value{0, std::string(name)}, row).has_value();
}

std::int32_t restoreVersionWithPhoto(RecordFile& file, std::int64_t id, bool keyMustBeFree, std::string& said) {
  said.clear();
  if (file.layout().fileName != kObiLayout.fileName) {
    return file.RestoreVersion(id, keyMustBeFree);
  }
  // The name the version gives back, and the record's present one (a deleted record has none:
  // its photo, if it had one, was kept aside when it went).
  std::string from, to;
  if (!file.ReadVersion(id)) return 0;
  const auto* buffer = static_cast<const ObiRecord*>(file.buffer());
  to = photoName(buffer->Name.view());
  std::int32_t present = 0;
  const std::vector<RecordVersion> version = file.History(id + 1, 1);
  if (!version.empty() && version.front().id == id && !version.front().deleted) present = version.front().recordNumber;
  if (present > 0) {
    file.GetByNumber(present);
    if (LastErrorCode() == FileError::None) from = photoName(buffer->Name.view());
  }
  std::unique_ptr<PhotoStore> store;
  std::optional<PhotoFollow> follow;
  if (!from.empty() && from != to) {
    try {
      store = makePhotoStore();
      follow.emplace(*store, from, to, personNameInUse);
    } catch (const BackendError& e) {
      setFileError(FileError::Other, std::string("the photo cannot follow the name back: ") + e.what());
      return 0;
    }
  }
  const std::int32_t n = file.RestoreVersion(id, keyMustBeFree);
  if (follow) {
    try {
      if (n != 0) {
        said = follow->written();
      } else {
        follow->notWritten();
      }
    } catch (const BackendError& e) {
      said = std::string("the copy of the photo under the restored name stays: ") + e.what();
    }
  }
  return n;
}

}  // namespace talvorin
