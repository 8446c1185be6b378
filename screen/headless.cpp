#include "screen/headless.hpp"

#include <algorithm>
#include <memory>

#include "base/cp437.hpp"

namespace talvorin {

namespace {
// A day in hundredths of a second: 24 * 60 * 60 * 100.
constexpr std::int64_t kDay = 8'640'000;

std::size_t index(int row, int col) {
  return static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1));
}

bool onScreen(int row, int col) {
  return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
}
}  // namespace

void HeadlessBackend::press(int key) { script_.push_back({key, When::Now, 0}); }

void HeadlessBackend::press(std::initializer_list<int> keys) {
  for (int k : keys) press(k);
}

void HeadlessBackend::type(std::string_view cp437) {
  // The cast keeps codes above 127 positive, where a signed char would give negative keys.
  for (char c : cp437) press(static_cast<unsigned char>(c));
}

void HeadlessBackend::pressAfterIdle(int key, int idleRuns) {
  script_.push_back({key, When::AfterIdle, idleRuns});
}

void HeadlessBackend::pressAtClock(int key, std::int32_t clockNow) {
  script_.push_back({key, When::AtClock, clockNow});
}

std::string HeadlessBackend::text(int row, int col, int length) const {
  const CellGrid shown = ShownCells();
  std::string out;
  for (int c = col; c < col + length; ++c) {
    // Columns off the screen are skipped, so the result may hold fewer characters than asked; as
    // UTF-8 it may also hold more bytes than characters.
    if (onScreen(row, c)) cp437::appendUtf8(out, cp437::glyph(shown[index(row, c)].ch));
  }
  return out;
}

std::string HeadlessBackend::line(int row) const { return text(row, 1, kScreenCols); }

std::string HeadlessBackend::dump(bool trimmed) const {
  std::string out;
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string l = line(r);
    if (trimmed) {
      while (!l.empty() && l.back() == ' ') l.pop_back();
    }
    out += l;
    out += '\n';
  }
  return out;
}

Attr HeadlessBackend::attr(int row, int col) const {
  return onScreen(row, col) ? ShownCells()[index(row, col)].attr : Attr{0};
}

// The attribute as drawn, before the colour map; attr gives it after the map.
Attr HeadlessBackend::modelAttr(int row, int col) const {
  return onScreen(row, col) ? DisplayCells()[index(row, col)].attr : Attr{0};
}

std::uint8_t HeadlessBackend::ch(int row, int col) const {
  return onScreen(row, col) ? DisplayCells()[index(row, col)].ch : std::uint8_t{0};
}

int HeadlessBackend::beeps() const {
  return static_cast<int>(std::count_if(tones_.begin(), tones_.end(), [](const Tone& t) { return t.beep; }));
}

// Clock values start at 1 for midnight while time_ starts at 0, hence the difference of one.
void HeadlessBackend::setClock(std::int32_t clockNow) { time_ = std::int64_t{clockNow} - 1; }

void HeadlessBackend::setClock(int hour, int minute, int second, int hundredths) {
  time_ = ((std::int64_t{hour} * 60 + minute) * 60 + second) * 100 + hundredths;
}

std::int32_t HeadlessBackend::clock() const {
  // The second modulo keeps a negative time_ in range: -1 gives 8640000, the last hundredth of the
  // day.
  return static_cast<std::int32_t>(((time_ % kDay) + kDay) % kDay + 1);
}

void HeadlessBackend::present(const Presentation& p) {
  ++presents_;
  cellsPresented_ += p.changed.size();
  cursorVisible_ = p.cursorVisible;
  cursorRow_ = p.cursorRow;
  cursorCol_ = p.cursorCol;
}

bool HeadlessBackend::ready(const Scripted& s) const {
  switch (s.when) {
    case When::Now: return true;
    case When::AfterIdle: return idleSinceKey_ >= s.value;
    case When::AtClock: return clock() >= s.value;
  }
  return true;
}

int HeadlessBackend::readKey(int timeout) {
  // Runs before the script is examined, so keys the hook adds can be delivered by this very call.
  if (waitHook_) waitHook_();
  if (!script_.empty()) {
    const Scripted s = script_.front();
    // Jumps to the key's time if the wait would reach it: at clock 100 with timeout 50, a key for
    // 130 moves time by 30 and is returned, while one for 200 is left waiting.
    if (s.when == When::AtClock && !ready(s) && (timeout < 0 || clock() + timeout >= s.value)) {
      time_ += s.value - clock();
    }
    if (ready(s)) {
      script_.pop_front();
      idleSinceKey_ = 0;
      return s.key;
    }
  }
  // A negative timeout waits without end, so having no key ready throws instead of hanging.
  if (timeout < 0) {
    throw ScriptExhausted(script_.empty()
                              ? "a screen waits for a key and the script has none left"
                              : "a screen waits for a key that only idle runs would release, "
                                "and no idle task runs");
  }
  // A wait that ran out moves the clock by its full length and counts towards keys held by
  // pressAfterIdle.
  time_ += timeout;
  ++idleWaits_;
  ++idleSinceKey_;
  return key::None;
}

bool HeadlessBackend::keyWaiting() { return !script_.empty() && ready(script_.front()); }

void HeadlessBackend::tone(int frequency, int duration) {
  if (frequency == 0 && duration > 0 && pauseHook_) pauseHook_();
  tones_.push_back({frequency, duration, false});
  time_ += duration;
}

void HeadlessBackend::mutedTone(int frequency, int duration) {
  tones_.push_back({frequency, duration, false});
  ++mutedTones_;
}

void HeadlessBackend::beep() { tones_.push_back({0, 0, true}); }

// The command is only recorded, between suspend and resume, and the preset status is returned.
int HeadlessBackend::runCommand(const std::string& commandLine, const std::vector<std::string>& argv) {
  suspend();
  commands_.push_back(commandLine);
  commandArgs_.push_back(argv);
  resume();
  return commandStatus_;
}

int HeadlessBackend::runWatched(const std::string& commandLine, const std::vector<std::string>& argv,
                                const CommandWatch& watch) {
  commands_.push_back(commandLine);
  commandArgs_.push_back(argv);
  watchedLogs_.push_back(watch.logFile);
  if (!commandStatusOutput_.empty() && watch.onStatus) watch.onStatus(commandStatusOutput_);
  while (keyWaiting()) {
    const int k = script_.front().key;
    script_.pop_front();
    idleSinceKey_ = 0;
    if (watch.onKey) watch.onKey(k);
  }
  // What the operator sees while the command runs.
  if (waitHook_) waitHook_();
  return commandStatus_;
}

void HeadlessBackend::exitProgram(int status) {
  exitStatus_ = status;
  // Throwing keeps the caller from running on, as a real exit would; the status is recorded first.
  throw ProgramEnded(status);
}

HeadlessBackend& InstallHeadless() {
  auto backend = std::make_unique<HeadlessBackend>();
  // Taken before the move empties the pointer. The reference holds only until another backend is
  // installed.
  HeadlessBackend& ref = *backend;
  InstallScreenBackend(std::move(backend));
  return ref;
}

}  // namespace talvorin
