#include "layout/doccvt.hpp"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "base/file_error.hpp"
#include "base/paths.hpp"
#include "screen/screen.hpp"
#include "base/text.hpp"
#include "shell/globals.hpp"
#include "textfiles/text_file.hpp"

namespace talvorin {

namespace {

constexpr std::size_t kNameWidth = 64;
// Free temporary names tried before the create failure is reported.
constexpr int kTempAttempts = 50;

// The host paths of the job files written in clean lines since they were last rewritten.
std::set<std::string>& filesInLines() {
  static std::set<std::string> files;
  return files;
}

int randomTempNumber() {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>{0, 99999}(generator);
}

}  // namespace

std::string doccvtDirectory(std::string_view fileName) {
  const Text<kNameWidth> name(fileName);
  const std::string_view v = name.view();
  std::size_t p = v.rfind('\\');
  if (p == std::string_view::npos) p = v.rfind(':');
  if (p == std::string_view::npos) return {};
  return std::string(v.substr(0, p + 1));
}

std::string doccvtTempName(std::string_view directory, int number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", number);
  std::string name(trimRight(directory));
  name += "TMP";
  name += digits;
  name += ".TMP";
  return name;
}

void noteWrittenInLines(std::string_view fileName, bool inLines) {
  const std::string path = hostPath(trimRight(fileName));
  if (inLines) filesInLines().insert(path);
  else filesInLines().erase(path);
}

void DOCCVT(std::string_view fileName) { DOCCVT(fileName, randomTempNumber); }

void DOCCVT(std::string_view fileName, const std::function<int()>& tempNumber) {
  Window window(3, 41, 22, 21, 0x17);
  ScopedScreen screen(window);

  const Text<kNameWidth> jobName(fileName);
  if (filesInLines().contains(hostPath(jobName.trimmed()))) return;
  const std::string directory = doccvtDirectory(fileName);

  // A name that already exists belongs to somebody else: never overwrite it, draw another.
  TextFile output;
  Text<kNameWidth> tempName;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    tempName = doccvtTempName(directory, tempNumber());
    output.setName(tempName.trimmed());
    output.CreateNewTextFile();
    if (LastErrorCode() == FileError::None) break;
  }
  // A rewrite that failed leaves the run unfinished: the hand-off must not send it.
  if (LastErrorCode() != FileError::None) {
    GLO.RunAbandoned = true;
    FatalStop(LastErrorText() + " CREATING OUTPUT FILE - " + std::string(tempName.view()));
    return;
  }

  // Any failure leaves the job file as it was: a half-copied file never takes its name.
  // The copy is removed before the stop, which may end the program.
  auto giveUp = [&](std::string message) {
    output.CloseTextFile();
    output.RemoveFile();
    GLO.RunAbandoned = true;
    FatalStop(message);
  };

  TextFile input(std::string(jobName.trimmed()));
  input.OpenTextFile();
  if (LastErrorCode() != FileError::None) {
    giveUp(LastErrorText() + " OPENING INPUT FILE - " + std::string(jobName.view()));
    return;
  }
  input.RewindTextFile();
  std::string line;
  line.reserve(TextFile::kRecordWidth);
  while (!input.TextFileAtEnd()) {
    input.ReadLine(line);
    if (LastErrorCode() != FileError::None) {
      const std::string message = LastErrorText() + " READING INPUT FILE - " + std::string(jobName.view());
      input.CloseTextFile();
      giveUp(message);
      return;
    }
    output.AppendLine(line);
    if (LastErrorCode() != FileError::None) {
      const std::string message = LastErrorText() + " WRITING OUTPUT FILE - " + std::string(tempName.view());
      input.CloseTextFile();
      giveUp(message);
      return;
    }
  }
  input.CloseTextFile();
  // Buffered writes may fail only when the file is closed: that is a write failure too.
  output.CloseTextFile();
  if (LastErrorCode() != FileError::None) {
    const std::string message = LastErrorText() + " WRITING OUTPUT FILE - " + std::string(tempName.view());
    output.RemoveFile();
    GLO.RunAbandoned = true;
    FatalStop(message);
    return;
  }
  // The finished copy replaces the job file in one step, so a whole job file exists at every
  // moment; if that fails the job file keeps its old content and the copy is removed.
  output.RenameFile(jobName.trimmed());
  if (LastErrorCode() != FileError::None) {
    output.RemoveFile();
    GLO.RunAbandoned = true;
  }
}

}  // namespace talvorin
