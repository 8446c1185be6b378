#pragma once
// \VELDRANE\DATABASE.CFG: the installation keeps its record files on a database server.
// The file names only a libpq service; host, database, user, password and TLS settings live in
// libpq's own service and password files, so nothing secret is ever held or shown by us.

#include <optional>
#include <string>
#include <string_view>

namespace talvorin {

inline constexpr std::string_view kDatabaseConfigPath = "\\VELDRANE\\DATABASE.CFG";

struct DatabaseConfig {
  std::string service;  // the libpq service name, e.g. "talvorin"
};

// What reading the file gave: no file (the installation uses its local files), a valid
// configuration, or an error text saying what is wrong with the file and how to mend it.
struct DatabaseConfigResult {
  bool present = false;
  std::optional<DatabaseConfig> config;
  std::string error;
};

// Parses the file's contents: blank lines and lines starting with '#' or ';' are ignored; the
// one remaining line is the service name, written plainly or as "service=NAME".
DatabaseConfigResult parseDatabaseConfig(std::string_view contents);

// Reads \VELDRANE\DATABASE.CFG below the drive root.
DatabaseConfigResult readDatabaseConfig();

// The contents written for a service name (used by the data tool).
std::string formatDatabaseConfig(std::string_view service);

// A service name libpq accepts and that cannot smuggle other connection settings in.
bool validServiceName(std::string_view service);

}  // namespace talvorin
