#pragma once
// The print program as an operator meets it, in-process: a demo installation open as start-up
// opens it, the set-up screen on a headless screen whose batch command keeps what the kit
// would send (the copies file and both job files, read when LOADPCL.BAT is run), "another
// program" with connections of its own to the data files, and what each sent job prints read
// back from its bytes: the persons whose names it places, the verses whose lines it places and
// the copies it asks for.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.hpp"
#include "base/program_state.hpp"
#include "base/text.hpp"
#include "jobs/last_run.hpp"
#include "screen/headless.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "shell/globals.hpp"
#include "setup/print_menu.hpp"
#include "shell/records.hpp"
#include "support/demo_install.hpp"
#include "support/temp_install.hpp"

namespace talvorin::testing {

// What the kit was given to send for one run: the three files as they were on disk.
struct SentJob {
  std::string copies, page, verse;
};

// A headless screen whose batch command for a print run takes the job files as sent.
class SpoolingBackend final : public ScreenBackend {
 public:
  HeadlessBackend inner;
  std::vector<SentJob> sent;
  // Done just before the key of that number (0 = the first) is taken: another program's work
  // between two of the operator's keys.
  std::map<std::size_t, std::function<void()>> beforeKey;
  // With `keepScreens`, the display as it was when each key was taken.
  bool keepScreens = false;
  std::vector<std::string> screens;
  std::size_t keysTaken = 0;

  void present(const Presentation& p) override { inner.present(p); }
  int readKey(int timeout) override {
    if (inner.keysLeft() > 0 && inner.keyWaiting()) {
      const auto it = beforeKey.find(keysTaken);
      if (it != beforeKey.end()) {
        const std::function<void()> work = std::move(it->second);
        beforeKey.erase(it);
        work();
      }
    }
    const int k = inner.readKey(timeout);
    if (k != key::None) {
      if (keepScreens) screens.push_back(inner.dump(true));
      ++keysTaken;
    }
    return k;
  }
  bool keyWaiting() override { return inner.keyWaiting(); }
  void tone(int frequency, int duration) override {
    if (keepScreens && frequency == 0 && duration > 0) atPause.push_back(inner.dump(true));
    inner.tone(frequency, duration);
  }
  // With `keepScreens`, the display at each silent pause (a message given time to be read).
  std::vector<std::string> atPause;
  void beep() override { inner.beep(); }
  void suspend() override { inner.suspend(); }
  void resume() override { inner.resume(); }
  std::int32_t now() override { return inner.now(); }
  std::int64_t freeMemory() override { return inner.freeMemory(); }
  int runCommand(const std::string& commandLine, const std::vector<std::string>& argv) override {
    takeIfSent(commandLine);
    return inner.runCommand(commandLine, argv);
  }
  int runWatched(const std::string& commandLine, const std::vector<std::string>& argv,
                 const CommandWatch& watch) override {
    takeIfSent(commandLine);
    return inner.runWatched(commandLine, argv, watch);
  }
  [[noreturn]] void exitProgram(int status) override { inner.exitProgram(status); }

