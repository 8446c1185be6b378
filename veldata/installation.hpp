#pragma once
// Creating installations: the folders, the six data files, the kit, the printer map, and for
// the demo the sample records.

#include <filesystem>
#include <ostream>

namespace talvorin::veldata {

// Creates an installation in `dir` (created when missing): VELDRANE/ with the kit and its
// commented printer map, and VELDRANE/DATA/ with the six data files, empty. A `dir` whose
// VELDRANE/ already holds anything is refused (ToolError) and left exactly as it was. The
// installation is built under a temporary name and renamed into place, so a failure leaves
// nothing behind. Progress lines go to `log`.
void initInstallation(const std::filesystem::path& dir, std::ostream& log);

// As initInstallation, with the demo records in every file, the demo printer map (jobs spooled
// to \VELDRANE\SPOOL\) and the spool folder.
void demoInstallation(const std::filesystem::path& dir, std::ostream& log);

}  // namespace talvorin::veldata
