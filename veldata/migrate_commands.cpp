#include "veldata/commands.hpp"

#include <CLI/CLI.hpp>

namespace talvorin::veldata {

void addMigrateCommands(CLI::App&) {}

}  // namespace talvorin::veldata
