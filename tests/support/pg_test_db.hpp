#pragma once
// A fresh PostgreSQL database for one test, on the private server that the ctest fixture
// "pg_server" starts (scripts/pg-test-server). The database is reached through a libpq service
// file of its own, exactly as an installation reaches its server; the test process's
// PGSERVICEFILE points at it. Tests skip with the server's reason where none could start.

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace talvorin::testing {

class PgTestDb {
 public:
  static constexpr const char* kService = "talvorin_test";

  PgTestDb() {
#ifdef TALVORIN_PG_RECORD
    std::ifstream in(TALVORIN_PG_RECORD);
    std::getline(in, socketDir_);
#endif
    if (socketDir_.empty()) {
      unavailable_ = "no test server record (run the tests through ctest)";
      return;
    }
    if (socketDir_.rfind("unavailable:", 0) == 0) {
      unavailable_ = socketDir_;
      return;
    }
    static std::atomic<int> counter{0};
    name_ = "t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    if (!admin("DROP DATABASE IF EXISTS " + name_) || !admin("CREATE DATABASE " + name_)) return;
    dir_ = std::filesystem::temp_directory_path() / ("talvorin-pg-" + name_);
    std::filesystem::create_directories(dir_);
    serviceFile_ = dir_ / "pg_service.conf";
    std::ofstream(serviceFile_) << "[" << kService << "]\nhost=" << socketDir_ << "\ndbname=" << name_
                                << "\nuser=postgres\n";
    ::setenv("PGSERVICEFILE", serviceFile_.c_str(), 1);
  }

  ~PgTestDb() {
    if (!name_.empty()) admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  PgTestDb(const PgTestDb&) = delete;
  PgTestDb& operator=(const PgTestDb&) = delete;

  // Empty when the database is ready; else why not (for GTEST_SKIP).
  const std::string& unavailable() const { return unavailable_; }
  const std::string& socketDir() const { return socketDir_; }
  const std::string& database() const { return name_; }

  // Runs SQL on the test database as the server's superuser; false (and unavailable()) on error.
  bool sql(const std::string& statement) { return run(name_, statement); }

  // The first cell of a query's answer, as text; "" on error (and unavailable()).
  std::string value(const std::string& query) {
    std::string cell;
    run(name_, query, &cell);
    return cell;
  }

  // True once the test database has exactly n sessions besides the one asking, within a few
  // seconds: the server forgets an ended session a moment after it ended.
  bool sessionsBecome(int n) {
    const std::string others =
        "(SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid())";
    const std::string check = "DO $$ BEGIN IF " + others + " <> " + std::to_string(n) +
                              " THEN RAISE EXCEPTION 'sessions: %', " + others + "; END IF; END $$";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool reached = sql(check);
    while (!reached && std::chrono::steady_clock::now() < deadline) reached = sql(check);
    return reached;
  }

 private:
  bool admin(const std::string& statement) { return run("postgres", statement); }

  bool run(const std::string& db, const std::string& statement, std::string* firstCell = nullptr) {
    const std::string conninfo = "host=" + socketDir_ + " dbname=" + db + " user=postgres";
    PGconn* c = PQconnectdb(conninfo.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, statement.c_str());
      const ExecStatusType st = PQresultStatus(r);
      ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
      if (!ok) unavailable_ = "test server: " + std::string(PQresultErrorMessage(r));
      if (ok && firstCell != nullptr && PQntuples(r) > 0 && PQnfields(r) > 0) *firstCell = PQgetvalue(r, 0, 0);
      PQclear(r);
    } else {
      unavailable_ = "test server: " + std::string(PQerrorMessage(c));
    }
    PQfinish(c);
    return ok;
  }

  std::string socketDir_;
  std::string unavailable_;
  std::string name_;
  std::filesystem::path dir_;
  std::filesystem::path serviceFile_;
};

}  // namespace talvorin::testing
