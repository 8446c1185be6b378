#include "records/postgres_session.hpp"

#include <cstdlib>

#include "records/postgres_backend.hpp"
#include "records/postgres_schema.hpp"

namespace talvorin::pg {

namespace {

// Never destroyed: record files are global objects that may close after static destruction.
std::map<std::string, std::shared_ptr<Session>>& sessions() {
  static auto* all = new std::map<std::string, std::shared_ptr<Session>>;
  return *all;
}

// At exit every connection ends (an inherited one is abandoned, see pg::Connection); files
// closed later find theirs gone and send nothing.
void endAllSessions() {
  for (auto& [key, session] : sessions()) session->end();
}

}  // namespace

std::uint64_t& localWrites(const std::string& table) {
  static std::map<std::string, std::uint64_t> writes;
  return writes[table];
}

std::shared_ptr<Session> sessionFor(const std::string& service, const pg::Timeouts& t) {
  static const bool atExit = std::atexit(endAllSessions) == 0;
  (void)atExit;
  const std::string key = service + "/" + std::to_string(t.connectSeconds) + "/" +
                          std::to_string(t.statementMilliseconds) + "/" + std::to_string(t.lockMilliseconds);
  std::shared_ptr<Session>& slot = sessions()[key];
  if (!slot) slot = std::make_shared<Session>(service, t);
  return slot;
}

}  // namespace talvorin::pg

namespace talvorin {

void endIdlePostgresConnections() {
  for (auto& [key, session] : pg::sessions()) {
    if (session->openFiles == 0) session->end();
  }
}

}  // namespace talvorin
