// A small program for the end-to-end tests of the terminal backend: shows its process id and
// the code of every key it reads, a text full of control bytes and a few colours; q ends
// it, ! crashes it, r runs the command line given as its argument (a path from the root).

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "screen/keys.hpp"
#include "base/paths.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "terminal/terminal.hpp"

// What a record could hold if another program wrote control bytes into it: clear screen,
// leave the alternate screen, set the window title, ring the bell.
constexpr char kHostile[] = "\x1b[2J\x1b[?1049l\x1b]2;HIJACKED\x07\x0d\x0a\x08 end";

int main(int argc, char** argv) {
  using namespace talvorin;
  setDriveRoot("/");
  TerminalStart terminal = startCursesBackend();
  if (!terminal.backend) {
    std::fprintf(stderr, "key_probe: %s\n", terminal.error.c_str());
    return 1;
  }
  InstallScreenBackend(std::move(terminal.backend));
  char title[40];
  std::snprintf(title, sizeof title, "KEY PROBE PID=%d", static_cast<int>(::getpid()));
  Window window(0x07);
  window.text(1, 1, title)
      .text(3, 1, std::string_view(kHostile, sizeof kHostile - 1))
      .text(4, 1, "BLUE", Attr{0x1F})
      .text(4, 6, "RED", Attr{0x4E})
      .text(4, 10, "BLINK", Attr{0x87})
      .text(6, 1, "\xC9\xCD\xBB \x82t\x82");  // box corner, double line, "été"
  OpenScreen(window);
  int count = 0;
  for (;;) {
    ReadKey();
    const int k = KeyCode();
    if (k == 'q') break;
    if (k == '!') std::abort();
    if (k == 'r' && argc > 1) RunCommand(argv[1]);
    ++count;
    char line[40];
    std::snprintf(line, sizeof line, "N=%d LAST=%d      ", count, k);
    ShowText(2, 1, line);
  }
  CloseScreen();
  restoreTerminal();
  return 0;
}
