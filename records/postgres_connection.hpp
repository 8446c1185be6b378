#pragma once
// A small RAII layer over libpq: one connection to a named libpq service, results in binary
// form, every value bound as a parameter. Failures are thrown as BackendError with a one-line
// text fit for the screen: the server's or the client library's reason, never the host, the
// socket or the user name (those live in the libpq service file and are not ours to show).
//
// A connection belongs to the process that made it. A child made by fork() inherits the
// parent's socket, so in the child the connection is abandoned without a word on that socket
// (no terminate message, no statement) and the child connects anew; the parent's session goes
// on untouched.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

struct pg_conn;
struct pg_result;

namespace talvorin::pg {

// Statement parameters in binary form with their type (int2, int4, int8, text, bytea).
class Params {
 public:
  void int2(std::int64_t v);
  void int4(std::int64_t v);
  void int8(std::int64_t v);
  void text(std::string_view v);
  void bytea(std::string_view v);
  void clear();

  int size() const { return static_cast<int>(values_.size()); }
  // Pointers into the stored values, valid until the next change.
  void pointers(std::vector<const char*>& values, std::vector<int>& lengths,
                std::vector<int>& formats, std::vector<unsigned>& types) const;

 private:
  void add(unsigned type, std::string bytes);
  std::vector<std::string> values_;
  std::vector<unsigned> types_;
};

// The type numbers of the parameters we bind.
inline constexpr unsigned kInt2 = 21, kInt4 = 23, kInt8 = 20, kText = 25, kBytea = 17;

// One result; cells are in binary form (results are always asked for in binary).
class Result {
 public:
  Result() = default;
  explicit Result(pg_result* r);
  int rows() const;
  bool isNull(int row, int col) const;
  // An integer cell of any width (int2, int4, int8).
  std::int64_t integer(int row, int col) const;
  std::string_view bytes(int row, int col) const;
  // Number of rows an UPDATE, DELETE or INSERT touched.
  std::int64_t affected() const;

 private:
  struct Clear {
    void operator()(pg_result* r) const;
  };
  std::unique_ptr<pg_result, Clear> r_;
};

struct Timeouts {
  int connectSeconds = 5;
  int statementMilliseconds = 10000;
  int lockMilliseconds = 5000;
};

class Connection {
 public:
  explicit Connection(std::string service, Timeouts timeouts = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& service() const { return service_; }
  // Connects (dropping any previous connection) and applies the statement and lock timeouts.
  void connect();
  // Ends the connection; one inherited from another process is abandoned instead.
  void disconnect();
  // A connection of this process exists and the client library still thinks it usable.
  bool usable() const;
  // usable(), after reading whatever the server sent meanwhile without waiting: a connection
  // the server ended while it sat idle (shut down, terminated by an administrator) shows as
  // gone here, without a round trip. One inherited from another process is abandoned.
  bool stillConnected();
  // True once a statement failed because the connection broke; cleared by connect().
  bool lost() const { return lost_; }
  // Bumped by every successful connect, so callers can tell when prepared statements vanished.
  std::uint64_t generation() const { return generation_; }

  Result exec(const std::string& sql);
  Result exec(const std::string& sql, const Params& params);
  // The payloads of the notifications that have arrived (on channels this connection
  // listens to), without waiting and without a round trip.
  void takeNotifications(std::vector<std::string>& payloads);

  // Prepares a statement on this connection once; execPrepared runs it.
  void prepare(const std::string& name, const std::string& sql, const std::vector<unsigned>& types);
  Result execPrepared(const std::string& name, const Params& params);

  // The text of an error of the connection at start: one line, no host, socket or user.
  static std::string connectErrorText(std::string_view service, std::string_view libpqMessage);

  // Connections this process has made so far (every connection object together).
  static std::uint64_t connectsMade();

 private:
  bool finishConnecting();
  Result check(pg_result* r);
  // The connection was made by another process (this one is a child of it).
  bool inherited() const;
  // Lets go of an inherited connection: its socket descriptor is closed in this process and
  // its memory freed, with nothing sent on the socket the parent still uses.
  void abandon();
  // conn_ after abandoning an inherited connection: null unless this process made it.
  pg_conn* own();
  std::string service_;
  Timeouts timeouts_;
  pg_conn* conn_ = nullptr;
  pid_t owner_ = 0;  // the process that made conn_
  bool lost_ = false;
  std::uint64_t generation_ = 0;
};

// "OBITDATA" -> "\"OBITDATA\"": an identifier quoted for SQL, inner quotes doubled.
std::string quoteIdent(std::string_view name);

// A transaction on a connection: rolled back in the destructor unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& c);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& c_;
  bool done_ = false;
};

}  // namespace talvorin::pg
