// The PostgreSQL record store on a real server: key order, locks between two workstations,
// the one connection of a process (kept between files, fork-safe), key repair, refusal of
// foreign tables, reading while another workstation writes, and a server that goes away in the
// middle of a run.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "records/postgres_backend.hpp"
#include "shell/records.hpp"
#include "support/child_process.hpp"
#include "support/pg_test_db.hpp"

namespace talvorin {
namespace {

using testing::PgTestDb;

// FORMS: a text key (Name) and a few other columns.
Row formRow(const std::string& name, std::int64_t shift = 0) {
  Row row(recordColumns(kForLayout).size());
  row[*keyColumn(kForLayout)].bytes = name;
  row.back().integer = shift;
  return row;
}

std::optional<KeyPosition> after(std::optional<KeyPosition> at) {
  if (at) at->recordNumber += 1;
  return at;
}

class PostgresBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
  }
  std::unique_ptr<RecordBackend> make(const RecordLayout& layout = kForLayout) {
    return makePostgresBackend(layout, PgTestDb::kService, pg::Timeouts{2, 2000, 1000});
  }
  std::unique_ptr<RecordBackend> created(const RecordLayout& layout = kForLayout) {
    auto b = make(layout);
    b->create();
    b->open(OpenMode::Shared);
    return b;
  }
  // Key values in key order, read forward from the start.
  static std::vector<std::string> keysForward(RecordBackend& b) {
    std::vector<std::string> keys;
    std::optional<KeyPosition> from;
    Row row;
    while (auto at = b.step(Direction::Forward, from, &row)) {
      keys.push_back(at->key.bytes + "#" + std::to_string(at->recordNumber));
      from = after(at);
    }
    return keys;
  }
  PgTestDb db_;
};

TEST_F(PostgresBackendTest, KeyOrderIsByteOrderThenRecordNumber) {
  auto b = created();
  for (const char* name : {"b", "B", "a", "B", "\xc3\x89", "A"}) b->add(formRow(name));
  // Byte order: upper case before lower case, UTF-8 letters above ASCII; equal keys by number.
  EXPECT_EQ(keysForward(*b), (std::vector<std::string>{"A#6", "B#2", "B#4", "a#3", "b#1", "\xc3\x89#5"}));

  Row row;
  ASSERT_EQ(b->getByKey(Value{0, "B"}, row), 2);  // the first of the equal keys
  EXPECT_EQ(b->getByKey(Value{0, "C"}, row), std::nullopt);

  // Backward from after the last, and a position at an absent value between keys.
  auto last = b->step(Direction::Backward, std::nullopt, nullptr);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->recordNumber, 5);
  auto at = b->step(Direction::Forward, KeyPosition{Value{0, "C"}, 0}, nullptr);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->key.bytes, "a");
  at = b->step(Direction::Backward, KeyPosition{Value{0, "C"}, RecordBackend::kAfterAllNumbers}, nullptr);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->recordNumber, 4);
  EXPECT_EQ(b->count(), 6);
}

TEST_F(PostgresBackendTest, WritesAndReadsBack) {
  auto b = created();
  const std::int32_t n = b->add(formRow("Folder", 125));
  Row row;
  ASSERT_TRUE(b->getByNumber(n, row));
  EXPECT_EQ(row, formRow("Folder", 125));
  EXPECT_TRUE(b->put(n, formRow("Folder", -250)));
  ASSERT_TRUE(b->getByNumber(n, row));
  EXPECT_EQ(row.back().integer, -250);
  EXPECT_FALSE(b->put(n + 100, formRow("x")));
  EXPECT_TRUE(b->remove(n));
  EXPECT_FALSE(b->remove(n));
  EXPECT_FALSE(b->getByNumber(n, row));
}

TEST_F(PostgresBackendTest, SharedAndExclusiveOpensBetweenWorkstations) {
  make()->create();
  auto first = make();
  auto second = make();
  first->open(OpenMode::Shared);
  second->open(OpenMode::Shared);  // two shared opens live side by side
  auto alone = make();
  EXPECT_THROW(alone->open(OpenMode::Exclusive), BackendError);
  first->close();
  second->close();
  alone->open(OpenMode::Exclusive);
  try {
    make()->open(OpenMode::Shared);
    ADD_FAILURE() << "a shared open succeeded while the file was in sole use";
  } catch (const BackendError& e) {
    EXPECT_NE(std::string(e.what()).find("FORMS.DAT"), std::string::npos) << e.what();
  }
  alone->close();
  make()->open(OpenMode::Shared);
}

