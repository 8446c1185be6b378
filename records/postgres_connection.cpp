#include "records/postgres_connection.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "records/record_backend.hpp"

namespace talvorin::pg {

namespace {

std::string bigEndian(std::uint64_t v, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  return out;
}

// Collapses a multi-line client or server message into one line.
std::string oneLine(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The first line of a server's or libpq's message without its severity ("FATAL:  terminating
// connection due to administrator command\nserver closed the connection ..." gives
// "terminating connection due to administrator command"): the cause, in few words.
std::string firstCause(std::string_view s) {
  while (!s.empty() && (s.front() == '\n' || s.front() == ' ')) s.remove_prefix(1);
  s = s.substr(0, s.find('\n'));
  for (const std::string_view label : {"FATAL:", "ERROR:", "PANIC:"}) {
    if (s.starts_with(label)) s.remove_prefix(label.size());
  }
  return oneLine(s);
}

// Removes every `for user "..."` from a message: user names belong to the service file.
std::string withoutUserNames(std::string s) {
  const std::string_view marker = " for user \"";
  for (std::size_t at = s.find(marker); at != std::string::npos; at = s.find(marker, at)) {
    const std::size_t close = s.find('"', at + marker.size());
    if (close == std::string::npos) break;
    s.erase(at, close + 1 - at);
  }
  return s;
}

void ignoreNotice(void*, const char*) {}

// The database client library, loaded with the first connection to a server: a program on
// files of its own then starts without it and the libraries it brings (a few megabytes of each
// process's memory).
#define TALVORIN_PQ_FUNCTIONS \
  TALVORIN_PQ_FUNCTION(PQclear) \
  TALVORIN_PQ_FUNCTION(PQcmdTuples) \
  TALVORIN_PQ_FUNCTION(PQconnectPoll) \
  TALVORIN_PQ_FUNCTION(PQconnectStartParams) \
  TALVORIN_PQ_FUNCTION(PQconsumeInput) \
  TALVORIN_PQ_FUNCTION(PQerrorMessage) \
  TALVORIN_PQ_FUNCTION(PQexec) \
  TALVORIN_PQ_FUNCTION(PQexecParams) \
  TALVORIN_PQ_FUNCTION(PQexecPrepared) \
  TALVORIN_PQ_FUNCTION(PQfinish) \
  TALVORIN_PQ_FUNCTION(PQfreemem) \
  TALVORIN_PQ_FUNCTION(PQgetisnull) \
  TALVORIN_PQ_FUNCTION(PQgetlength) \
  TALVORIN_PQ_FUNCTION(PQgetvalue) \
  TALVORIN_PQ_FUNCTION(PQnotifies) \
  TALVORIN_PQ_FUNCTION(PQntuples) \
  TALVORIN_PQ_FUNCTION(PQprepare) \
  TALVORIN_PQ_FUNCTION(PQresultErrorField) \
  TALVORIN_PQ_FUNCTION(PQresultStatus) \
  TALVORIN_PQ_FUNCTION(PQsetNoticeProcessor) \
  TALVORIN_PQ_FUNCTION(PQsocket) \
  TALVORIN_PQ_FUNCTION(PQstatus)

struct PqLibrary {
#define TALVORIN_PQ_FUNCTION(name) decltype(&::name) name = nullptr;
  TALVORIN_PQ_FUNCTIONS
#undef TALVORIN_PQ_FUNCTION
  std::string error;  // why it cannot be used; empty when every function is there
};

const PqLibrary& pq() {
  static const PqLibrary library = [] {
    PqLibrary l;
    void* handle = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      l.error = "cannot load the database client library libpq.so.5 (" + oneLine(why ? why : "") + "; package libpq5)";
      return l;
    }
    bool complete = true;
#define TALVORIN_PQ_FUNCTION(name)                                      \
  l.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  complete = complete && l.name != nullptr;
    TALVORIN_PQ_FUNCTIONS
#undef TALVORIN_PQ_FUNCTION
    if (!complete) l.error = "the database client library libpq.so.5 lacks a function the program needs";
    return l;
  }();
  return library;
}


std::atomic<std::uint64_t> connects{0};

}  // namespace

void Params::add(unsigned type, std::string bytes) {
  values_.push_back(std::move(bytes));
  types_.push_back(type);
}
void Params::int2(std::int64_t v) { add(kInt2, bigEndian(static_cast<std::uint64_t>(v), 2)); }
void Params::int4(std::int64_t v) { add(kInt4, bigEndian(static_cast<std::uint64_t>(v), 4)); }
void Params::int8(std::int64_t v) { add(kInt8, bigEndian(static_cast<std::uint64_t>(v), 8)); }
void Params::text(std::string_view v) { add(kText, std::string(v)); }
void Params::bytea(std::string_view v) { add(kBytea, std::string(v)); }
void Params::clear() {
  values_.clear();
  types_.clear();
}

void Params::pointers(std::vector<const char*>& values, std::vector<int>& lengths,
                      std::vector<int>& formats, std::vector<unsigned>& types) const {
  values.clear();
  lengths.clear();
  formats.assign(values_.size(), 1);
  types = types_;
  for (const std::string& v : values_) {
    values.push_back(v.data());
    lengths.push_back(static_cast<int>(v.size()));
  }
}

void Result::Clear::operator()(pg_result* r) const { pq().PQclear(r); }

Result::Result(pg_result* r) : r_(r) {}

int Result::rows() const { return r_ ? pq().PQntuples(r_.get()) : 0; }

bool Result::isNull(int row, int col) const { return pq().PQgetisnull(r_.get(), row, col) != 0; }

std::int64_t Result::integer(int row, int col) const {
  const auto* p = reinterpret_cast<const unsigned char*>(pq().PQgetvalue(r_.get(), row, col));
  const int n = pq().PQgetlength(r_.get(), row, col);
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  // Sign-extend from the cell's width.
  if (n > 0 && n < 8 && (p[0] & 0x80) != 0) v |= ~std::uint64_t{0} << (8 * n);
  return static_cast<std::int64_t>(v);
}

std::string_view Result::bytes(int row, int col) const {
  return {pq().PQgetvalue(r_.get(), row, col), static_cast<std::size_t>(pq().PQgetlength(r_.get(), row, col))};
}

std::int64_t Result::affected() const {
  const char* t = r_ ? pq().PQcmdTuples(r_.get()) : "";
  return *t ? std::stoll(t) : 0;
}

Connection::Connection(std::string service, Timeouts timeouts)
    : service_(std::move(service)), timeouts_(timeouts) {}

Connection::~Connection() { disconnect(); }

std::uint64_t Connection::connectsMade() { return connects.load(); }

bool Connection::inherited() const { return conn_ != nullptr && owner_ != ::getpid(); }

void Connection::abandon() {
  const int fd = pq().PQsocket(conn_);
  if (fd < 0) {
    pq().PQfinish(conn_);  // no socket: nothing can be sent
    conn_ = nullptr;
    return;
  }
  // /dev/null takes the socket's descriptor number: the terminate message PQfinish sends then
  // fails (send() on a file that is no socket), and its close closes only this process's copy,
  // so the server never hears of the child and the parent's session goes on.
  const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nowhere >= 0 && ::dup2(nowhere, fd) == fd) {
    ::close(nowhere);
    pq().PQfinish(conn_);
  } else {
    if (nowhere >= 0) ::close(nowhere);
    // The memory is left behind: freeing it would write on whatever reuses the number.
    ::close(fd);
  }
  conn_ = nullptr;
}

pg_conn* Connection::own() {
  if (inherited()) abandon();
  return conn_;
}

void Connection::disconnect() {
  if (own() != nullptr) pq().PQfinish(conn_);
  conn_ = nullptr;
}

bool Connection::usable() const {
  return conn_ != nullptr && !inherited() && pq().PQstatus(conn_) == CONNECTION_OK;
}

bool Connection::stillConnected() {
  if (own() == nullptr) return false;
  // The server's last words (an error message) and its end of the stream may come in two
  // reads; an error of either read marks the connection bad.
  for (int i = 0; i < 2 && pq().PQstatus(conn_) == CONNECTION_OK; ++i) {
    if (pq().PQconsumeInput(conn_) == 0) break;
  }
  return pq().PQstatus(conn_) == CONNECTION_OK;
}

std::string Connection::connectErrorText(std::string_view service, std::string_view message) {
  std::string text = oneLine(message);
  // "connection to server on socket "..." failed: REASON" / "... at "host" (addr), port N
  // failed: REASON": keep only the reason.
  if (text.rfind("connection to server", 0) == 0) {
    const std::size_t at = text.find(" failed: ");
    if (at != std::string::npos) text.erase(0, at + 9);
  }
  text = withoutUserNames(std::move(text));
  if (text.empty()) text = "cannot connect";
  return "database service \"" + std::string(service) + "\": " + text;
}

// Drives the connection started by PQconnectStartParams to its end. libpq's own time limit
// counts for each address and each attempt (with and without TLS) anew, so a server that takes
// the connection and never answers could hold the program for several times the limit: one
// deadline is kept for the whole. False when it passes; the connection's status tells the rest.
bool Connection::finishConnecting() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeouts_.connectSeconds);
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  for (;;) {
    if (pq().PQstatus(conn_) == CONNECTION_BAD) return true;
    if (state == PGRES_POLLING_OK || state == PGRES_POLLING_FAILED) return true;
    const int fd = pq().PQsocket(conn_);
    if (fd < 0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    state = pq().PQconnectPoll(conn_);
  }
}

