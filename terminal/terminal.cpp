#include "terminal/terminal.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <bitset>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/cp437.hpp"
#include "base/env.hpp"
#include "terminal/colour_plan.hpp"
#include "terminal/key_decoder.hpp"
#include "screen/keys.hpp"

// curses last: its macros (timeout, and terminfo names such as tone and lines) would rewrite ours.
#include <curses.h>
#include <term.h>
#undef timeout
#undef tone
#undef lines
#undef columns

namespace talvorin {
namespace {

// Extended key reporting: xterm modifyOtherKeys level 1 reports Ctrl+Enter and Ctrl+Esc
// without re-encoding every Ctrl+letter (level 2 would).
// Bracketed paste is asked for with them, so that pasted text is told from typing.
constexpr std::string_view kExtendedKeysOn = "\x1b[>4;1m\x1b[?2004h";
constexpr std::string_view kExtendedKeysOff = "\x1b[>4;0m\x1b[?2004l";

// The terminal is refreshed at most this often while the program works between key waits, and
// whatever was drawn reaches it within this time even when no key is awaited: drawing before
// long work (opening files, rewriting a job file) is seen while that work runs. Under the
// screen model's pace of 1/30 s.
constexpr std::int64_t kRefreshIntervalMs = 25;

// Drawing that no key wait puts out waits this long for the rest of its screen.
constexpr std::int64_t kSettleMs = 4;

// The least time between two bells that stand for tones.
constexpr std::int64_t kBellGapMs = 250;

// State the signal handlers read: fixed buffers and flags only, set up before the handlers are
// installed, so that restoring from a handler needs nothing but write() and tcsetattr().
volatile std::sig_atomic_t gCursesActive = 0;  // curses holds the terminal
struct termios gShellModes {};
bool gHaveShellModes = false;
char gRestoreBytes[512];
std::size_t gRestoreLength = 0;
int gWakePipe[2] = {-1, -1};
volatile std::sig_atomic_t gResized = 0;

// Every curses call is made holding this lock: the program's thread draws and reads keys, the
// backend's output thread puts drawing out that would otherwise wait for the next key.
std::mutex gTerminalMutex;


constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Undo in a signal handler what curses set up: async-signal-safe calls only.
void restoreFromSignal() {
  if (!gCursesActive) return;
  gCursesActive = 0;
  writeAll(STDOUT_FILENO, gRestoreBytes, gRestoreLength);
  if (gHaveShellModes) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gShellModes);
}

extern "C" void onFatalSignal(int sig) {
  const int savedErrno = errno;
  restoreFromSignal();
  removeSignalExitFile();
  // Let the signal take its usual course: ending the program, with a core dump for a crash.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  errno = savedErrno;
}

extern "C" void onResize(int) {
  const int savedErrno = errno;
  gResized = 1;
  if (gWakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gWakePipe[1], &byte, 1);
  }
  errno = savedErrno;
}

std::int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void appendCapability(std::string& out, const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value != nullptr && value != reinterpret_cast<const char*>(-1)) out += value;
}

// The colour numbers of curses for the PC's colour order (blue = 1, red = 4 ...).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool isUtf8Locale() { return std::string_view(::nl_langinfo(CODESET)) == "UTF-8"; }

// Gives the terminal back; the caller holds gTerminalMutex.
void restoreLocked() {
  if (!gCursesActive) return;
  gCursesActive = 0;
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::string_view(term) != "linux") {
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, kExtendedKeysOff.data(), kExtendedKeysOff.size());
  }
  endwin();
}

class CursesBackend final : public ScreenBackend {
 public:
  CursesBackend(SCREEN* screen, bool linuxConsole) : screen_(screen), linuxConsole_(linuxConsole) {
    setUpModes();
    setUpColours();
    if (!linuxConsole_) writeAll(STDOUT_FILENO, kExtendedKeysOn.data(), kExtendedKeysOn.size());
    installSignalHandlers();
    gCursesActive = 1;
    checkSize();
    startOutputThread();
  }

