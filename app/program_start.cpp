#include "app/program_start.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/paths.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "terminal/terminal.hpp"

namespace talvorin {

namespace {

void cannotStart(std::string_view name, const std::string& why) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), why.c_str());
}

}  // namespace

int runScreenProgram(std::string_view name, MainScreen mainScreen) {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) {
    cannotStart(name, "cannot read the current directory: " + ec.message());
    return 1;
  }
  setDriveRoot(cwd.string());

  TerminalStart terminal = startCursesBackend();
  if (!terminal.backend) {
    cannotStart(name, terminal.error);
    return 1;
  }
  InstallScreenBackend(std::move(terminal.backend));
  AddExitHook(closeDataFiles);

  TALVORIN(mainScreen);

  closeDataFiles();
  restoreTerminal();
  return 0;
}

}  // namespace talvorin