void Connection::connect() {
  disconnect();
  lost_ = false;
  const std::string timeout = std::to_string(timeouts_.connectSeconds);
  // Keepalives and the user timeout notice a dead server over TCP; a Unix socket ignores them.
  const char* keys[] = {"service", "connect_timeout", "application_name", "keepalives",
                        "keepalives_idle", "keepalives_interval", "keepalives_count",
                        "tcp_user_timeout", nullptr};
  const char* values[] = {service_.c_str(), timeout.c_str(), "talvorin", "1", "10", "5", "3",
                          "20000", nullptr};
  if (!pq().error.empty()) throw BackendError(FileError::Other, connectErrorText(service_, pq().error));
  conn_ = pq().PQconnectStartParams(keys, values, 0);
  owner_ = ::getpid();
  if (conn_ == nullptr) throw BackendError(FileError::Other, connectErrorText(service_, "out of memory"));
  if (!finishConnecting()) {
    disconnect();
    throw BackendError(FileError::Other,
                       "The Database Server Does Not Answer (service \"" + service_ + "\" gave no reply in " +
                           std::to_string(timeouts_.connectSeconds) + " seconds); check that it runs");
  }
  if (pq().PQstatus(conn_) != CONNECTION_OK) {
    std::string text = connectErrorText(service_, pq().PQerrorMessage(conn_));
    disconnect();
    throw BackendError(FileError::Other, text);
  }
  pq().PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
  exec("SET statement_timeout = " + std::to_string(timeouts_.statementMilliseconds) +
       "; SET lock_timeout = " + std::to_string(timeouts_.lockMilliseconds) +
       "; SET idle_in_transaction_session_timeout = 60000");
  ++generation_;
  ++connects;
}

