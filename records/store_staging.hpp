#pragma once
// Replacing every record of a data file at once (the data tool's import): the new records go
// into a staged store beside the file's own, under a name of this process, and the staged store
// then takes the file's place in one step. Until then nobody sees any of them; a staging that
// never takes the place is removed. The staged store is made, filled and read through the
// ordinary store of its layout (createForLoad, addAll, rebuildKeys), so this works the same on
// every kind of store.

#include <filesystem>
#include <memory>

#include "records/record_backend.hpp"

namespace talvorin {

class RecordStaging {
 public:
  virtual ~RecordStaging() = default;

  // The layout of the staged store: the file's own under the staged name.
  virtual const RecordLayout& staged() const = 0;
  // True when the file's own records may be read on another thread while the staged store is
  // filled (stores that share no connection between files).
  virtual bool readsBeside() const = 0;
  // Puts the staged store in the place of the file's own (creating the file when it is
  // missing): its records go, the staged ones take its name and keys. Refused, with nothing
  // changed and the staged store kept for discard(), while another program has the file open.
  // Throws BackendError with the text the user sees.
  virtual void replace() = 0;
  // Removes the staged store; harmless when there is none or it took the file's place.
  virtual void discard() noexcept = 0;
};

// The staging of a replacement of the layout's file, on the store that holds the file; what
// stagings of processes that ended (killed or crashed) left is removed first. Throws
// BackendError (DATABASE.CFG is wrong, the server cannot be reached).
std::unique_ptr<RecordStaging> makeRecordStaging(const RecordLayout& layout);

// True when the staging file of an import (FILE.DAT.import-PID, or one of its journals) belongs
// to an import that still runs, so it must be left alone.
bool stagingInUse(const std::filesystem::path& staging);

}  // namespace talvorin
