// `veldata migrate DIR --to postgresql --service NAME | --to sqlite`: moves the six record files
// of an installation from one store to the other, all or nothing. The source is opened for sole
// use (nobody writes while it is copied) and never changed; the copy is checked by record
// counts and a digest of every record in key order; only then does DATABASE.CFG switch the
// installation over. A move that fails removes what it created.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/database_config.hpp"
#include "base/paths.hpp"
#include "records/postgres_backend.hpp"
#include "records/record_backend.hpp"
#include "records/sqlite_backend.hpp"
#include "shell/records.hpp"
#include "veldata/commands.hpp"
#include "veldata/migrate.hpp"
#include "veldata/record_codec.hpp"

namespace talvorin::veldata {

namespace {

// FNV-1a over every value of every record in key order.
class Digest {
 public:
  void add(const Row& row) {
    for (const Value& v : row) {
      mixInteger(v.integer);
      mixInteger(static_cast<std::int64_t>(v.bytes.size()));
      for (unsigned char c : v.bytes) mix(c);
    }
  }
  std::uint64_t value() const { return h_; }

 private:
  void mix(unsigned char c) {
    h_ ^= c;
    h_ *= 1099511628211ull;
  }
  void mixInteger(std::int64_t v) {
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * i)));
  }
  std::uint64_t h_ = 14695981039346656037ull;
};

// Reads every record of an open store in key order.
template <typename Fn>
void eachInKeyOrder(RecordBackend& store, Fn&& fn) {
  std::optional<KeyPosition> from;
  Row row;
  while (auto at = store.step(Direction::Forward, from, &row)) {
    fn(row);
    at->recordNumber += 1;  // strictly after the record just read
    from = std::move(at);
  }
}

struct Side {
  StoreKind kind;
  std::string service;  // PostgreSQL only

  std::unique_ptr<RecordBackend> make(const RecordLayout& layout) const {
    if (kind == StoreKind::Postgres) return makePostgresBackend(layout, service);
    return makeSqliteBackend(layout);
  }
  std::string name() const {
    return kind == StoreKind::Postgres ? "database service \"" + service + "\"" : "the local files";
  }
};

void removeCreated(const Side& to, const RecordLayout& layout) {
  try {
    if (to.kind == StoreKind::Postgres) {
      dropPostgresTable(layout, to.service);
    } else {
      const std::string path = hostPath(layout.dosPath);
      std::error_code ec;
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
    }
  } catch (const BackendError&) {
    // Reported by the caller's message: the move failed and may have left this file behind.
  }
}

bool writeWhole(const std::string& path, const std::string& contents) {
  const std::string tmp = path + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

MigrateResult migrateInstallation(const std::string& directory, StoreKind target,
                                  const std::string& service,
                                  const std::function<void(const std::string&)>& progress) {
  MigrateResult result;
  const auto fail = [&](std::string text) {
    result.ok = false;
    result.message = std::move(text);
    return result;
  };
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(directory) / "VELDRANE" / "DATA", ec)) {
    return fail(directory + " is not an installation (it has no VELDRANE/DATA directory)");
  }
  setDriveRoot(directory);
  const DatabaseConfigResult config = readDatabaseConfig();
  if (config.present && !config.config) return fail(config.error);

  Side from{StoreKind::Sqlite, ""};
  Side to{target, service};
  if (config.config) from = Side{StoreKind::Postgres, config.config->service};
  if (from.kind == to.kind) {
    return fail("the installation already keeps its records in " + from.name() + "; nothing to move");
  }
  if (to.kind == StoreKind::Postgres && !validServiceName(service)) {
    return fail("--service needs the name of a libpq service (letters, digits, _ - . only)");
  }
  if (to.kind == StoreKind::Sqlite) {
    for (const RecordLayout* const* l = allLayouts(); l != allLayouts() + kDataFileCount; ++l) {
      if (std::filesystem::exists(hostPath((*l)->dosPath), ec)) {
        return fail(std::string((*l)->dosPath) + " already exists; move it away first, it is never replaced");
      }
    }
  }

  std::vector<const RecordLayout*> created;
  const auto undo = [&] {
    for (const RecordLayout* l : created) removeCreated(to, *l);
  };
  try {
    for (const RecordLayout* const* l = allLayouts(); l != allLayouts() + kDataFileCount; ++l) {
      const RecordLayout& layout = **l;
      auto source = from.make(layout);
      source->open(OpenMode::Exclusive);
      auto copy = to.make(layout);
      copy->create();
      created.push_back(&layout);
      copy->open(OpenMode::Exclusive);
      Digest sourceDigest;
      std::int32_t moved = 0;
      eachInKeyOrder(*source, [&](const Row& row) {
        copy->add(row);
        sourceDigest.add(row);
        ++moved;
      });
      const std::int32_t sourceCount = source->count();
      Digest copyDigest;
      eachInKeyOrder(*copy, [&](const Row& row) { copyDigest.add(row); });
      const std::int32_t copyCount = copy->count();
      if (sourceCount != moved || copyCount != moved || copyDigest.value() != sourceDigest.value()) {
        undo();
        return fail(std::string(layout.fileName) + ": the copy does not match the source (" +
                    std::to_string(sourceCount) + " records, " + std::to_string(copyCount) +
                    " copied); nothing was changed");
      }
      copy->close();
      source->close();
      if (progress) progress(std::string(layout.fileName) + ": " + std::to_string(moved) + " records");
      result.records += moved;
    }
  } catch (const BackendError& e) {
    undo();
    return fail(std::string(e.what()) + "; nothing was changed");
  }

  const std::string cfg = hostPath(kDatabaseConfigPath);
  const bool switched = to.kind == StoreKind::Postgres
                            ? writeWhole(cfg, formatDatabaseConfig(service))
                            : std::filesystem::remove(cfg, ec) && !ec;
  if (!switched) {
    undo();
    return fail(std::string(kDatabaseConfigPath) + " could not be " +
                (to.kind == StoreKind::Postgres ? "written" : "removed") + "; nothing was changed");
  }
  result.ok = true;
  result.message = "moved " + std::to_string(result.records) + " records from " + from.name() + " to " +
                   to.name() + (to.kind == StoreKind::Postgres ? "; the local files were left as they were"
                                                               : "; the database was left as it was");
  return result;
}

void addMigrateCommands(CLI::App& app) {
  struct Options {
    std::string directory;
    std::string to;
    std::string service;
  };
  auto options = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand(
      "migrate", "Move the record files of an installation between the local files and a database server");
  cmd->add_option("DIR", options->directory, "Installation directory (holding VELDRANE/)")->required();
  cmd->add_option("--to", options->to, "Target store")
      ->required()
      ->check(CLI::IsMember({"postgresql", "sqlite"}));
  cmd->add_option("--service", options->service,
                  "libpq service of the database server (with --to postgresql)");
  cmd->callback([options] {
    if (options->to == "postgresql" && options->service.empty()) {
      throw CLI::ValidationError("--service", "--to postgresql needs --service NAME");
    }
    const MigrateResult r = migrateInstallation(
        options->directory, options->to == "postgresql" ? StoreKind::Postgres : StoreKind::Sqlite,
        options->service, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
    if (!r.ok) throw DataError(r.message);
    std::printf("%s\n", r.message.c_str());
  });
}

}  // namespace talvorin::veldata