Result Connection::check(pg_result* r) {
  Result result(r);
  const ExecStatusType status = r ? pq().PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const char* state = r ? pq().PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  // A broken connection: the client saw it go, or the server reported that it is shutting down
  // or crashed (class 08 connection exceptions, 57P01..57P03), or gave no SQL state at all.
  const bool broken = conn_ == nullptr || pq().PQstatus(conn_) != CONNECTION_OK || state == nullptr ||
                      std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P0", 4) == 0;
  if (broken) {
    lost_ = true;
    std::string why = firstCause(conn_ ? pq().PQerrorMessage(conn_) : "not connected");
    if (why.empty()) why = "no reason given";
    // Short, so that the message row keeps it whole after what the caller puts before it; the
    // next operation connects again.
    throw BackendError(FileError::Other, "database service \"" + service_ + "\" was lost (" + why + "); try again");
  }
  if (std::strcmp(state, "42501") == 0) {
    // A role that may read but not write (a workstation that only prints).
    const char* primary = pq().PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    throw BackendError(FileError::AccessDenied, "database service \"" + service_ + "\": " +
                                                   oneLine(primary ? primary : pq().PQerrorMessage(conn_)) +
                                                   " (the database role may only read)");
  }
  if (std::strcmp(state, "57014") == 0) {
    throw BackendError(FileError::Other, "database service \"" + service_ +
                                             "\" did not answer in time; try again");
  }
  const char* primary = pq().PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  throw BackendError(FileError::Other, "database service \"" + service_ + "\": " +
                                           oneLine(primary ? primary : pq().PQerrorMessage(conn_)));
}

Result Connection::exec(const std::string& sql) {
  if (own() == nullptr) check(nullptr);
  return check(pq().PQexec(conn_, sql.c_str()));
}

Result Connection::exec(const std::string& sql, const Params& params) {
  if (own() == nullptr) check(nullptr);
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  std::vector<unsigned> types;
  params.pointers(values, lengths, formats, types);
  return check(pq().PQexecParams(conn_, sql.c_str(), params.size(), types.data(), values.data(),
                            lengths.data(), formats.data(), 1));
}

void Connection::takeNotifications(std::vector<std::string>& payloads) {
  if (own() == nullptr) return;
  // A broken connection shows itself at the next statement.
  if (pq().PQconsumeInput(conn_) == 0) return;
  while (PGnotify* n = pq().PQnotifies(conn_)) {
    payloads.emplace_back(n->extra != nullptr ? n->extra : "");
    pq().PQfreemem(n);
  }
}

void Connection::prepare(const std::string& name, const std::string& sql,
                         const std::vector<unsigned>& types) {
  if (own() == nullptr) check(nullptr);
  check(pq().PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data()));
}

Result Connection::execPrepared(const std::string& name, const Params& params) {
  if (own() == nullptr) check(nullptr);
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  std::vector<unsigned> types;
  params.pointers(values, lengths, formats, types);
  return check(pq().PQexecPrepared(conn_, name.c_str(), params.size(), values.data(), lengths.data(),
                              formats.data(), 1));
}

std::string quoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Transaction::Transaction(Connection& c) : c_(c) { c_.exec("BEGIN"); }

Transaction::~Transaction() {
  if (done_) return;
  try {
    if (c_.usable()) c_.exec("ROLLBACK");
  } catch (const std::exception&) {
    // A broken connection ends the transaction on the server anyway.
  }
}

void Transaction::commit() {
  c_.exec("COMMIT");
  done_ = true;
}

}  // namespace talvorin::pg
