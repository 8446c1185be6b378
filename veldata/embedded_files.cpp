/*
 * Finds built-in files by scanning embeddedFiles() on each call, by folder or by exact path.
 */
#include "veldata/embedded_files.hpp"

namespace talvorin::veldata {

std::vector<EmbeddedFile> embeddedFolder(std::string_view folder) {
  std::vector<EmbeddedFile> out;
  for (const EmbeddedFile& f : embeddedFiles()) {
    // The slash test keeps "kit" from matching "kit2/A.BAT"; the size test guards its index.
    if (f.path.size() > folder.size() && f.path.starts_with(folder) && f.path[folder.size()] == '/') {
      out.push_back(f);
    }
  }
  return out;
}

std::optional<std::string_view> embeddedFile(std::string_view path) {
  for (const EmbeddedFile& f : embeddedFiles()) {
    if (f.path == path) return f.bytes;
  }
  return std::nullopt;
}

}  // namespace talvorin::veldata
