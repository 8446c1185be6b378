// The program as an operator runs it, with the set-up screen as its main screen: what the
// end-to-end tests of the set-up screen drive in tmux.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/paths.hpp"
#include "platform/screen.hpp"
#include "platform/screen_backend.hpp"
#include "platform/terminal.hpp"
#include "setup/print_menu.hpp"
#include "shell/talvorin.hpp"

int main() {
  using namespace talvorin;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) {
    std::fprintf(stderr, "setup_program: cannot read the current directory: %s\n", ec.message().c_str());
    return 1;
  }
  setDriveRoot(cwd.string());
  TerminalStart terminal = startCursesBackend();
  if (!terminal.backend) {
    std::fprintf(stderr, "setup_program: %s\n", terminal.error.c_str());
    return 1;
  }
  InstallScreenBackend(std::move(terminal.backend));
  AddExitHook(closeDataFiles);
  TALVORIN(&PRINT_MENU);
  closeDataFiles();
  restoreTerminal();
  return 0;
}
