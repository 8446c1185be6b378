#pragma once
// Sequential text-line files of CP437 bytes. Each operation reports through
// LastErrorCode/LastErrorText.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/env.hpp"
#include "base/file_error.hpp"

namespace talvorin {

class TextFile {
 public:
  // The shortest line record ReadLine delivers: shorter lines are filled with blanks to it.
  static constexpr std::size_t kRecordWidth = 255;

  explicit TextFile(std::string dosPath = {});
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // The file's name field (a DOS path); trailing blanks are not part of the name.
  void setName(std::string_view dosPath);
  const std::string& name() const { return name_; }

  // Make the file empty (replacing a file of that name) and ready to append.
  void CreateTextFile();
  // Make the file empty and ready to append, failing if a file of that name already exists.
  void CreateNewTextFile();
  // Open an existing file for reading.
  void OpenTextFile();
  void RewindTextFile();
  // True when no line is left to read.
  bool TextFileAtEnd();
  // The next line without its line end, filled with blanks to kRecordWidth (a longer line is
  // delivered whole). A line ends at CR LF, LF CR, a lone CR or a lone LF.
  void ReadLine(std::string& record);
  // Write the record without its trailing blanks, then CR LF. Appends are buffered: a write
  // failure is reported by the append that met it or at the latest by CloseTextFile, and
  // after one every later append reports it too.
  void AppendLine(std::string_view record);
  void CloseTextFile();
  // Delete the file named by the name field.
  void RemoveFile();
  // Give the file named by the name field the new name (replacing a file of that name).
  void RenameFile(std::string_view newDosPath);

 private:
  bool fill();
  // Opens the file empty for appending, replacing a file of that name or failing on one.
  void create(bool mustBeNew);
  // Sends the buffered appends to the file; false (with writeError_ set) when that fails.
  bool flushWrites();
  std::string name_;
  std::unique_ptr<ReadableFile> in_;           // while reading
  int readError_ = 0;  // the errno of a failed read since the file was opened or rewound
  std::unique_ptr<WritableFile> out_;          // while writing
  int writeError_ = 0;  // the errno of the first failed write since the file was created
  std::string buf_;
  std::string line_;  // ReadLine's scratch
  std::size_t pos_ = 0;
  bool eof_ = false;
};

// "IsNumeric": the text holds a number (blanks around it allowed; an empty text is not one).
bool IsNumeric(std::string_view text);
// "LeftAligned": the text without leading blanks, padded with blanks to its original length.
std::string LeftAligned(std::string_view text);

}  // namespace talvorin
