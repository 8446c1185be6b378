#include "base/file_error.hpp"

#include <utility>

#include "base/program_state.hpp"

namespace talvorin {

namespace {

struct FileErrorState {
  FileError code = FileError::None;
  std::string text;
};

// Never destroyed: files closed by global objects at exit may still set it.
FileErrorState& state() {
  static auto* s = new FileErrorState;
  return *s;
}

}  // namespace

FileError LastErrorCode() { return state().code; }

const std::string& LastErrorText() { return state().text; }

void setFileError(FileError code, std::string text) {
  state().code = code;
  state().text = std::move(text);
}

void clearFileError() {
  state().code = FileError::None;
  state().text.clear();
}

namespace {
const ProgramStateReset kReset(0, &clearFileError);
}  // namespace

}  // namespace talvorin
