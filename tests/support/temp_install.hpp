#pragma once
// A temporary installation directory (drive root with VELDRANE/ and VELDRANE/DATA/), made the
// drive root for the life of the object and removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/paths.hpp"

namespace talvorin::testing {

class TempInstall {
 public:
  TempInstall() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvorin-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    std::filesystem::create_directories(root_ / "VELDRANE" / "DATA");
    previousRoot_ = driveRoot();
    setDriveRoot(root_.string());
  }
  ~TempInstall() {
    setDriveRoot(previousRoot_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempInstall(const TempInstall&) = delete;
  TempInstall& operator=(const TempInstall&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "VELDRANE" / "DATA"; }

  // Whole contents of a file below the root (binary).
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
  std::string previousRoot_;
};

}  // namespace talvorin::testing
