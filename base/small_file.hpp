#pragma once
// Reads a whole file that the user named (a font file, say) without trusting what the name
// points at: only a regular file is read, never a FIFO, a device or a directory, and never more
// than a size limit, so a wrong name cannot hang the program or fill its memory.

#include <cstddef>
#include <string>

namespace talvorin {

struct SmallFile {
  std::string bytes;
  std::string error;  // empty when the whole file was read; else a sentence naming the file
};

// The file's bytes when it is a regular file of at most `limit` bytes.
SmallFile readSmallFile(const std::string& path, std::size_t limit);

}  // namespace talvorin
