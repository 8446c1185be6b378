#include "jobs/last_run.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/env.hpp"
#include "base/paths.hpp"
#include "jobs/job_writer.hpp"
#include "layout/doccvt.hpp"
#include "textfiles/run_lock.hpp"

namespace talvorin {

namespace {

constexpr std::string_view kStagedCopiesFile = "\\VELDRANE\\DATA\\COPIES.NEW";
constexpr std::string_view kStagedRecord = "\\VELDRANE\\DATA\\LASTRUN.NEW";
constexpr std::string_view kRecordHeading = "TALVORIN LAST RUN 1";

bool gStaged = false;
bool gPendingCopiesLost = false;

// One file of a run as the record names it: absent, or its size and digest.
struct FileMark {
  bool present = false;
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
  friend bool operator==(const FileMark&, const FileMark&) = default;
};

struct RunRecord {
  FileMark copies, page, verse;
};

constexpr std::size_t kReadPiece = 64 * 1024;

// Hands the file's bytes to `take` in large pieces; false when it cannot be opened or read.
template <class Take>
bool readPieces(std::string_view dosPath, Take&& take) {
  int err = 0;
  const std::unique_ptr<ReadableFile> file = Env::current().openReadable(hostPath(dosPath), err);
  if (!file) return false;
  static const std::unique_ptr<char[]> buffer(new char[kReadPiece]);
  for (;;) {
    const long n = file->read(buffer.get(), kReadPiece, err);
    if (n < 0) return false;
    if (n == 0) return true;
    take(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
}

std::optional<std::string> readWhole(std::string_view dosPath) {
  std::string bytes;
  if (!readPieces(dosPath, [&](std::string_view piece) { bytes.append(piece); })) return std::nullopt;
  return bytes;
}

// The size and digest of a file, read in large pieces without holding it whole.
FileMark markOf(std::string_view dosPath) {
  JobDigest digest;
  if (!readPieces(dosPath, [&](std::string_view piece) { digest.add(piece); })) return {};
  return {true, digest.size(), digest.value()};
}

// Whether a file of that name can be opened for reading, without reading it.
bool exists(std::string_view dosPath) {
  int err = 0;
  return Env::current().openReadable(hostPath(dosPath), err) != nullptr;
}

// The job files' marks as their writer noted them, by host path.
std::map<std::string, FileMark>& writtenMarks() {
  static std::map<std::string, FileMark> marks;
  return marks;
}

// The mark of a job file: as written when its writer noted it, else read from the disk.
FileMark jobFileMark(std::string_view dosPath) {
  const auto& marks = writtenMarks();
  if (const auto it = marks.find(hostPath(dosPath)); it != marks.end()) return it->second;
  return markOf(dosPath);
}

std::string markLine(std::string_view name, const FileMark& m) {
  if (!m.present) return std::string(name) + " absent\n";
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(m.digest));
  return std::string(name) + " " + std::to_string(m.size) + " " + digest + "\n";
}

std::string recordText(const RunRecord& r) {
  return std::string(kRecordHeading) + "\n" + markLine("COPIES.TXT", r.copies) + markLine("PCLPRINT.TXT", r.page) +
         markLine("PCLVERSE.TXT", r.verse) + "BY " + thisRunHolder() + "\n";
}

std::optional<FileMark> parseMark(std::istream& in, std::string_view name) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  std::istringstream fields(line);
  std::string got, size, digest;
  fields >> got >> size;
  if (got != name) return std::nullopt;
  if (size == "absent") return FileMark{};
  fields >> digest;
  if (size.empty() || digest.size() != 16) return std::nullopt;
  try {
    return FileMark{true, std::stoull(size), std::stoull(digest, nullptr, 16)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<RunRecord> readRecord(std::string_view dosPath) {
  const std::optional<std::string> text = readWhole(dosPath);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string heading;
  if (!std::getline(in, heading) || heading != kRecordHeading) return std::nullopt;
  RunRecord r;
  const auto copies = parseMark(in, "COPIES.TXT");
  const auto page = parseMark(in, "PCLPRINT.TXT");
  const auto verse = parseMark(in, "PCLVERSE.TXT");
  if (!copies || !page || !verse) return std::nullopt;
  return RunRecord{*copies, *page, *verse};
}

std::string causeOf(int err) { return err == ENOSPC ? "disk full" : std::strerror(err); }

// Writes a whole small file through the environment; false with `error` naming it.
bool writeFile(std::string_view dosPath, std::string_view bytes, std::string& error) {
  int err = 0;
  auto file = Env::current().openWritable(hostPath(dosPath), WriteMode::Replace, err);
  if (file) {
    err = file->append(bytes);
    const int closed = file->close();
    if (err == 0) err = closed;
  }
  if (err == 0) return true;
  error = std::string(dosPath) + ": write failed: " + causeOf(err);
  (void)Env::current().remove(hostPath(dosPath));
  return false;
}

bool renameFile(std::string_view from, std::string_view to, std::string& error) {
  if (const int err = Env::current().rename(hostPath(from), hostPath(to)); err != 0) {
    error = std::string(from) + ": rename to " + std::string(to) + " failed: " + causeOf(err);
    return false;
  }
  return true;
}

void removeFile(std::string_view dosPath) { (void)Env::current().remove(hostPath(dosPath)); }

}  // namespace

std::uint64_t jobDigest(std::string_view bytes) {
  JobDigest digest;
  digest.add(bytes);
  return digest.value();
}

bool jobFilesInLines() { return gStaged; }

void noteJobFileWritten(std::string_view dosPath, std::uint64_t size, std::uint64_t digest) {
  writtenMarks()[hostPath(dosPath)] = {true, size, digest};
}

void forgetJobFileWritten(std::string_view dosPath) { writtenMarks().erase(hostPath(dosPath)); }

std::string_view pageJobFile() { return gStaged ? kStagedPageJobFile : kPageJobFile; }
std::string_view verseJobFile() { return gStaged ? kStagedVerseJobFile : kVerseJobFile; }

namespace {

// ".HOST" of the copies files of this computer's programs: the host name in characters any
// file system takes, at most 20 of them. Read once.
const std::string& copiesHostPart() {
  static const std::string host = [] {
    std::string safe;
    for (const char c : hostName()) {
      safe += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ? c : '_';
    }
    if (safe.size() > 20) safe.resize(20);
    return safe.empty() ? safe : "." + safe;
  }();
  return host;
}

constexpr std::string_view kPendingCopiesPrefix = "\\VELDRANE\\DATA\\COPIES.";

// Removes the copies files that programs of this computer left behind when they ended without
// removing theirs (killed, or the computer stopped): those of process numbers that no longer
// run. A program on another computer is not known here, so its files are left alone.
void removeStrayPendingCopies() {
  const std::string own = hostPath(pendingCopiesFile());
  const std::size_t slash = own.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : own.substr(0, slash);
  const std::string ownName = slash == std::string::npos ? own : own.substr(slash + 1);
  const std::string prefix = ownName.substr(0, std::string_view("COPIES.").size());
  const std::string& host = copiesHostPart();
  std::vector<std::string> names;
  if (Env::current().listDirectory(dir, names) != 0) return;
  std::vector<std::string> stray;
  for (const std::string& name : names) {
    if (name == ownName || !name.starts_with(prefix) || !name.ends_with(host)) continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - host.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!processRunning(std::stol(digits))) stray.push_back(dir + "/" + name);
  }
  for (const std::string& path : stray) (void)Env::current().remove(path);
}

}  // namespace

std::string pendingCopiesFile() {
  // The process number is read each time, since a forked child is a program of its own.
  return std::string(kPendingCopiesPrefix) + std::to_string(processId()) + copiesHostPart();
}

void markPendingCopiesLost() { gPendingCopiesLost = true; }

StagedRun::StagedRun() {
  gStaged = true;
  writtenMarks().clear();
  removeFile(kStagedPageJobFile);
  removeFile(kStagedVerseJobFile);
}

StagedRun::~StagedRun() {
  gStaged = false;
  writtenMarks().clear();
  noteWrittenInLines(kStagedPageJobFile, false);
  noteWrittenInLines(kStagedVerseJobFile, false);
  if (committed_) return;
  removeFile(kStagedPageJobFile);
  removeFile(kStagedVerseJobFile);
  removeFile(kStagedCopiesFile);
}

bool StagedRun::commit(std::string& error) {
  RunRecord r;
  bool copiesStaged = false;
  // The copies of this program's Pages step, or, without one, the copies file as it is.
  if (const std::optional<std::string> copies = readWhole(pendingCopiesFile())) {
    gPendingCopiesLost = false;
    // The same number of copies as the last run (the usual case) needs no new file.
    if (readWhole(kCopiesFile) != copies) {
      if (!writeFile(kStagedCopiesFile, *copies, error)) return false;
      copiesStaged = true;
    }
    r.copies = {true, copies->size(), jobDigest(*copies)};
  } else if (gPendingCopiesLost) {
    error = std::string(kCopiesFile) + ": the number of copies could not be written";
    return false;
  } else {
    r.copies = markOf(kCopiesFile);
  }
  r.page = jobFileMark(kStagedPageJobFile);
  r.verse = jobFileMark(kStagedVerseJobFile);
  if (!r.page.present || !r.verse.present) {
    error = std::string(r.page.present ? kStagedVerseJobFile : kStagedPageJobFile) + ": not found";
    return false;
  }
  if (!writeFile(kStagedRecord, recordText(r), error)) return false;
  // From here the record of the new run exists: an interruption is finished by recoverLastRun.
  committed_ = true;
  if (copiesStaged && !renameFile(kStagedCopiesFile, kCopiesFile, error)) return false;
  if (!renameFile(kStagedPageJobFile, kPageJobFile, error) || !renameFile(kStagedVerseJobFile, kVerseJobFile, error)) {
    return false;
  }
  return renameFile(kStagedRecord, kLastRunRecord, error);
}

LastRunState lastRunState() {
  const std::optional<RunRecord> r = readRecord(kLastRunRecord);
  if (!r) {
    const bool started = exists(kLastRunRecord) || exists(kStagedPageJobFile) || exists(kStagedVerseJobFile);
    return started ? LastRunState::NotFinished : LastRunState::None;
  }
  const bool whole = markOf(kCopiesFile) == r->copies && markOf(kPageJobFile) == r->page && markOf(kVerseJobFile) == r->verse;
  return whole ? LastRunState::Finished : LastRunState::NotFinished;
}

bool takePendingCopies(std::string& error) {
  const std::optional<std::string> pending = readWhole(pendingCopiesFile());
  if (!pending || readWhole(kCopiesFile) == pending) return true;
  std::optional<RunRecord> r = readRecord(kLastRunRecord);
  if (!r) {
    error = std::string(kLastRunRecord) + ": not found";
    return false;
  }
  r->copies = {true, pending->size(), jobDigest(*pending)};
  return writeFile(kStagedCopiesFile, *pending, error) && writeFile(kStagedRecord, recordText(*r), error) &&
         renameFile(kStagedCopiesFile, kCopiesFile, error) && renameFile(kStagedRecord, kLastRunRecord, error);
}

void recoverLastRun() {
  removeStrayPendingCopies();
  // The last run's files put aside for a calibration sheet by a program that ended before it
  // put them back: the sheet's files go, the last run's come back.
  for (const std::string_view name : {kCopiesFile, kPageJobFile, kVerseJobFile}) {
    const std::string aside = std::string(name) + ".SAV";
    if (exists(aside)) {
      std::string error;
      (void)renameFile(aside, name, error);
    }
  }
  if (!exists(kStagedRecord)) return;
  const std::optional<RunRecord> r = readRecord(kStagedRecord);
  struct Part {
    std::string_view staged, real;
    FileMark mark;
    bool fromStaged = false;
  };
  std::vector<Part> parts;
  if (r) {
    parts = {{kStagedCopiesFile, kCopiesFile, r->copies}, {kStagedPageJobFile, kPageJobFile, r->page},
             {kStagedVerseJobFile, kVerseJobFile, r->verse}};
  }
  bool whole = r.has_value();
  for (Part& p : parts) {
    if (p.mark.present && markOf(p.staged) == p.mark) {
      p.fromStaged = true;
    } else if (markOf(p.real) != p.mark) {
      whole = false;
    }
  }
  std::string error;
  if (whole) {
    for (const Part& p : parts) {
      if (p.fromStaged && !renameFile(p.staged, p.real, error)) return;
    }
    if (renameFile(kStagedRecord, kLastRunRecord, error)) return;
  }
  // A record of files that are no longer there: the run it stood for is lost, the last run
  // stays what the files and LASTRUN.TXT say.
  removeFile(kStagedRecord);
}

}  // namespace talvorin
