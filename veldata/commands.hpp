#pragma once
// Sub-command groups of the data tool, each registered by the library that implements it.

namespace CLI {
class App;
}

namespace talvorin::veldata {

// preview, check-fit, calibrate, print.
void addPreviewCommands(CLI::App& app);
// migrate.
void addMigrateCommands(CLI::App& app);

}  // namespace talvorin::veldata
