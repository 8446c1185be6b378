#include "veldata/commands.hpp"

#include <CLI/CLI.hpp>

namespace talvorin::veldata {

void addPreviewCommands(CLI::App&) {}

}  // namespace talvorin::veldata
