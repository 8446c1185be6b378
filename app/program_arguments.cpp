#include "app/program_arguments.hpp"

#include <cstdio>
#include <string>

namespace talvorin {

std::optional<int> handleProgramArguments(const ProgramText& text, int argc, const char* const* argv) {
  if (argc <= 1) return std::nullopt;
  const std::string arg = argv[1];
  if (argc == 2 && arg == "--version") {
    std::printf("%.*s %s\n", static_cast<int>(text.name.size()), text.name.data(), TALVORIN_VERSION);
    return 0;
  }
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::printf("%.*s\n\nUsage: %.*s [--help | --version]\n\n%.*s",
                static_cast<int>(text.summary.size()), text.summary.data(),
                static_cast<int>(text.name.size()), text.name.data(),
                static_cast<int>(text.usage.size()), text.usage.data());
    return 0;
  }
  std::fprintf(stderr,
               "%.*s: unknown argument \"%s\": the program takes none; start it in an installation "
               "directory (one that holds VELDRANE/), or see %.*s --help\n",
               static_cast<int>(text.name.size()), text.name.data(), arg.c_str(),
               static_cast<int>(text.name.size()), text.name.data());
  return 2;
}

}  // namespace talvorin
