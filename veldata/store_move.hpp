#pragma once
// What a move of the record files between the local files and a database server leaves on disk
// while it runs: the move journal \VELDRANE\MIGRATE.TXT, written before anything is made in the
// target and removed once the installation has been switched over, so that a move interrupted
// at any moment can be told apart, cleared and run again. Also the fingerprint (record count and
// digest in key order) by which a copy is checked against its source, and the check that
// compares the two stores of an installation where both exist.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>

#include "records/record_backend.hpp"

namespace talvorin::veldata {

struct CheckResult;

inline constexpr std::string_view kMoveJournalPath = "\\VELDRANE\\MIGRATE.TXT";

enum class StoreKind { Sqlite, Postgres };

// A move under way or interrupted.
struct MoveJournal {
  std::string id;       // names the move in the target (the server's talvorin_moves)
  StoreKind to = StoreKind::Sqlite;
  std::string service;  // the target service, for a move to a server
};

// The journal of the installation below the drive root; nullopt when there is none (or it is
// not one we wrote: then it is ignored, as no move of ours left it).
std::optional<MoveJournal> readMoveJournal();
// Writes the journal whole (temporary name, renamed); false when it cannot be written.
bool writeMoveJournal(const MoveJournal& journal);
void removeMoveJournal();

// The local name a file is copied to before the move renames it into place.
std::string stagedMovePath(std::string_view dosPath);

// FNV-1a over every value of every row it is given.
class Digest {
 public:
  void add(const Row& row);
  std::uint64_t value() const { return h_; }

 private:
  void mix(unsigned char c) {
    h_ ^= c;
    h_ *= 1099511628211ull;
  }
  void mixInteger(std::int64_t v);
  std::uint64_t h_ = 14695981039346656037ull;
};

// Record count and digest of a file's records in key order.
struct Fingerprint {
  std::int64_t count = 0;
  std::uint64_t digest = Digest{}.value();
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// Reads every record of an open store in key order: fn(row), or fn(number, row).
template <typename Fn>
void eachInKeyOrder(RecordBackend& store, Fn&& fn) {
  std::optional<KeyPosition> from;
  Row row;
  while (auto at = store.step(Direction::Forward, from, &row)) {
    if constexpr (std::is_invocable_v<Fn&, std::int32_t, const Row&>) {
      fn(static_cast<std::int32_t>(at->recordNumber), row);
    } else {
      fn(row);
    }
    at->recordNumber += 1;  // strictly after the record just read
    from = std::move(at);
  }
}

Fingerprint fingerprintOf(RecordBackend& store);

// For `veldata check`, below the drive root of the installation: reports a move that was
// interrupted (and what running it again does), and where the installation has both stores
// (local files beside DATABASE.CFG, or a server copy left by a move) compares each file's
// count and digest with its copy in the other store, noting those that differ. Nothing is
// changed.
void checkStores(CheckResult& result);

}  // namespace talvorin::veldata
