#pragma once
// The report writer: writes fixed detail images to the file named by a text variable.
// A leading "+" on the name means append. Write failures are reported through
// LastErrorCode/LastErrorText and can be checked with failed().

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/env.hpp"
#include "base/file_error.hpp"
#include "base/text.hpp"

namespace talvorin {

class Report {
 public:
  struct Options {
    std::int16_t* pageCounter = nullptr;  // set to 1 when the page header is written
    std::int16_t* lineCounter = nullptr;  // counts the details written
    std::string header;                   // page header image, written by OpenReport
    std::string footer;                   // page footer image, written by CloseReport
  };

  // `device` is read when the report opens: a DOS path, "+" in front to append.
  Report(TextRef device, Options options);
  Report(TextRef device) : Report(device, Options{}) {}
  ~Report();  // closes (writing the footer) if still open
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Open the device (append when its name begins with "+") and write the page header.
  void OpenReport();
  // Write a detail image; a report not yet open first creates or replaces its file.
  void PrintDetail(std::string_view image);
  // Write the page footer and close.
  void CloseReport();

  bool isOpen() const { return file_ != nullptr; }
  // True once any open or write of this report failed.
  bool failed() const { return failed_; }

 private:
  void openFile(bool withHeader);
  bool write(std::string_view bytes);
  TextRef device_;
  Options options_;
  std::unique_ptr<WritableFile> file_;
  bool failed_ = false;
};

}  // namespace talvorin
