#include "textfiles/report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/paths.hpp"

namespace talvorin {

Report::Report(TextRef device, Options options) : device_(device), options_(std::move(options)) {}

Report::~Report() {
  if (file_ != nullptr) CloseReport();
}

void Report::openFile(bool withHeader) {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::string_view name = trimLeft(device_.trimmed());
  const bool append = !name.empty() && name.front() == '+';
  if (append) name.remove_prefix(1);
  const std::string dosName(name);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(hostPath(dosName).c_str(), flags, 0666);
  if (fd >= 0) file_ = ::fdopen(fd, append ? "ab" : "wb");
  if (file_ == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    failed_ = true;
    const FileError code = err == ENOENT || err == ENOTDIR ? FileError::NotFound : FileError::Other;
    setFileError(code, dosName + ": cannot be " + (append ? "opened" : "created") + ": " +
                           (err == ENOENT || err == ENOTDIR ? "its folder does not exist"
                                                            : std::strerror(err)));
    return;
  }
  if (options_.pageCounter) *options_.pageCounter = 1;
  if (options_.lineCounter) *options_.lineCounter = 0;
  clearFileError();
  if (withHeader) write(options_.header);
}

bool Report::write(std::string_view bytes) {
  if (file_ == nullptr) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failed_ = true;
    setFileError(FileError::Other,
                 std::string(trimLeft(device_.trimmed())) + ": write failed: " + std::strerror(errno));
    return false;
  }
  return true;
}

void Report::OpenReport() { openFile(true); }

void Report::PrintDetail(std::string_view image) {
  // A detail printed before OpenReport opens the device itself, without a page header.
  if (file_ == nullptr) openFile(false);
  if (file_ == nullptr) return;
  if (!write(image)) return;
  if (options_.lineCounter) ++*options_.lineCounter;
  clearFileError();
}

void Report::CloseReport() {
  if (file_ == nullptr) return;
  const bool footerWritten = write(options_.footer);
  const int rc = std::fclose(file_);
  file_ = nullptr;
  if (rc != 0) {
    failed_ = true;
    setFileError(FileError::Other,
                 std::string(trimLeft(device_.trimmed())) + ": write failed: " + std::strerror(errno));
  } else if (footerWritten) {
    clearFileError();
  }
}

}  // namespace talvorin
