#pragma once
// DOS paths stay DOS paths inside the program; this maps them to the host file system.
// The drive root is the current directory at start-up; "\" becomes "/"; names are used as
// written.

#include <string>
#include <string_view>

namespace talvorin {

// Fix the drive root (called once at start-up; tests may call it again).
void setDriveRoot(std::string hostDirectory);
const std::string& driveRoot();

// "\VELDRANE\DATA\OBITDATA.DAT" -> "<root>/VELDRANE/DATA/OBITDATA.DAT". A relative name is
// relative to the drive root; a drive letter ("C:") is dropped. Trailing blanks are ignored.
std::string hostPath(std::string_view dosPath);

}  // namespace talvorin
