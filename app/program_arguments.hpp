// The two screen programs take no arguments but --help and --version, so that an office can ask
// an installed program what it is without starting it on a terminal.
#pragma once

#include <optional>
#include <string_view>

namespace talvorin {

struct ProgramText {
  std::string_view name;     // "talvorin"
  std::string_view summary;  // one line: what the program does
  std::string_view usage;    // the paragraphs --help prints after the usage line
};

// Handles the command line: --help and --version print to standard output and give exit status
// 0; anything else is refused on standard error with status 2. No argument gives nullopt: the
// program runs.
std::optional<int> handleProgramArguments(const ProgramText& text, int argc, const char* const* argv);

}  // namespace talvorin