  ~CursesBackend() override {
    {
      const std::lock_guard lock(gTerminalMutex);
      stop_ = true;
    }
    wake_.notify_all();
    if (output_.joinable()) output_.join();
    restoreTerminal();
    uninstallSignalHandlers();
    delscreen(screen_);
  }

  CursesBackend(const CursesBackend&) = delete;
  CursesBackend& operator=(const CursesBackend&) = delete;

  // Takes the changed cells. A key wait puts them out at once; otherwise the output thread
  // does, a moment after the first of them (so that the rest of a screen drawn in one go goes
  // out with it) and at most once per refresh interval.
  void present(const Presentation& p) override {
    const std::lock_guard lock(gTerminalMutex);
    if (gResized) handleResize();
    cursorVisible_ = p.cursorVisible;
    cursorRow_ = p.cursorRow;
    cursorCol_ = p.cursorCol;
    if (p.full) {
      cells_ = p.cells;
      redrawAll_ = true;
    } else {
      for (const std::uint16_t i : p.changed) {
        if (i >= kScreenCells) continue;
        cells_[i] = p.cells[i];
        if (!marked_.test(i)) {
          marked_.set(i);
          toDraw_.push_back(i);
        }
      }
    }
    if (!pending_) pendingSinceMs_ = steadyMs();
    pending_ = true;
    if (!outputArmed_) {
      outputArmed_ = true;
      wake_.notify_one();
    }
  }

  void showNow() override { flush(); }

  int readKey(int timeout) override {
    const std::int64_t start = steadyMs();
    const bool forever = timeout < 0;
    const std::int64_t end = start + static_cast<std::int64_t>(std::max(timeout, 0)) * 10;
    for (;;) {
      if (const int k = takeKey(); k != key::None) return k;
      flush();
      const std::int64_t now = steadyMs();
      resolvePending(now);
      if (!queue_.empty()) continue;
      if (!forever && now >= end) return key::None;
      std::int64_t wait = forever ? -1 : end - now;
      if (decoder_.pending()) {
        const std::int64_t untilEscape = std::max<std::int64_t>(0, decoder_.deadline() - now);
        wait = wait < 0 ? untilEscape : std::min(wait, untilEscape);
      }
      waitForInput(static_cast<int>(std::min<std::int64_t>(wait, 60'000)));
    }
  }

  bool keyWaiting() override {
    waitForInput(0);
    // Bytes of a sequence still arriving: wait out their short delay, so the answer is a
    // decoded key and a following readKey does not block on a sequence that gives none.
    while (queue_.empty() && decoder_.pending()) {
      const std::int64_t now = steadyMs();
      resolvePending(now);
      if (!decoder_.pending()) break;
      waitForInput(static_cast<int>(std::max<std::int64_t>(0, decoder_.deadline() - now)));
    }
    if (tooSmall_) queue_.clear();  // as readKey would: no key acts on a screen not shown
    return !queue_.empty();
  }

  // Only a silent pause waits. A tone never holds up the work around it: the Linux console
  // sounds it by itself for its duration, elsewhere it is the terminal bell, rung at most a
  // few times a second so that a tone per printed line does not ring a continuous bell.
  void tone(int frequency, int duration) override {
    if (frequency <= 0) {
      flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(duration, 0) * 10));
      return;
    }
    const int ms = std::clamp(duration, 0, 6553) * 10;
    if (linuxConsole_ && ms > 0 &&
        ::ioctl(STDOUT_FILENO, KDMKTONE, (ms << 16) | std::clamp(1193180 / frequency, 1, 0xFFFF)) == 0) {
      return;
    }
    const std::int64_t now = steadyMs();
    if (now - lastBellMs_ < kBellGapMs) return;
    lastBellMs_ = now;
    const std::lock_guard lock(gTerminalMutex);
    if (gCursesActive) ::beep();
  }

  void beep() override {
    const std::lock_guard lock(gTerminalMutex);
    flushLocked();
    if (gCursesActive) ::beep();
  }

  void suspend() override {
    const std::lock_guard lock(gTerminalMutex);
    flushLocked();
    suspended_ = true;
    restoreLocked();
  }

  void resume() override {
    const std::lock_guard lock(gTerminalMutex);
    if (!linuxConsole_) writeAll(STDOUT_FILENO, kExtendedKeysOn.data(), kExtendedKeysOn.size());
    reset_prog_mode();
    gCursesActive = 1;
    suspended_ = false;
    clearok(curscr, TRUE);
    checkSize();
    redrawAll_ = true;
  }

  std::int32_t now() override { return systemClockNow(); }

 private:
  void setUpModes() {
    raw();
    noecho();
    nonl();  // CR (Enter) and LF (Ctrl+J, the second key for Ctrl+Enter) stay apart
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(static_cast<int>(KeyDecoder::kEscapeDelayMs));
    // Keys are read from the descriptor by KeyDecoder; curses must not consume or peek at them
    // (a peek would also cut a refresh short).
    typeahead(-1);
    curs_set(0);
    erase();
  }

  void setUpColours() {
    const bool colours = has_colors() && start_color() == OK;
    const ColourPlan plan = planColours(colours, COLORS, COLOR_PAIRS);
    for (const ColourPlan::Pair& p : plan.pairs) {
      init_pair(p.number, static_cast<short>(kCursesColour[p.foreground & 7] + (p.foreground & 8)),
                kCursesColour[p.background]);
    }
    for (int a = 0; a < 256; ++a) {
      const ColourPlan::Cell cell = plan.cellFor(a);
      attr_t attrs = (a & 0x80) != 0 ? A_BLINK : A_NORMAL;
      if (cell.bold) attrs |= A_BOLD;
      if (cell.reverse) attrs |= A_REVERSE;
      if (cell.underline) attrs |= A_UNDERLINE;
      attrs_[static_cast<std::size_t>(a)] = attrs;
      pairs_[static_cast<std::size_t>(a)] = cell.pair;
    }
  }

  void installSignalHandlers() {
    struct sigaction fatal {};
    fatal.sa_handler = onFatalSignal;
    sigemptyset(&fatal.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
      ::sigaction(kFatalSignals[i], &fatal, &previous_[i]);
    }
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &resize, &previousResize_);
  }

