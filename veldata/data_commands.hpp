#pragma once
// The data tool's command line: init, demo, import, export, check, and the command groups of
// the other data tool libraries.

#include <ostream>

namespace talvorin::veldata {

// Exit status of the data tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the command ran and failed, or check found problems
inline constexpr int kExitUsage = 2;   // the command line is wrong

// Runs the data tool on argv (argv[0] is the program name) and returns its exit status.
// Normal output goes to `out`, messages about failures to `err`.
int runDataTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace talvorin::veldata
