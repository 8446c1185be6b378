#include "jobs/job_writer.hpp"

#include <cerrno>
#include <cstring>

#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "jobs/last_run.hpp"
#include "layout/doccvt.hpp"
#include "layout/layout.hpp"
#include "shell/globals.hpp"

namespace talvorin {

BlockBuilder& BlockBuilder::slot(std::string_view value, std::size_t width) {
  const std::size_t kept = keptPlacedLength(value, width);
  out_.append(value.data(), kept);
  out_.append(width - kept, ' ');
  return *this;
}

BlockBuilder& BlockBuilder::slot(std::string_view first, std::string_view second, std::size_t width) {
  if (first.size() >= width) return slot(first, width);
  out_.append(first);
  return slot(second, width - first.size());
}

std::string copiesCommand(std::string_view quantity) {
  std::string s = "\x1b&l";
  // Blanks on either side: a typed " 7" counts as a number, and ESC "&l 7X" would end the
  // command at the blank and print "7X" on the card.
  s += trimLeft(trimRight(quantity));
  s += 'X';
  return s;
}

void CleanLines::endLine(std::string& out) {
  std::size_t n = line_.size();
  while (n > 0 && line_[n - 1] == ' ') --n;
  out.append(line_, 0, n);
  out += "\r\n";
  line_.clear();
}

void CleanLines::feed(std::string_view bytes, std::string& out) {
  std::size_t i = 0;
  // A CR LF or LF CR pair ends one line, also when its halves come in different pieces.
  if (lastEnd_ != 0 && !bytes.empty()) {
    if ((lastEnd_ == '\r' && bytes[0] == '\n') || (lastEnd_ == '\n' && bytes[0] == '\r')) i = 1;
    lastEnd_ = 0;
  }
  while (i < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      line_.append(bytes.substr(i));
      return;
    }
    line_.append(bytes.substr(i, end - i));
    endLine(out);
    const char c = bytes[end];
    i = end + 1;
    if (i == bytes.size()) {
      lastEnd_ = c;
      return;
    }
    if ((c == '\r' && bytes[i] == '\n') || (c == '\n' && bytes[i] == '\r')) ++i;
  }
}

void CleanLines::finish(std::string& out) {
  if (!line_.empty()) endLine(out);
  lastEnd_ = 0;
}

namespace {

constexpr std::uint64_t kDigestPrime = 0x100000001b3ULL;

// Eight bytes at a time, each word mixed in by a multiply and a rotation; the size is kept
// beside the digest, so a tail shorter than a word needs no marker of its own.
std::uint64_t mixWords(std::uint64_t h, const char* data, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t w;
    std::memcpy(&w, data + 8 * i, 8);
    h = (h ^ w) * kDigestPrime;
    h ^= h >> 29;
  }
  return h;
}

}  // namespace

void JobDigest::add(std::string_view bytes) {
  size_ += bytes.size();
  if (tailSize_ > 0) {
    const std::size_t fill = std::min(bytes.size(), 8 - tailSize_);
    std::memcpy(tail_ + tailSize_, bytes.data(), fill);
    tailSize_ += fill;
    bytes.remove_prefix(fill);
    if (tailSize_ < 8) return;
    hash_ = mixWords(hash_, tail_, 1);
    tailSize_ = 0;
  }
  const std::size_t words = bytes.size() / 8;
  hash_ = mixWords(hash_, bytes.data(), words);
  tailSize_ = bytes.size() - 8 * words;
  std::memcpy(tail_, bytes.data() + 8 * words, tailSize_);
}

std::uint64_t JobDigest::value() const {
  std::uint64_t h = hash_;
  for (std::size_t i = 0; i < tailSize_; ++i) h = (h ^ static_cast<unsigned char>(tail_[i])) * kDigestPrime;
  return h;
}

JobFileSink::JobFileSink() = default;
JobFileSink::~JobFileSink() { close(); }

void JobFileSink::fail(int err) {
  failed_ = true;
  const FileError code = err == ENOENT || err == ENOTDIR ? FileError::NotFound : FileError::Other;
  const char* cause = err == ENOENT || err == ENOTDIR ? "its folder does not exist"
                      : err == ENOSPC                ? "disk full"
                                                     : std::strerror(err);
  setFileError(code, dosPath_ + (file_ ? ": write failed: " : ": cannot be created: ") + cause);
  if (file_) (void)file_->close();
  file_.reset();
  open_ = false;
}

bool JobFileSink::put(std::string_view bytes) {
  if (!inLines_) return emit(bytes);
  cleaned_.clear();
  lines_.feed(bytes, cleaned_);
  return emit(cleaned_);
}

bool JobFileSink::emit(std::string_view out) {
  if (!file_) return false;
  if (out.empty()) return true;
  digest_.add(out);
  if (const int e = file_->append(out); e != 0) {
    fail(e);
    return false;
  }
  return true;
}

void JobFileSink::create() {
  close();
  std::string_view name = trimLeft(GLO.ReportFile.trimmed());
  const bool append = !name.empty() && name.front() == '+';
  if (append) name.remove_prefix(1);
  dosPath_ = std::string(name);
  // Until it is whole, the file is not the clean copy any rewrite or record may rely on.
  noteWrittenInLines(dosPath_, false);
  forgetJobFileWritten(dosPath_);
  inLines_ = jobFilesInLines();
  lines_ = CleanLines{};
  digest_ = JobDigest{};
  failed_ = false;
  int err = 0;
  file_ = Env::current().openWritable(hostPath(dosPath_), append ? WriteMode::Append : WriteMode::Replace, err);
  if (!file_) return fail(err);
  clearFileError();
  put(kEmptySection);
}

void JobFileSink::open() {
  if (!file_ && !failed_) create();
  if (!file_) return;
  GLO.ReportPage = 1;
  GLO.ReportLine = 0;
  open_ = true;
  put(kEmptySection);
}

void JobFileSink::write(std::string_view bytes) {
  if (!put(bytes)) return;
  if (open_) ++GLO.ReportLine;
}

void JobFileSink::close() {
  if (!file_) return;
  if (open_ && !put(kEmptySection)) return;
  open_ = false;
  if (inLines_) {
    cleaned_.clear();
    lines_.finish(cleaned_);
    if (!emit(cleaned_)) return;
  }
  if (const int e = file_->close(); e != 0) return fail(e);
  file_.reset();
  if (inLines_) {
    noteWrittenInLines(dosPath_, true);
    noteJobFileWritten(dosPath_, digest_.size(), digest_.value());
  }
}

}  // namespace talvorin
