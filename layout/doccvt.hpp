#pragma once
// DOCCVT: rewrites a finished job file as clean text lines (no trailing blanks, CR LF ends)
// through a temporary file in the same directory, which then replaces the job file whole.

#include <functional>
#include <string>
#include <string_view>

namespace talvorin {

// Rewrite the job file named by a DOS path, e.g. "\\VELDRANE\\DATA\\PCLPRINT.TXT". A file
// noted as just written in clean lines is kept as it is: the rewrite would give the same bytes.
void DOCCVT(std::string_view fileName);
// The same with the temporary numbers (0..99999) drawn from `tempNumber` instead of at random;
// a number whose file already exists is passed over for the next one.
void DOCCVT(std::string_view fileName, const std::function<int()>& tempNumber);

// Notes that the job file named by a DOS path was written whole in clean lines (true) or may
// not be (false), for the next DOCCVT of it.
void noteWrittenInLines(std::string_view fileName, bool inLines);

// The directory part of a DOS file name (first 64 characters): up to and including the
// rightmost "\", else the rightmost ":", else empty.
std::string doccvtDirectory(std::string_view fileName);
// "<directory>TMPnnnnn.TMP" for a number 0..99999, written as five digits.
std::string doccvtTempName(std::string_view directory, int number);

}  // namespace talvorin
