#pragma once
// A backend without a terminal, for tests: keys come from a script, the clock is virtual
// (advanced by waits that time out and by tones), tones and commands are recorded, and the
// display can be read back as text and attributes.
//
//   auto& screen = talvorin::InstallHeadless();   // fresh runtime, clock at 10:00:00.00
//   screen.press({'7', key::Enter});
//   PRINT_MENU();
//   EXPECT_EQ(screen.line(4), " │ Pages 7 ...");
//
// A wait for a key with no scripted key left and no idle task throws ScriptExhausted, so a
// screen that waits where a test did not expect it fails instead of hanging.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/screen_backend.hpp"

namespace talvorin {

// Thrown by a wait for a key when the script holds none that can arrive.
struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown instead of exiting when the program ends (FatalStop answered with Y).
struct ProgramEnded : std::runtime_error {
  explicit ProgramEnded(int s) : std::runtime_error("program ended"), status(s) {}
  int status;
};

struct Tone {
  int frequency;  // Hz; 0 = silent pause
  int duration;   // hundredths of a second
  bool beep;      // the standard beep (frequency and duration then 0)
  friend bool operator==(const Tone&, const Tone&) = default;
};

class HeadlessBackend final : public ScreenBackend {
 public:
  // ---- script ----
  // Keys available at once, in order.
  void press(int key);
  void press(std::initializer_list<int> keys);
  // Each byte of a CP437 text as a key.
  void type(std::string_view cp437);
  // A key that arrives only after `idleRuns` waits timed out (each runs the idle task once)
  // since the previous key was taken.
  void pressAfterIdle(int key, int idleRuns);
  // A key that arrives when the virtual clock (ClockNow value) reaches `clock`.
  void pressAtClock(int key, std::int32_t clock);
  std::size_t keysLeft() const { return script_.size(); }
  // Called at every wait for a key, after the display was presented and before a scripted key
  // is taken or the wait times out: the place to take snapshots of what the operator sees.
  // It is the backend's, so it stays when a screen registers its own idle task.
  void setWaitHook(std::function<void()> hook) { waitHook_ = std::move(hook); }
  // Called at every silent pause (a tone of frequency 0), before the clock passes it: the
  // place to read a message shown for a while.
  void setPauseHook(std::function<void()> hook) { pauseHook_ = std::move(hook); }

  // ---- display ----
  // The 25 display rows as shown (colour map applied), each 80 characters of UTF-8 and a
  // line feed. `trimmed` drops trailing blanks of each row.
  std::string dump(bool trimmed = false) const;
  // Row r (1..25) as UTF-8, 80 characters.
  std::string line(int row) const;
  // `length` cells from (row, col) as UTF-8.
  std::string text(int row, int col, int length) const;
  // Attribute shown at (row, col), after the colour map; and as the model holds it.
  Attr attr(int row, int col) const;
  Attr modelAttr(int row, int col) const;
  // The CP437 byte at (row, col).
  std::uint8_t ch(int row, int col) const;
  // Where the text cursor is shown, when it is (1-based screen row and column).
  bool cursorVisible() const { return cursorVisible_; }
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  // Presentations received and cells they carried (for the benchmark).
  std::size_t presents() const { return presents_; }
  std::size_t cellsPresented() const { return cellsPresented_; }

  // ---- sound, commands, clock, memory ----
  const std::vector<Tone>& tones() const { return tones_; }
  int beeps() const;
  // Tones asked for while tones were not audible (they are in tones() too).
  int mutedTones() const { return mutedTones_; }
  void clearTones() { tones_.clear(); }
  // Command lines given to RunCommand, as given; and their argument vectors.
  const std::vector<std::string>& commands() const { return commands_; }
  const std::vector<std::vector<std::string>>& commandArgs() const { return commandArgs_; }
  // Exit status RunCommand reports (default 0).
  void setCommandStatus(int status) { commandStatus_ = status; }
  // What a command run by RunCommandWatched writes on its status channel (each command gets
  // the same); keys scripted to arrive at once are given to the watcher after it, then the
  // wait hook runs (the screen as it is while the command runs).
  void setCommandStatusOutput(std::string bytes) { commandStatusOutput_ = std::move(bytes); }
  // Commands run by RunCommandWatched (also in commands()), and the log file each was given.
  const std::vector<std::string>& watchedLogs() const { return watchedLogs_; }
  // Virtual clock as ClockNow reads it: hundredths since midnight + 1.
  void setClock(std::int32_t clockNow);
  void setClock(int hour, int minute, int second, int hundredths = 0);
  void advanceClock(std::int64_t hundredths) { time_ += hundredths; }
  std::int32_t clock() const;
  // Waits that timed out so far.
  int idleWaits() const { return idleWaits_; }
  void setFreeMemory(std::int64_t bytes) { freeMemory_ = bytes; }
  // suspend() / resume() calls, and the status of a program end (-1 none yet).
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  int exitStatus() const { return exitStatus_; }

  // ---- ScreenBackend ----
  void present(const Presentation& p) override;
  int readKey(int timeout) override;
  bool keyWaiting() override;
  void tone(int frequency, int duration) override;
  void beep() override;
  // Recorded in tones() as well, and counted here.
  void mutedTone(int frequency, int duration) override;
  void suspend() override { ++suspends_; }
  void resume() override { ++resumes_; }
  std::int32_t now() override { return clock(); }
  std::int64_t freeMemory() override { return freeMemory_; }
  int runCommand(const std::string& commandLine, const std::vector<std::string>& argv) override;
  int runWatched(const std::string& commandLine, const std::vector<std::string>& argv,
                 const CommandWatch& watch) override;
  [[noreturn]] void exitProgram(int status) override;

 private:
  enum class When { Now, AfterIdle, AtClock };
  struct Scripted {
    int key;
    When when;
    std::int64_t value;
  };
  bool ready(const Scripted& s) const;

  std::deque<Scripted> script_;
  std::function<void()> waitHook_;
  std::function<void()> pauseHook_;
  std::int64_t time_ = 3'600'000;  // hundredths since midnight, not wrapped
  int idleWaits_ = 0;
  int idleSinceKey_ = 0;
  std::vector<Tone> tones_;
  std::vector<std::string> commands_;
  std::vector<std::vector<std::string>> commandArgs_;
  int commandStatus_ = 0;
  int mutedTones_ = 0;
  std::string commandStatusOutput_;
  std::vector<std::string> watchedLogs_;
  std::int64_t freeMemory_ = 512 * 1024;
  bool cursorVisible_ = false;
  int cursorRow_ = 1, cursorCol_ = 1;
  std::size_t presents_ = 0, cellsPresented_ = 0;
  int suspends_ = 0, resumes_ = 0;
  int exitStatus_ = -1;
};

// Installs a fresh headless backend (the screen runtime is reset) and returns it; it stays
// valid until the next InstallScreenBackend.
HeadlessBackend& InstallHeadless();

}  // namespace talvorin