  void uninstallSignalHandlers() {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) ::sigaction(kFatalSignals[i], &previous_[i], nullptr);
    ::sigaction(SIGWINCH, &previousResize_, nullptr);
  }

  void drawCell(int index) {
    const Cell& c = cells_[static_cast<std::size_t>(index)];
    // Every byte is a glyph: control bytes show their symbols, so no record text can reach the
    // terminal as a control sequence.
    const wchar_t text[2] = {static_cast<wchar_t>(cp437::glyph(c.ch)), L'\0'};
    cchar_t cc{};
    setcchar(&cc, text, attrs_[c.attr], pairs_[c.attr], nullptr);
    mvwadd_wch(stdscr, index / kScreenCols, index % kScreenCols, &cc);
  }

  void placeCursor() {
    curs_set(cursorVisible_ ? 1 : 0);
    wmove(stdscr, std::clamp(cursorRow_, 1, kScreenRows) - 1, std::clamp(cursorCol_, 1, kScreenCols) - 1);
  }

  void flush() {
    const std::lock_guard lock(gTerminalMutex);
    flushLocked();
  }

  // Draws the cells changed since the last refresh and refreshes the terminal.
  void flushLocked() {
    if (!pending_ || suspended_ || !gCursesActive) return;
    if (!tooSmall_) {
      if (redrawAll_) {
        for (int i = 0; i < kScreenCells; ++i) drawCell(i);
      } else {
        for (const std::uint16_t i : toDraw_) drawCell(i);
      }
      placeCursor();
      wnoutrefresh(stdscr);
    }
    redrawAll_ = false;
    toDraw_.clear();
    marked_.reset();
    doupdate();
    pending_ = false;
    lastRefreshMs_ = steadyMs();
  }

  // The output thread: whatever was drawn but not yet put out goes out when the refresh
  // interval ends. It takes no signals; they stay the program thread's.
  void startOutputThread() {
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    output_ = std::thread([this] { outputLoop(); });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  void outputLoop() {
    std::unique_lock lock(gTerminalMutex);
    while (!stop_) {
      // Once the terminal is given back nothing more goes out: the thread waits to be stopped
      // instead of finding the same pending cells again and again without letting the lock go.
      if (!pending_ || suspended_ || !gCursesActive) {
        outputArmed_ = false;
        wake_.wait(lock);
        continue;
      }
      const std::int64_t due = std::max(lastRefreshMs_ + kRefreshIntervalMs, pendingSinceMs_ + kSettleMs);
      const std::int64_t wait = due - steadyMs();
      if (wait > 0) {
        wake_.wait_for(lock, std::chrono::milliseconds(wait));
        continue;
      }
      flushLocked();
    }
  }

  // A terminal smaller than the display shows a message instead of a cut-off screen.
  void checkSize() {
    tooSmall_ = LINES < kScreenRows || COLS < kScreenCols;
    erase();
    if (tooSmall_) {
      const std::string lines[] = {
          "This window is " + std::to_string(COLS) + " x " + std::to_string(LINES) + ".",
          "Talvorin needs at least 80 x 25.",
          "Enlarge the window to go on.",
      };
      attrset(A_NORMAL);
      const int top = std::max(0, (LINES - 3) / 2);
      for (int i = 0; i < 3; ++i) {
        const auto& s = lines[i];
        const int col = std::max(0, (COLS - static_cast<int>(s.size())) / 2);
        mvaddnstr(top + i, col, s.c_str(), std::max(0, COLS - col));
      }
      curs_set(0);
    } else {
      for (int i = 0; i < kScreenCells; ++i) drawCell(i);
      placeCursor();
    }
    wnoutrefresh(stdscr);
    pending_ = true;
    redrawAll_ = false;
    toDraw_.clear();
    marked_.reset();
  }

  void handleResize() {
    gResized = 0;
    struct winsize ws {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      resizeterm(ws.ws_row, ws.ws_col);
    }
    clearok(curscr, TRUE);
    const bool wasSmall = tooSmall_;
    checkSize();
    if (wasSmall && !tooSmall_) {
      // Keys typed while the screen could not be seen are dropped, also those not read yet
      // when the window grew back.
      ::tcflush(STDIN_FILENO, TCIFLUSH);
      queue_.clear();
    }
  }

  int takeKey() {
    while (!queue_.empty()) {
      const int k = queue_.front();
      queue_.pop_front();
      // Keys typed while the screen cannot be seen would act blind: they are dropped.
      if (!tooSmall_) return k;
    }
    return key::None;
  }

  void resolvePending(std::int64_t now) {
    keys_.clear();
    decoder_.timeout(now, keys_);
    queue_.insert(queue_.end(), keys_.begin(), keys_.end());
  }

  // Wait up to waitMs (negative: no limit) for input or a resize, then take what came.
  void waitForInput(int waitMs) {
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gWakePipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, waitMs);
    if (gResized) {
      // The caller polls again: a window grown back drops the keys not read yet, so the input
      // poll saw may be gone and a read now would block until the next key.
      const std::lock_guard lock(gTerminalMutex);
      handleResize();
      return;
    }
    if (ready <= 0) return;
    if ((fds[1].revents & POLLIN) != 0) {
      char drain[64];
      while (::read(gWakePipe[0], drain, sizeof drain) > 0) {
      }
    }
    if ((fds[0].revents & POLLIN) != 0) {
      char bytes[256];
      const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n > 0) {
        keys_.clear();
        decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(n)), steadyMs(), keys_);
        queue_.insert(queue_.end(), keys_.begin(), keys_.end());
        return;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      terminalGone();
    } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      terminalGone();
    }
  }

  // The terminal closed without a hangup signal: end as a hangup would.
  [[noreturn]] void terminalGone() {
    restoreTerminal();
    std::raise(SIGHUP);
    std::_Exit(128 + SIGHUP);
  }

  SCREEN* screen_;
  bool linuxConsole_;
  CellGrid cells_{};
  bool cursorVisible_ = false;
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  bool tooSmall_ = false;
  bool redrawAll_ = true;
  // Drawing not yet on the terminal, and the cells of it (each once).
  bool pending_ = false;
  std::vector<std::uint16_t> toDraw_;
  std::bitset<kScreenCells> marked_;
  bool suspended_ = false;
  bool stop_ = false;
  // The output thread has been told of pending drawing (so a present need not wake it again).
  bool outputArmed_ = false;
  std::condition_variable wake_;
  std::thread output_;
  std::int64_t lastRefreshMs_ = 0;
  std::int64_t pendingSinceMs_ = 0;
  std::int64_t lastBellMs_ = -kBellGapMs;
  KeyDecoder decoder_;
  std::vector<int> keys_;
  std::deque<int> queue_;
  attr_t attrs_[256]{};
  short pairs_[256]{};
  struct sigaction previous_[std::size(kFatalSignals)] {};
  struct sigaction previousResize_ {};
};

}  // namespace

