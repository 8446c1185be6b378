// RunCommand: the command line's program is a DOS path of the installation.

#include <string>
#include <vector>

#include "base/paths.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "screen/screen_internal.hpp"

namespace talvorin {

// Splits the command line at blanks, turns the first word into a host path and has the backend run
// it, with the display presented before and repainted after; the result is the backend's status,
// or -1 for a blank line.
int RunCommand(std::string_view commandLine) {
  std::vector<std::string> argv;
  std::size_t i = 0;
  while (i < commandLine.size()) {
    while (i < commandLine.size() && commandLine[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < commandLine.size() && commandLine[i] != ' ') ++i;
    if (i > start) argv.emplace_back(commandLine.substr(start, i - start));
  }
  if (argv.empty()) return -1;
  argv[0] = hostPath(argv[0]);
  detail::presentNow();
  const int status = CurrentScreenBackend().runCommand(std::string(commandLine), argv);
  detail::repaintAll();
  return status;
}

}  // namespace talvorin
