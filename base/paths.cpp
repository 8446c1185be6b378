/*
 * Maps DOS-style names to host paths under one shared root. hostPath() takes the root from
 * driveRoot(), which settles on the current directory if none is set yet and keeps it until
 * setDriveRoot() replaces it, so a later change of directory does not move the root.
 */
#include "base/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/text.hpp"

namespace talvorin {

namespace {

std::string& rootStorage() {
  static std::string root;
  return root;
}

std::string currentDirectory() {
  std::string buf(256, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE only means that the buffer is too short, so it is doubled; another failure falls back
    // to ".".
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

}  // namespace

void setDriveRoot(std::string hostDirectory) {
  while (hostDirectory.size() > 1 && hostDirectory.back() == '/') hostDirectory.pop_back();
  rootStorage() = std::move(hostDirectory);
}

const std::string& driveRoot() {
  std::string& root = rootStorage();
  if (root.empty()) root = currentDirectory();
  return root;
}

std::string hostPath(std::string_view dosPath) {
  std::string_view p = trimRight(dosPath);
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    p.remove_prefix(2);
  }
  std::string rest(p);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  std::string out = driveRoot();
  // Emptied so that the separator is not doubled: with root "/", "C:\DATA" gives "/DATA".
  if (out == "/") out.clear();
  if (rest.empty() || rest.front() != '/') out += '/';
  out += rest;
  return out;
}

}  // namespace talvorin