void restoreTerminal() {
  const std::lock_guard lock(gTerminalMutex);
  restoreLocked();
}

TerminalStart startCursesBackend() {
  TerminalStart result;
  if (gCursesActive) {
    result.error = "The terminal is already in use by this program.";
    return result;
  }
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    result.error = "Talvorin runs in a terminal: start it from a terminal window, "
                   "with neither its input nor its output redirected.";
    return result;
  }
  // Only the character type: number formatting stays that of the C locale for every file
  // the program writes. Box drawing needs UTF-8; C.UTF-8 is the fallback.
  std::setlocale(LC_CTYPE, "");
  if (!isUtf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  if (!isUtf8Locale()) {
    result.error = "No UTF-8 locale is available: set LANG to a UTF-8 locale (for example C.UTF-8).";
    return result;
  }
  gHaveShellModes = ::tcgetattr(STDIN_FILENO, &gShellModes) == 0;
  const char* term = std::getenv("TERM");
  const bool linuxConsole = term != nullptr && std::string_view(term) == "linux";
  // Known to terminfo and able to place the cursor, checked before curses takes over.
  const std::string termName = term != nullptr ? term : "";
  int setupError = 0;
  if (setupterm(term, STDOUT_FILENO, &setupError) != OK) {
    result.error = "The terminal type \"" + termName +
                   "\" is unknown here: set TERM to the terminal's type (for example xterm-256color).";
    return result;
  }
  const char* cursorAddress = tigetstr(const_cast<char*>("cup"));
  const bool placesCursor = cursorAddress != nullptr && cursorAddress != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  if (!placesCursor) {
    result.error = "The terminal type \"" + termName +
                   "\" cannot place the cursor, so it cannot show the program's screen: set TERM to the "
                   "terminal's type (for example xterm-256color).";
    return result;
  }
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    result.error = "The terminal \"" + termName + "\" cannot be driven: set TERM to the terminal's type.";
    return result;
  }
  set_term(screen);

  // The bytes a signal handler writes to give the terminal back.
  std::string restore;
  if (!linuxConsole) restore += kExtendedKeysOff;
  appendCapability(restore, "rmkx");
  appendCapability(restore, "sgr0");
  appendCapability(restore, "cnorm");
  appendCapability(restore, "rmcup");
  gRestoreLength = std::min(restore.size(), sizeof gRestoreBytes);
  std::memcpy(gRestoreBytes, restore.data(), gRestoreLength);

  if (gWakePipe[0] < 0 && ::pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gWakePipe[0] = gWakePipe[1] = -1;
  }
  static const bool atExitRegistered = [] { return std::atexit([] { restoreTerminal(); }) == 0; }();
  (void)atExitRegistered;

  result.backend = std::make_unique<CursesBackend>(screen, linuxConsole);
  return result;
}

}  // namespace talvorin
