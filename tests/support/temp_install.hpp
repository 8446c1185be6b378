#pragma once
// The base of the tests' installation fixtures: a private temporary folder, and a temporary
// installation in one (VELDRANE/ and VELDRANE/DATA/) that is the drive root while it lives.
// The others build on these: open_install.hpp (data files open as a print run holds them),
// demo_install.hpp (the data tool's demo installation and its records), tool_run.hpp (the data
// tool run in-process on a temporary folder), file_fixture.hpp (small layouts for the
// record-file tests, on either store).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/paths.hpp"

namespace talvorin::testing {

// A folder of its own under the system's temporary folder, removed with all it holds.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "talvorin") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // A path inside the folder.
  std::string at(const std::string& name) const { return (root_ / name).string(); }

  // Whole contents of a file (binary); empty when it cannot be read.
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

 private:
  std::filesystem::path root_;
};

// A temporary installation directory (drive root with VELDRANE/ and VELDRANE/DATA/), made the
// drive root for the life of the object; the previous root comes back afterwards.
class TempInstall : public TempDir {
 public:
  TempInstall() {
    std::filesystem::create_directories(root() / "VELDRANE" / "DATA");
    // The kit's batch files run the sender of this build, wherever the test program runs.
    ::setenv("TALVORIN_SEND", TALVORIN_SENDER, 0);
    previousRoot_ = driveRoot();
    setDriveRoot(root().string());
  }
  ~TempInstall() { setDriveRoot(previousRoot_); }

  std::filesystem::path data() const { return root() / "VELDRANE" / "DATA"; }

 private:
  std::string previousRoot_;
};

}  // namespace talvorin::testing
