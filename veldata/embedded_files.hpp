#pragma once
// Files of the installation kit, the demo data and the font tables, built into the data tool.

#include <optional>
#include <string_view>
#include <vector>

namespace talvorin::veldata {

struct EmbeddedFile {
  std::string_view path;   // relative to install/, e.g. "kit/LOADPCL.BAT", "demo/FORMS.json"
  std::string_view bytes;  // the file's contents
};

// Every embedded file, in path order.
std::vector<EmbeddedFile> embeddedFiles();

// The embedded files whose path starts with `folder` + "/" (e.g. "kit").
std::vector<EmbeddedFile> embeddedFolder(std::string_view folder);

// The contents of one embedded file; nullopt when the build did not include it.
std::optional<std::string_view> embeddedFile(std::string_view path);

}  // namespace talvorin::veldata
