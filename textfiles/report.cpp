/*
 * Writes a report to the file named by device_, framed by an optional header and footer. Opening
 * chooses between replacing and appending, details then follow one at a time, and closing adds the
 * footer. Failures are kept in failed_ and passed to setFileError, and a null file_ means that no
 * report is open.
 */
#include "textfiles/report.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/env.hpp"
#include "base/paths.hpp"

namespace talvorin {

Report::Report(TextRef device, Options options) : device_(device), options_(std::move(options)) {}

Report::~Report() {
  // A report still open at destruction gets its footer here.
  if (file_) CloseReport();
}

void Report::openFile(bool withHeader) {
  if (file_) {
    file_->close();
    file_.reset();
  }
  std::string_view name = trimLeft(device_.trimmed());
  // A leading plus sign selects appending and is not part of the name: "+LOG.TXT" appends to
  // LOG.TXT.
  const bool append = !name.empty() && name.front() == '+';
  if (append) name.remove_prefix(1);
  const std::string dosName(name);
  int err = 0;
  file_ = Env::current().openWritable(hostPath(dosName), append ? WriteMode::Append : WriteMode::Replace, err);
  if (!file_) {
    failed_ = true;
    const FileError code = err == ENOENT || err == ENOTDIR ? FileError::NotFound : FileError::Other;
    setFileError(code, dosName + ": cannot be " + (append ? "opened" : "created") + ": " +
                           (err == ENOENT || err == ENOTDIR ? "its folder does not exist"
                                                            : std::strerror(err)));
    return;
  }
  // Both counters restart even when appending, before the header is written.
  if (options_.pageCounter) *options_.pageCounter = 1;
  if (options_.lineCounter) *options_.lineCounter = 0;
  clearFileError();
  if (withHeader) write(options_.header);
}

bool Report::write(std::string_view bytes) {
  if (!file_) return false;
  // An empty header or footer counts as written.
  if (bytes.empty()) return true;
  if (const int e = file_->append(bytes); e != 0) {
    failed_ = true;
    setFileError(FileError::Other, std::string(trimLeft(device_.trimmed())) + ": write failed: " + std::strerror(e));
    return false;
  }
  return true;
}

void Report::OpenReport() { openFile(true); }

void Report::PrintDetail(std::string_view image) {
  // A detail printed before OpenReport opens the device itself, without a page header.
  if (!file_) openFile(false);
  if (!file_) return;
  if (!write(image)) return;
  if (options_.lineCounter) ++*options_.lineCounter;
  clearFileError();
}

void Report::CloseReport() {
  if (!file_) return;
  // The file is closed even if the footer fails; that error then stands unless closing reports its
  // own.
  const bool footerWritten = write(options_.footer);
  const int rc = file_->close();
  file_.reset();
  if (rc != 0) {
    failed_ = true;
    setFileError(FileError::Other, std::string(trimLeft(device_.trimmed())) + ": write failed: " + std::strerror(rc));
  } else if (footerWritten) {
    clearFileError();
  }
}

}  // namespace talvorin
