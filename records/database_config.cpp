/*
 * Turns the text of the database configuration file into a service name or into an error for the
 * operator, and produces the text of such a file. readDatabaseConfig loads the bytes and passes
 * them to parseDatabaseConfig, which takes one line at a time and stops at the first bad one. A
 * name reaches the result only after validServiceName has accepted it, and a result never carries
 * both a config and an error.
 */
#include "records/database_config.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/paths.hpp"

namespace talvorin {

namespace {

std::string_view trim(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only s, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool validServiceName(std::string_view service) {
  if (service.empty() || service.size() > 63) return false;
  for (char c : service) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

DatabaseConfigResult parseDatabaseConfig(std::string_view contents) {
  DatabaseConfigResult result;
  result.present = true;
  const std::string where = std::string(kDatabaseConfigPath);
  std::string service;
  std::size_t lineNo = 0;
  while (!contents.empty()) {
    const std::size_t eol = contents.find('\n');
    std::string_view line = trim(contents.substr(0, eol));
    // The npos test ends the loop: npos + 1 wraps to 0, and substr(0) would hand back the same
    // last line for ever.
    contents = eol == std::string_view::npos ? std::string_view{} : contents.substr(eol + 1);
    ++lineNo;
    // A NUL or another control byte is in no service name and no comment of ours: a line
    // holding one is refused as a whole rather than read up to it by one reader and past it
    // by another.
    if (std::any_of(line.begin(), line.end(), [](char c) {
          // Where char is signed, a byte from 0x80 up is negative and would pass for a control
          // character, so an accented letter in a comment would be refused.
          const auto b = static_cast<unsigned char>(c);
          return (b < 0x20 && c != '\t') || b == 0x7F;
        })) {
      result.error = where + " line " + std::to_string(lineNo) +
                     ": holds a control character (such as a NUL byte); write the service name in plain text";
      return result;
    }
    // Skipped lines have already been counted, so the number in an error matches what an editor
    // shows.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // "service = abc" and "SERVICE=abc" both give "abc". Without the '=' the line stays whole, so
    // "services" is itself a name; "service=" leaves an empty name, refused below.
    if (startsWithNoCase(line, "service")) {
      std::string_view rest = trim(line.substr(7));
      if (!rest.empty() && rest.front() == '=') line = trim(rest.substr(1));
    }
    // A second name is refused even when it equals the first.
    if (!service.empty()) {
      result.error = where + " line " + std::to_string(lineNo) +
                     ": only one database service name may be given";
      return result;
    }
    if (!validServiceName(line)) {
      result.error = where + " line " + std::to_string(lineNo) +
                     ": not a service name (letters, digits, _ - . only); connection settings "
                     "belong in the libpq service file";
      return result;
    }
    service = std::string(line);
  }
  if (service.empty()) {
    result.error = where + " names no database service; write the libpq service name in it";
    return result;
  }
  result.config = DatabaseConfig{service};
  return result;
}

DatabaseConfigResult readDatabaseConfig() {
  const std::string path = hostPath(kDatabaseConfigPath);
  DatabaseConfigResult result;
  std::error_code ec;
  // Only a definite "does not exist" counts as no file. When the lookup itself fails, the open
  // below is still tried, so an unreadable file is reported instead of passing for a local
  // installation.
  if (!std::filesystem::exists(path, ec) && !ec) return result;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.present = true;
    result.error = std::string(kDatabaseConfigPath) + " cannot be read; check its permissions";
    return result;
  }
  const std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return parseDatabaseConfig(contents);
}

// parseDatabaseConfig reads the result back to the same name, provided the name passes
// validServiceName.
std::string formatDatabaseConfig(std::string_view service) {
  std::ostringstream out;
  out << "# The record files of this installation are kept on a database server.\n"
         "# This file names the libpq service (see pg_service.conf); host, user, password\n"
         "# and TLS settings belong in libpq's service and password files, not here.\n"
      << service << "\n";
  return out.str();
}

}  // namespace talvorin
