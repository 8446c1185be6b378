#pragma once
// The person's photo beside the OBITDATA records it belongs to (by name key): whether a name is
// still held by a record, and a restore of an earlier version that gives back an earlier name,
// with the photo following that name in the same step.

#include <cstdint>
#include <string>
#include <string_view>

#include "records/record_file.hpp"

namespace talvorin {

// Whether any record of OBITDATA has the name key (UTF-8, trailing blanks cut), read through a
// store of its own so that no open file of a screen moves. Throws BackendError.
bool personNameInUse(std::string_view name);

// RecordFile::RestoreVersion, and for OBITDATA the photo of the record's present name follows
// to the name the version gives back (photos/photo_follow.hpp): copied before, the old name's
// dropped once the restore is made, put back when it is not. What became of the photo goes
// into `said` ("" nothing to say); a photo store that cannot be reached refuses the restore
// with the file error set, so nothing changes.
std::int32_t restoreVersionWithPhoto(RecordFile& file, std::int64_t id, bool keyMustBeFree, std::string& said);

}  // namespace talvorin