 private:
  void takeIfSent(const std::string& commandLine) {
    if (commandLine.find("LOADPCL.BAT") != std::string::npos) {
      sent.push_back({readOrEmpty(kCopiesFile), readOrEmpty(kPageJobFile), readOrEmpty(kVerseJobFile)});
    }
  }
  static std::string readOrEmpty(std::string_view dosPath) {
    const std::filesystem::path p = hostPath(dosPath);
    return std::filesystem::exists(p) ? TempInstall::read(p) : std::string();
  }
};

// The texts a job places: what stands between each cursor position (ESC "*p" x "x" y "Y") and
// the next escape. A text its slot cut is its first part.
inline std::vector<std::string> placedTexts(std::string_view job) {
  std::vector<std::string> texts;
  for (std::size_t at = job.find("\x1b*p"); at != std::string_view::npos; at = job.find("\x1b*p", at + 1)) {
    std::size_t i = at + 3;
    while (i < job.size() && ((job[i] >= '0' && job[i] <= '9') || job[i] == 'x' || job[i] == '-')) ++i;
    if (i >= job.size() || job[i] != 'Y') continue;
    const std::size_t end = job.find('\x1b', i + 1);
    std::string text(job.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (!text.empty()) texts.push_back(std::move(text));
  }
  return texts;
}

// The names among `names` that the page job places as a text of their own.
inline std::set<std::string> personsIn(std::string_view page, const std::set<std::string>& names) {
  std::set<std::string> found;
  for (const std::string& t : placedTexts(page)) {
    if (names.count(t)) found.insert(t);
  }
  return found;
}

// The verses (code -> their lines) of which the verse job places a line: the whole line, or
// the first part of a long one that its slot cut.
inline std::set<std::string> versesIn(std::string_view verseJob,
                                      const std::map<std::string, std::vector<std::string>>& verses) {
  const std::vector<std::string> texts = placedTexts(verseJob);
  std::set<std::string> found;
  for (const auto& [code, lines] : verses) {
    for (const std::string& line : lines) {
      if (line.size() < 12) continue;  // too short to tell one verse from another
      for (const std::string& t : texts) {
        if (t == line || (t.size() >= 12 && line.starts_with(t))) found.insert(code);
      }
    }
  }
  return found;
}

// Every number of copies the bytes ask for (ESC "&l" n "X"), in order.
inline std::vector<std::string> copiesAskedIn(std::string_view bytes) {
  std::vector<std::string> out;
  for (std::size_t at = bytes.find("\x1b&l"); at != std::string_view::npos; at = bytes.find("\x1b&l", at + 1)) {
    std::size_t i = at + 3;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') ++i;
    if (i > at + 3 && i < bytes.size() && bytes[i] == 'X') out.emplace_back(bytes.substr(at + 3, i - at - 3));
  }
  return out;
}

// The demo installation open as the print program holds it, with the spooling screen.
class OperatorInstall {
 public:
  OperatorInstall() { restart(); }
  // The program as at start again, on the same installation: files reopened, buffers blank,
  // a new screen with nothing sent yet.
  void restart() {
    setDriveRoot(demo.dir().string());
    resetProgramState();
    auto owned = std::make_unique<SpoolingBackend>();
    backend = owned.get();
    InstallScreenBackend(std::move(owned));
    for (int i = 0; i < kDataFileCount; ++i) allDataFiles()[i]->OpenShared();
  }
  ~OperatorInstall() { resetProgramState(); }
  OperatorInstall(const OperatorInstall&) = delete;
  OperatorInstall& operator=(const OperatorInstall&) = delete;

  HeadlessBackend& screen() { return backend->inner; }

  // Runs the set-up screen on the keys scripted; false (with the screen in `where`) when it
  // waited for a key the script does not hold.
  bool runSetUp(std::string& where) {
    int idle = 0;
    screen().setWaitHook([&] {
      if (screen().keysLeft() == 0 && ++idle > 20) throw ScriptExhausted("waiting for a key on:\n" + screen().dump(true));
    });
    try {
      PRINT_MENU();
    } catch (const ScriptExhausted& e) {
      where = e.what();
      return false;
    }
    return true;
  }

  DemoInstall demo;
  SpoolingBackend* backend = nullptr;
};

// The key values of a file in key order, read through a connection of its own.
template <class Buffer, class KeyOf>
std::vector<std::string> keysInOrder(const RecordLayout& layout, KeyOf keyOf) {
  Buffer buffer{};
  RecordFile file(layout, &buffer);
  file.OpenShared();
  std::vector<std::string> keys;
  file.ClearRecord(ClearMode::Lowest);
  file.PositionByKey();
  for (;;) {
    file.NextRecord();
    if (LastErrorCode() != FileError::None) break;
    keys.emplace_back(trimRight(keyOf(buffer).view()));
  }
  file.CloseFile();
  return keys;
}

// Another program on the installation: its own connection to one data file and its own
// buffer, so nothing of the print program's files or buffers is touched.
template <class Buffer>
class OtherProgram {
 public:
  explicit OtherProgram(const RecordLayout& layout) : file_(layout, &buffer) { file_.OpenShared(); }
  ~OtherProgram() { file_.CloseFile(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  // Reads the first record of key `k` into `buffer`; false when there is none.
  template <class KeyOf>
  bool read(std::string_view k, KeyOf keyOf) {
    file_.ClearRecord();
    keyOf(buffer) = k;
    file_.GetByKey();
    return LastErrorCode() == FileError::None;
  }
  void rewrite() { file_.PutRecord(); }
  void remove() { file_.DeleteRecord(); }
  void add() { file_.AddRecord(); }

  Buffer buffer{};

 private:
  RecordFile file_;
};

// Row `row` (1-based) of a display dump.
inline std::string rowOf(const std::string& dump, int row) {
  std::size_t at = 0;
  for (int r = 1; r < row && at != std::string::npos; ++r) {
    at = dump.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return {};
  return dump.substr(at, dump.find('\n', at) - at);
}

// The fit warning beside the verse bar (row 12 from column 40) of a display dump.
inline std::string warningOf(const std::string& dump) {
  const std::string row = rowOf(dump, 12);
  const std::size_t shadow = row.find("\u2584");  // the bar's shadow at column 38
  return shadow == std::string::npos || row.size() <= shadow + 4 ? std::string() : row.substr(shadow + 4);
}

// The arrow keys that move a list's bar from row `from` to row `to` of the file's key order.
inline std::vector<int> arrowsFrom(int from, int to) {
  return std::vector<int>(static_cast<std::size_t>(to > from ? to - from : from - to), to > from ? key::Down : key::Up);
}

inline int indexOf(const std::vector<std::string>& keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// The list row a picker opens on for a key value: the first key at or after it.
inline int openingRow(const std::vector<std::string>& keys, std::string_view at) {
  int i = 0;
  while (i < static_cast<int>(keys.size()) && keys[static_cast<std::size_t>(i)] < at) ++i;
  return i;
}

inline std::vector<std::string> formKeys() {
  return keysInOrder<ForRecord>(kForLayout, [](ForRecord& r) { return r.Name.ref(); });
}
inline std::vector<std::string> verseKeys() {
  return keysInOrder<McdRecord>(kMcdLayout, [](McdRecord& r) { return r.Code.ref(); });
}
inline std::vector<std::string> nameKeys() {
  return keysInOrder<ObiRecord>(kObiLayout, [](ObiRecord& r) { return r.Name.ref(); });
}

}  // namespace talvorin::testing
