// The program executable: takes over the terminal, runs TALVORIN from the installation in the
// current directory and gives the terminal back.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/paths.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "terminal/terminal.hpp"
#include "setup/print_menu.hpp"
#include "shell/talvorin.hpp"

int main() {
  using namespace talvorin;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) {
    std::fprintf(stderr, "talvorin: cannot read the current directory: %s\n", ec.message().c_str());
    return 1;
  }
  setDriveRoot(cwd.string());

  TerminalStart terminal = startCursesBackend();
  if (!terminal.backend) {
    std::fprintf(stderr, "talvorin: %s\n", terminal.error.c_str());
    return 1;
  }
  InstallScreenBackend(std::move(terminal.backend));
  AddExitHook(closeDataFiles);

  // The main screen start-up hands over to.
  TALVORIN(&PRINT_MENU);

  closeDataFiles();
  restoreTerminal();
  return 0;
}