// The six files of an installation open on one connection, each with its own lock; the
// connection stays after the last file closed, holding no lock, until the idle connections end.
TEST_F(PostgresBackendTest, SixFilesShareOneConnection) {
  const std::uint64_t connectsBefore = pg::Connection::connectsMade();
  std::vector<std::unique_ptr<RecordBackend>> files;
  for (const RecordLayout* layout : {&kTitLayout, &kMcdLayout, &kForLayout, &kSysLayout, &kObiLayout, &kFonLayout}) {
    files.push_back(make(*layout));
    files.back()->create();
    files.back()->open(layout == &kForLayout ? OpenMode::Exclusive : OpenMode::Shared);
  }
  EXPECT_EQ(pg::Connection::connectsMade() - connectsBefore, 1u);
  EXPECT_TRUE(db_.sessionsBecome(1)) << db_.unavailable();
  // The sole use of FORMS is still sole within this process, and the shared files still shared.
  EXPECT_THROW(make(kForLayout)->open(OpenMode::Shared), BackendError);
  auto again = make(kObiLayout);
  EXPECT_NO_THROW(again->open(OpenMode::Shared));
  EXPECT_THROW(make(kObiLayout)->open(OpenMode::Exclusive), BackendError);
  again->close();
  files[2]->add(formRow("Shared Connection"));
  EXPECT_EQ(files[2]->count(), 1);
  for (auto& f : files) f->close();
  EXPECT_TRUE(db_.sessionsBecome(1)) << "the connection was not kept: " << db_.unavailable();
  // pg_locks shows the whole server: the other tests' databases are not ours.
  EXPECT_TRUE(db_.sql("DO $$ BEGIN IF (SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND database = "
                      "(SELECT oid FROM pg_database WHERE datname = current_database())) > 0 "
                      "THEN RAISE EXCEPTION 'advisory locks left'; END IF; END $$"))
      << "a closed file's lock is still held: " << db_.unavailable();
  // Opened again on the kept connection, in the mode the lock was not in before.
  files[0]->open(OpenMode::Exclusive);
  EXPECT_EQ(files[0]->count(), 0);
  files[0]->close();
  EXPECT_EQ(pg::Connection::connectsMade() - connectsBefore, 1u);
  endIdlePostgresConnections();
  EXPECT_TRUE(db_.sessionsBecome(0)) << db_.unavailable();
}

