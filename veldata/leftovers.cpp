#include "veldata/leftovers.hpp"

#include <ctime>
#include <fstream>
#include <sstream>

#include "base/env.hpp"
#include "base/new_file.hpp"
#include "base/paths.hpp"

namespace talvorin::veldata {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoteMark = ".merge-";

// The process a merge note's name gives ("OBITDATA.merge-4242.txt"), 0 when none.
long noteProcess(const std::string& name) {
  const std::size_t at = name.find(kNoteMark);
  if (at == std::string::npos || !name.ends_with(".txt")) return 0;
  const std::string digits = name.substr(at + 7, name.size() - 4 - (at + 7));
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stol(digits);
}

// A temporary file nobody is writing: one of a process that no longer runs, or one of the fixed
// ".part" names that only an interrupted run leaves.
bool deadTemporary(const std::string& name) {
  if (const long pid = partNameProcess(name)) return !processRunning(pid);
  return name.ends_with(".part");
}

std::string readNote(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  for (char& c : s) {
    if (c == '\n') c = ' ';
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<fs::path> folders(const fs::path& dir) {
  return {dir / "VELDRANE" / "BACKUP", dir / "VELDRANE" / "PREVIEW", dir / "VELDRANE" / "DATA"};
}

std::string cutMerge(const fs::path& note) {
  return note.string() + ": " + readNote(note) +
         ": that merge was cut short (the tool was killed or the computer stopped), so some of its records may have "
         "been written and others not; to put the records it changed back, import the backup it names with --merge, "
         "then delete this note";
}

}  // namespace

MergeNote::MergeNote(const RecordLayout& layout, const std::string& input, const fs::path& backup) {
  std::string stem(layout.fileName);
  stem.erase(stem.find('.'));
  std::error_code ec;
  fs::create_directories(hostPath("\\VELDRANE\\BACKUP"), ec);
  path_ = (fs::path(hostPath("\\VELDRANE\\BACKUP")) / (stem + kNoteMark + std::to_string(processId()) + ".txt")).string();
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  const std::string text = "import --merge of " + input + " into " + std::string(layout.fileName) + ", started " + when +
                           " by process " + std::to_string(processId()) + " on " + hostName() +
                           (backup.empty() ? std::string(", no records changed (only added)")
                                           : ", backup of the records it changes: " + backup.string()) +
                           "\n";
  // A note that cannot be written does not stop the merge: it only leaves no trace if killed.
  if (writeWholeFile(path_, text) != 0) path_.clear();
}

MergeNote::~MergeNote() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

Leftovers leftoverReports(const fs::path& dir) {
  Leftovers out;
  for (const fs::path& folder : folders(dir)) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (const long pid = noteProcess(name)) {
        if (!processRunning(pid)) out.cutMerges.push_back(cutMerge(entry.path()));
      } else if (deadTemporary(name)) {
        out.halfWritten.push_back(entry.path().string() + ": a file left half written by an interrupted run; it can be deleted "
                                              "(the next import removes it)");
      }
    }
  }
  return out;
}

std::vector<std::string> clearLeftovers(const fs::path& dir) {
  std::vector<std::string> merges;
  for (const fs::path& folder : folders(dir)) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (const long pid = noteProcess(name)) {
        if (!processRunning(pid)) merges.push_back(cutMerge(entry.path()));
      } else if (deadTemporary(name) && entry.is_regular_file(ec)) {
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
      }
    }
  }
  return merges;
}

}  // namespace talvorin::veldata
