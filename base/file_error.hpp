#pragma once
// The condition of the last file operation, kept for LastErrorCode / LastErrorText.
// Every record-file and text-file operation sets it; success clears it.

#include <string>
#include <string_view>

namespace talvorin {

enum class FileError {
  None = 0,
  NotFound = 2,
  AccessDenied = 5,     // the store lets this program read the file but not write it
  KeysNeedRebuilding = 46,
  MemoMissing = 47,
  NoMoreRecords = 33,   // a sequential read found no record after (before) the position
  RecordNotFound = 35,  // no record with that key or record number
  Other = 90,
};

// Condition of the last file operation (record or text file).
FileError LastErrorCode();
// Text of the last file operation's error; empty after success.
const std::string& LastErrorText();

// Used by the file runtime itself.
void setFileError(FileError code, std::string text);
void clearFileError();

}  // namespace talvorin