// A kept connection the server ended while no file used it: the next open connects again and
// works, without reporting the loss.
TEST_F(PostgresBackendTest, KeptConnectionEndedByTheServerIsMadeAgainAtTheNextOpen) {
  created()->close();
  ASSERT_TRUE(db_.sessionsBecome(1)) << db_.unavailable();
  ASSERT_TRUE(db_.sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                      "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
  const std::uint64_t connectsBefore = pg::Connection::connectsMade();
  auto b = make();
  ASSERT_NO_THROW(b->open(OpenMode::Shared));
  b->add(formRow("After"));
  EXPECT_EQ(b->count(), 1);
  EXPECT_EQ(pg::Connection::connectsMade() - connectsBefore, 1u);
}

// A child made by fork() while a file is open: however it uses or ends what it inherited, it
// connects on its own and never speaks on the parent's socket, so the parent's session goes on.
TEST_F(PostgresBackendTest, ForkedChildConnectsOnItsOwnAndLeavesTheParentsConnection) {
  struct Case {
    const char* name;
    bool useInheritedFile;  // else it only closes it
    bool exitNormally;      // exit(): the end of the process ends connections too
  };
  for (const Case& c : {Case{"uses the open file", true, false}, Case{"reads, then exits", true, true},
                        Case{"only closes and exits", false, true}}) {
    SCOPED_TRACE(c.name);
    auto b = created();
    const std::int32_t n = b->add(formRow("Parent", 3));
    const std::uint64_t parentConnects = pg::Connection::connectsMade();
    testing::Child child([&](testing::Child&) {
      bool ok = true;
      if (c.useInheritedFile) {
        Row row;
        ok = b->getByNumber(n, row) && row == formRow("Parent", 3) &&
             pg::Connection::connectsMade() == parentConnects + 1;
        ok = ok && b->add(formRow("Child")) > n;
      }
      b->close();
      endIdlePostgresConnections();
      if (c.exitNormally) std::exit(ok ? 0 : 1);
      return ok ? 0 : 1;
    });
    EXPECT_EQ(child.wait(), 0);
    Row row;
    ASSERT_NO_THROW(EXPECT_TRUE(b->getByNumber(n, row))) << "the parent's connection broke";
    EXPECT_EQ(b->count(), c.useInheritedFile ? 2 : 1);
    EXPECT_EQ(pg::Connection::connectsMade(), parentConnects) << "the parent had to connect again";
    EXPECT_TRUE(db_.sessionsBecome(1)) << db_.unavailable();
    b->close();
    ASSERT_TRUE(db_.sql("DROP TABLE \"FORMS\"; DELETE FROM talvorin_meta"));
  }
}

TEST_F(PostgresBackendTest, MissingIndexIsReportedAndRebuilt) {
  auto b = created();
  b->add(formRow("Card"));
  EXPECT_TRUE(b->keysValid());
  ASSERT_TRUE(db_.sql("DROP INDEX \"FORMS_NameKey\""));
  EXPECT_FALSE(b->keysValid());
  b->close();
  b->open(OpenMode::Exclusive);
  b->rebuildKeys();
  EXPECT_TRUE(b->keysValid());
  EXPECT_EQ(b->count(), 1);
}

TEST_F(PostgresBackendTest, RefusesMissingForeignAndChangedTables) {
  try {
    make()->open(OpenMode::Shared);
    ADD_FAILURE() << "a missing table opened";
  } catch (const BackendError& e) {
    EXPECT_EQ(e.code(), FileError::NotFound);
  }
  make()->create();
  EXPECT_THROW(make()->create(), BackendError) << "an existing table must never be replaced";

  ASSERT_TRUE(db_.sql("CREATE TABLE \"FONTS\" (a integer)"));  // somebody else's table
  EXPECT_THROW(make(kFonLayout)->open(OpenMode::Shared), BackendError);
  ASSERT_TRUE(db_.sql("ALTER TABLE \"FORMS\" ADD COLUMN extra integer"));
  EXPECT_THROW(make()->open(OpenMode::Shared), BackendError);
}

TEST_F(PostgresBackendTest, ReadingInKeyOrderWhileAnotherWorkstationWrites) {
  auto reader = created();
  auto writer = make();
  writer->open(OpenMode::Shared);
  for (int i = 0; i < 200; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "N%03d", i * 2);
    writer->add(formRow(name));
  }
  std::set<std::int64_t> seen;
  std::optional<KeyPosition> from;
  std::string previous;
  int step = 0;
  while (auto at = reader->step(Direction::Forward, from, nullptr)) {
    EXPECT_TRUE(seen.insert(at->recordNumber).second) << "record read twice";
    EXPECT_GE(at->key.bytes, previous);
    previous = at->key.bytes;
    // Between reads the other workstation adds records on both sides and deletes some.
    char name[8];
    std::snprintf(name, sizeof name, "N%03d", (step * 7) % 400 + 1);
    writer->add(formRow(name));
    if (step % 3 == 0) writer->remove(static_cast<std::int32_t>(step + 1));
    ++step;
    from = after(at);
  }
  EXPECT_GE(step, 120);
}

