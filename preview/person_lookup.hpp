#pragma once
// Finding a person by part of the name, for the --name option of the data tool's scripted print
// and fit check.

#include <filesystem>
#include <string>

namespace talvorin::preview {

// The name of the person in OBITDATA.DAT of the installation `dir` that `given` (CP437) stands
// for: `given` itself when a record holds exactly that name; otherwise the one name that is
// `given`, starts with it or whose last word (the surname) is `given`, all without regard to
// case or accents, as the lists' type-ahead compares them. When no
// name matches, `given` is returned unchanged, so that the caller reports that nobody has it.
// When several names match, throws ToolError naming them (the message in CP437,
// as the names are), so that the
// user can give more of the name. The file is opened shared, only read, and closed again.
std::string resolvePersonName(const std::filesystem::path& dir, const std::string& given);

// `text` (CP437) as type-ahead compares it: every letter as its small base letter.
std::string foldCase(std::string text);

}  // namespace talvorin::preview
