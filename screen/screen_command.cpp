// RunCommand: the command line's program is a DOS path of the installation.

#include <string>
#include <vector>

#include "base/paths.hpp"
#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "screen/screen_internal.hpp"

namespace talvorin {

namespace {

std::vector<std::string> commandArguments(std::string_view commandLine) {
  std::vector<std::string> argv;
  std::size_t i = 0;
  while (i < commandLine.size()) {
    while (i < commandLine.size() && commandLine[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < commandLine.size() && commandLine[i] != ' ') ++i;
    if (i > start) argv.emplace_back(commandLine.substr(start, i - start));
  }
  if (!argv.empty()) argv[0] = hostPath(argv[0]);
  return argv;
}

}  // namespace

int RunCommand(std::string_view commandLine) {
  const std::vector<std::string> argv = commandArguments(commandLine);
  if (argv.empty()) return -1;
  detail::presentNow();
  const int status = CurrentScreenBackend().runCommand(std::string(commandLine), argv);
  detail::repaintAll();
  return status;
}

}  // namespace talvorin

namespace talvorin {

int RunCommandWatched(std::string_view commandLine, const CommandWatch& watch) {
  const std::vector<std::string> argv = commandArguments(commandLine);
  if (argv.empty()) return -1;
  detail::presentNow();
  CommandWatch shown;
  shown.logFile = watch.logFile.empty() ? std::string() : hostPath(watch.logFile);
  shown.onStatus = [&](std::string_view bytes) {
    if (watch.onStatus) watch.onStatus(bytes);
    detail::presentNow();
  };
  shown.onKey = [&](int k) {
    const bool stop = watch.onKey && watch.onKey(k);
    detail::presentNow();
    return stop;
  };
  const int status = CurrentScreenBackend().runWatched(std::string(commandLine), argv, shown);
  detail::presentNow();
  return status;
}

}  // namespace talvorin