TEST_F(PostgresBackendTest, RowsFetchedAheadGiveWayToAnotherProgramsChange) {
  auto b = created();
  for (const char* name : {"A", "B", "C"}) b->add(formRow(name));
  auto first = b->step(Direction::Forward, std::nullopt, nullptr);  // fetches A, B and C
  ASSERT_TRUE(first);
  // Another program, not through this store, deletes B: the change is announced, and a run
  // fetched ahead never outlives it by more than its short life.
  ASSERT_TRUE(db_.sql("DELETE FROM \"FORMS\" WHERE \"Name\" = 'B'"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string next;
  do {
    auto at = b->step(Direction::Forward, after(first), nullptr);
    ASSERT_TRUE(at);
    next = at->key.bytes;
  } while (next == "B" && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(next, "C");
}

TEST_F(PostgresBackendTest, UnreachableServerNamesTheServiceButNoUserOrHost) {
  ::setenv("PGSERVICEFILE", "/nonexistent/pg_service.conf", 1);
  try {
    makePostgresBackend(kForLayout, "nowhere", pg::Timeouts{1, 1000, 1000})->open(OpenMode::Shared);
    ADD_FAILURE() << "opened without a server";
  } catch (const BackendError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("\"nowhere\""), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

// A listener that takes the connection and never says a word (a hung server, a wrong port
// behind a firewall that accepts): the open gives up after the time limit, in words.
TEST(PostgresSilentServer, IsGivenUpWithTheServerDoesNotAnswer) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string serviceFile = ::testing::TempDir() + "silent_pg_service.conf";
  {
    FILE* f = std::fopen(serviceFile.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "[silent]\nhost=127.0.0.1\nport=%d\ndbname=x\nuser=x\nsslmode=prefer\n", ntohs(addr.sin_port));
    std::fclose(f);
  }
  ::setenv("PGSERVICEFILE", serviceFile.c_str(), 1);
  try {
    makePostgresBackend(kForLayout, "silent", pg::Timeouts{1, 1000, 1000})->open(OpenMode::Shared);
    ADD_FAILURE() << "opened on a server that never answers";
  } catch (const BackendError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("The Database Server Does Not Answer"), std::string::npos) << text;
    EXPECT_NE(text.find("\"silent\""), std::string::npos) << text;
  }
  ::close(listener);
  std::remove(serviceFile.c_str());
}

// A server of its own, halted and resumed in the middle of a run.
TEST(PostgresServerLoss, OperationAfterRestartWorksAndNothingIsLost) {
  const std::string script = std::string(TALVORIN_SOURCE_DIR) + "/scripts/pg-test-server";
  FILE* p = ::popen((script + " start 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  // The socket directory is the last line the script prints; anything before it is noise.
  std::string dir;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    dir = buf;
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
  }
  const int status = ::pclose(p);
  if (status != 0 || dir.empty() || dir[0] != '/') GTEST_SKIP() << "no private server: " << dir;
  struct Stop {
    std::string cmd;
    ~Stop() { [[maybe_unused]] int rc = std::system(cmd.c_str()); }
  } stop{script + " stop " + dir + " >/dev/null 2>&1"};

  const std::string serviceFile = dir + "/pg_service.conf";
  {
    FILE* f = std::fopen(serviceFile.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "[lossy]\nhost=%s\ndbname=postgres\nuser=postgres\n", dir.c_str());
    std::fclose(f);
  }
  ::setenv("PGSERVICEFILE", serviceFile.c_str(), 1);
  auto b = makePostgresBackend(kForLayout, "lossy", pg::Timeouts{2, 2000, 1000});
  b->create();
  b->open(OpenMode::Shared);
  const std::int32_t n = b->add(formRow("Before", 7));

  ASSERT_EQ(std::system((script + " halt " + dir).c_str()), 0);
  Row row;
  EXPECT_THROW(b->getByNumber(n, row), BackendError);
  ASSERT_EQ(std::system((script + " resume " + dir).c_str()), 0);
  ASSERT_TRUE(b->getByNumber(n, row)) << "the operation after the restart reconnects";
  EXPECT_EQ(row, formRow("Before", 7));
  EXPECT_EQ(b->count(), 1);

  // A restart while the program is idle costs no failed operation at all: the first read and
  // the first save after it reconnect and go on.
  ASSERT_EQ(std::system((script + " halt " + dir).c_str()), 0);
  ASSERT_EQ(std::system((script + " resume " + dir).c_str()), 0);
  ASSERT_NO_THROW(EXPECT_TRUE(b->getByNumber(n, row)));
  ASSERT_EQ(std::system((script + " halt " + dir).c_str()), 0);
  ASSERT_EQ(std::system((script + " resume " + dir).c_str()), 0);
  ASSERT_NO_THROW(EXPECT_TRUE(b->put(n, formRow("After", 8))));
  ASSERT_TRUE(b->getByNumber(n, row));
  EXPECT_EQ(row, formRow("After", 8));
}

}  // namespace
}  // namespace talvorin
