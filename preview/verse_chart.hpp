#pragma once
// The verse chart: every verse of an installation with its code and first lines, on Letter
// pages in a PDF, for a family to choose from.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace talvorin::preview {

// One verse as the chart shows it (UTF-8): its code, its heading (line 1) and the first lines
// that follow it.
struct ChartEntry {
  std::string code;
  std::string heading;
  std::vector<std::string> lines;
};

// The entries of each page, in order: an entry is never split over two pages, and every page
// holds at least one entry.
std::vector<std::vector<ChartEntry>> chartPages(const std::vector<ChartEntry>& entries);

// Writes the chart of every verse of VERSES.DAT in the installation `dir`, in code order, to
// `pdf` (through a temporary name, so that no reader sees half a file), and returns the number
// of verses. The data files are opened shared and only read. Throws ToolError when there are no
// verses or the file cannot be read or written.
std::size_t writeVerseChart(const std::filesystem::path& dir, const std::filesystem::path& pdf);

}  // namespace talvorin::preview
