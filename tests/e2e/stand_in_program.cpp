// The program with the stand-in main screen (the data files and their record counts; Esc
// leaves), whatever the program's own main screen is: the start-up tests read the result of
// start-up from it.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/paths.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "terminal/terminal.hpp"
#include "shell/talvorin.hpp"
#include "support/stand_in.hpp"

int main() {
  using namespace talvorin;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) {
    std::fprintf(stderr, "stand_in_program: cannot read the current directory: %s\n", ec.message().c_str());
    return 1;
  }
  setDriveRoot(cwd.string());
  TerminalStart terminal = startCursesBackend();
  if (!terminal.backend) {
    std::fprintf(stderr, "stand_in_program: %s\n", terminal.error.c_str());
    return 1;
  }
  InstallScreenBackend(std::move(terminal.backend));
  AddExitHook(closeDataFiles);
  TALVORIN(&STAND_IN);
  closeDataFiles();
  restoreTerminal();
  return 0;
}
