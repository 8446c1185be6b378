// The connections of the PostgreSQL store: one per database service in a process, shared by
// every file on it, with the advisory locks and change announcements it holds for them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/postgres_connection.hpp"
#include "records/postgres_schema.hpp"
#include "records/record_backend.hpp"

namespace talvorin::pg {

// The one connection of this process to a database service, shared by every file on it, so the
// six files of an installation cost one connection. Each file keeps its own advisory lock and its
// own view of the change announcements: the session holds a table's lock once, in the mode of
// the files of this process that have it open (all shared, or one alone), and counts the
// announcements per table for every file to compare with what it saw.
//
// The connection outlives its last file, so that start-up, which reads the settings file and
// closes it before it opens the six, connects once. A connection that no file uses holds
// nothing on the server: the last file's close releases its lock, stops listening for
// announcements and forgets the prepared statements. It ends with endIdlePostgresConnections()
// or the process; a child process made by fork() leaves it alone and connects on its own.
struct Session {
  Session(std::string service, pg::Timeouts timeouts) : conn(std::move(service), timeouts) {}

  struct Hold {
    int shared = 0;
    bool exclusive = false;
    std::uint64_t lockedIn = 0;  // the connection generation the server lock was taken in
  };

  // Connected: the kept connection if the server has not ended it meanwhile, else a new one.
  void ensure() {
    if (!conn.stillConnected() || conn.lost()) conn.connect();
  }
  // Listening for announcements (open files only).
  void listen() {
    if (listening == conn.generation()) return;
    conn.exec(std::string("LISTEN ") + kChangeChannel);
    listening = conn.generation();
    onServer = true;
  }
  // Counts the announcements that have arrived, per table.
  void takeAnnouncements() {
    scratch.clear();
    conn.takeNotifications(scratch);
    for (const std::string& table : scratch) ++changes[table];
  }
  // Once no file has the connection open: it is kept, clean (no announcements heard, no
  // statements prepared), or ended when it cannot be cleaned or is broken.
  void idle() {
    if (openFiles > 0) return;
    if (!conn.usable() || conn.lost() || dropWhenIdle) {
      end();
      return;
    }
    if (!onServer) return;
    try {
      conn.exec("UNLISTEN *; DEALLOCATE ALL");
      listening = 0;
      onServer = false;
    } catch (const BackendError&) {
      end();
    }
  }
  void end() {
    conn.disconnect();
    listening = 0;
    onServer = false;
    dropWhenIdle = false;
  }

  pg::Connection conn;
  std::map<std::string, Hold> holds;
  std::map<std::string, std::uint64_t> changes;
  std::vector<std::string> scratch;
  std::uint64_t listening = 0;
  bool onServer = false;      // listening or statements prepared since the connection was last clean
  bool dropWhenIdle = false;  // a lock could not be released: end the session rather than keep it
  int openFiles = 0;
  std::uint64_t statementNames = 0;  // gives each file object its own prepared statement names
};

// The session of a service with these time-outs, made (not yet connected) on first use.
std::shared_ptr<Session> sessionFor(const std::string& service, const Timeouts& t);

// Writes made through any file object of this process, per table: a run fetched before one of
// them is never used, however fast the next step follows.
std::uint64_t& localWrites(const std::string& table);

}  // namespace talvorin::pg
