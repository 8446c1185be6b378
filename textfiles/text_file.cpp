#include "textfiles/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/env.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"

namespace talvorin {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// "<name> <cause>" for a failed system call, with the cause in words a user can act on.
void reportErrno(const std::string& name, const char* action, int err) {
  const FileError code = err == ENOENT || err == ENOTDIR ? FileError::NotFound : FileError::Other;
  std::string cause;
  switch (err) {
    case ENOENT:
    case ENOTDIR: cause = "not found"; break;
    case EEXIST: cause = "already exists"; break;
    case EACCES:
    case EPERM: cause = "access denied"; break;
    case EROFS: cause = "is on a read-only disk"; break;
    case ENOSPC: cause = "disk full"; break;
    case EISDIR: cause = "is a folder"; break;
    default: cause = std::strerror(err); break;
  }
  setFileError(code, name + ": " + action + " failed: " + cause);
}

// The text without its trailing blanks, looking at eight bytes at a time: records arrive
// padded to 255 and most of a job file's line is blank.
std::string_view withoutTrailingBlanks(std::string_view s) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  std::size_t n = s.size();
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + n - 8, 8);
    if (word != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// The first CR or LF in [p, p + n), or p + n.
const char* lineEnd(const char* p, std::size_t n) {
  const void* cr = std::memchr(p, '\r', n);
  const std::size_t before = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : n;
  const void* lf = std::memchr(p, '\n', before);
  return lf ? static_cast<const char*>(lf) : p + before;
}

}  // namespace

TextFile::TextFile(std::string dosPath) { setName(dosPath); }

TextFile::~TextFile() {
  if (out_) out_->close();
}

void TextFile::setName(std::string_view dosPath) { name_ = std::string(trimRight(dosPath)); }

void TextFile::CreateTextFile() { create(false); }

void TextFile::CreateNewTextFile() { create(true); }

void TextFile::create(bool mustBeNew) {
  if (in_ || out_) CloseTextFile();
  int err = 0;
  out_ = Env::current().openWritable(hostPath(name_), mustBeNew ? WriteMode::MustBeNew : WriteMode::Replace, err);
  if (!out_) return reportErrno(name_, "create", err);
  writeError_ = 0;
  clearFileError();
}

void TextFile::OpenTextFile() {
  if (in_ || out_) CloseTextFile();
  int err = 0;
  in_ = Env::current().openReadable(hostPath(name_), err);
  if (!in_) return reportErrno(name_, "open", err);
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  readError_ = 0;
  clearFileError();
}

void TextFile::RewindTextFile() {
  if (out_) {
    if (!flushWrites()) return reportErrno(name_, "write", writeError_);
    return clearFileError();
  }
  if (!in_) return setFileError(FileError::Other, name_ + ": rewind failed: file not open");
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  readError_ = 0;
  if (const int e = in_->rewind(); e != 0) return reportErrno(name_, "rewind", e);
  clearFileError();
}

// Makes at least one unread byte available; false at the end of the file or on an error.
bool TextFile::fill() {
  if (pos_ < buf_.size()) return true;
  if (eof_ || !in_) return false;
  buf_.resize(kReadChunk);
  int err = 0;
  long n = in_->read(buf_.data(), kReadChunk, err);
  if (n < 0) {
    readError_ = err;
    n = 0;
  }
  buf_.resize(static_cast<std::size_t>(n));
  pos_ = 0;
  if (n == 0) {
    eof_ = true;
    return false;
  }
  return true;
}

bool TextFile::TextFileAtEnd() {
  if (!in_) return true;
  return !fill();
}

void TextFile::ReadLine(std::string& record) {
  if (!in_) {
    return setFileError(FileError::Other, name_ + ": read failed: file not open for reading");
  }
  if (!fill()) {
    if (readError_ != 0) return reportErrno(name_, "read", readError_);
    return setFileError(FileError::NoMoreRecords, name_ + ": read failed: no more lines");
  }
  // Built in a scratch string that then trades places with the record, so a failed read
  // leaves the record as it was and no line costs an allocation of its own.
  std::string& line = line_;
  line.clear();
  char end = 0;
  while (fill()) {
    const char* start = buf_.data() + pos_;
    const std::size_t avail = buf_.size() - pos_;
    const std::size_t i = static_cast<std::size_t>(lineEnd(start, avail) - start);
    line.append(start, i);
    pos_ += i;
    if (i < avail) {
      end = start[i];
      ++pos_;
      break;
    }
  }
  // A CR LF or LF CR pair ends the line once.
  if (end != 0 && fill()) {
    const char next = buf_[pos_];
    if ((end == '\r' && next == '\n') || (end == '\n' && next == '\r')) ++pos_;
  }
  if (readError_ != 0) return reportErrno(name_, "read", readError_);
  if (line.size() < kRecordWidth) line.resize(kRecordWidth, ' ');
  record.swap(line);
  clearFileError();
}

void TextFile::AppendLine(std::string_view record) {
  if (!out_) return setFileError(FileError::Other, name_ + ": write failed: file not open for writing");
  // Once a write has failed the file misses bytes: every later append and the close report it.
  if (writeError_ != 0) return reportErrno(name_, "write", writeError_);
  const std::string_view text = withoutTrailingBlanks(record);
  // Buffered: a write that fails when the buffer goes to the file is reported by the append
  // that filled it, or at the latest by CloseTextFile.
  int e = out_->append(text);
  if (e == 0) e = out_->append("\r\n");
  if (e != 0) {
    writeError_ = e;
    return reportErrno(name_, "write", writeError_);
  }
  clearFileError();
}

bool TextFile::flushWrites() {
  if (writeError_ != 0) return false;
  writeError_ = out_->flush();
  return writeError_ == 0;
}

void TextFile::CloseTextFile() {
  if (out_) {
    // The rest of the buffer goes out first, so a failure to write it is reported as the
    // failed write it is, not lost in the close.
    const bool written = flushWrites();
    const int closed = out_->close();
    out_.reset();
    if (!written) return reportErrno(name_, "write", writeError_);
    if (closed != 0) return reportErrno(name_, "close", closed);
    return clearFileError();
  }
  if (!in_) return clearFileError();
  in_.reset();
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  clearFileError();
}

void TextFile::RemoveFile() {
  if (const int e = Env::current().remove(hostPath(name_)); e != 0) return reportErrno(name_, "remove", e);
  clearFileError();
}

void TextFile::RenameFile(std::string_view newDosPath) {
  const std::string target(trimRight(newDosPath));
  // rename() replaces an existing target in one step: a reader sees the old file or the new.
  if (const int e = Env::current().rename(hostPath(name_), hostPath(target)); e != 0) {
    return reportErrno(name_, ("rename to " + target).c_str(), e);
  }
  clearFileError();
}

bool IsNumeric(std::string_view text) {
  std::string_view s = trimLeft(trimRight(text));
  if (s.empty()) return false;
  if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
  bool digits = false;
  bool point = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

std::string LeftAligned(std::string_view text) {
  std::string out(trimLeft(text));
  out.resize(text.size(), ' ');
  return out;
}

}  // namespace talvorin
