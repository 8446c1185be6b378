// The records program: takes over the terminal, opens the installation in the current directory
// as the print program does, runs its main menu and gives the terminal back.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/paths.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "terminal/terminal.hpp"
#include "entry/screens.hpp"
#include "shell/talvorin.hpp"

int main() {
  using namespace talvorin;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) {
    std::fprintf(stderr, "veldrane: cannot read the current directory: %s\n", ec.message().c_str());
    return 1;
  }
  setDriveRoot(cwd.string());

  TerminalStart terminal = startCursesBackend();
  if (!terminal.backend) {
    std::fprintf(stderr, "veldrane: %s\n", terminal.error.c_str());
    return 1;
  }
  InstallScreenBackend(std::move(terminal.backend));
  AddExitHook(closeDataFiles);

  // The main menu; its Print Cards runs the print program's set-up screen.
  TALVORIN(&MAIN_MENU);

  closeDataFiles();
  restoreTerminal();
  return 0;
}
