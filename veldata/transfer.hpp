#pragma once
// Moving the records of one data file to and from JSON and CSV files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>

#include "records/record_layout.hpp"

namespace talvorin::veldata {

enum class Format { Json, Csv };

// The format a file name asks for by its extension (.json, .csv, any case); nullopt otherwise.
std::optional<Format> formatOf(const std::filesystem::path& file);

// Replaces the records of the data file of `layout` in the installation `dir` by those of
// `input`. Every row is checked before the data file is touched; all or nothing. Returns the
// number of records imported. Throws DataError.
std::size_t importRecords(const std::filesystem::path& dir, const RecordLayout& layout,
                          const std::filesystem::path& input, Format format);

// Writes every record of the data file to `output` ("-": to `stdoutSink`). The data file is
// only read; the output file is written whole under a temporary name and renamed. Returns the
// number of records exported. Throws DataError.
std::size_t exportRecords(const std::filesystem::path& dir, const RecordLayout& layout,
                          const std::filesystem::path& output, Format format, std::ostream& stdoutSink);

}  // namespace talvorin::veldata
