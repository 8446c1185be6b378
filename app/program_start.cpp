#include "app/program_start.hpp"

#include <fcntl.h>
#include <unistd.h>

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

// While the screen is up, what a library writes on standard error (libpq's warning about a
// password file others may read, for one) would land on the screen's rows: it goes to
// VELDRANE/DATA/MESSAGES.LOG instead, and standard error is given back at the end. Where the
// log cannot be made, standard error stays as it is.
class StandardErrorToLog {
 public:
  explicit StandardErrorToLog(const std::filesystem::path& log) {
    if (::isatty(STDERR_FILENO) == 0) return;
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ >= 0 && ::dup2(fd, STDERR_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
    ::close(fd);
  }
  ~StandardErrorToLog() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StandardErrorToLog(const StandardErrorToLog&) = delete;
  StandardErrorToLog& operator=(const StandardErrorToLog&) = delete;

 private:
  int saved_ = -1;
};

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

  {
    const StandardErrorToLog log(cwd / "VELDRANE" / "DATA" / "MESSAGES.LOG");
    TALVORIN(mainScreen);
    closeDataFiles();
  }
  restoreTerminal();
  return 0;
}

}  // namespace talvorin
