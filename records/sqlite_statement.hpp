// The small pieces every part of the SQLite store uses: quoting, the cursor queries' numbering,
// and prepared statements on the raw handle that reset when their result has been read.
#pragma once

#include <sqlite3.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace talvorin::sqlite {

inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr char kSqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

inline std::string quoteIdentifier(std::string_view identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

inline std::string errnoText(int err) { return std::strerror(err); }

inline std::string parentDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A keyed step from a position is two index seeks: the rest of the records with the same key
// value (by record number), then the next key value. One row-value comparison would scan every
// duplicate of the key before the position.
enum StepIndex : std::size_t {
  kForwardSame,
  kForwardAfter,
  kForwardStart,
  kBackwardSame,
  kBackwardBefore,
  kBackwardEnd,
  kStepCount,
  // Run queries only: every record from a key value on, in one query.
  kForwardFromValue = kStepCount,
  kBackwardFromValue,
  kRunQueryCount,
};

// A prepared statement on the raw handle, for the statements every read and write runs: the
// wrapper's column objects cost a shared-pointer copy per column, which a 60-column row feels.
// Errors throw SQLite::Exception like the wrapper does.
class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql) : db_(db) {
    check(sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                             &s_, nullptr));
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  void bind(int i, std::int64_t v) { check(sqlite3_bind_int64(s_, i, v)); }
  void bindNoCopy(int i, const std::string& v) {
    check(sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
  }
  void bindNoCopy(int i, const void* p, int n) { check(sqlite3_bind_blob(s_, i, p, n, SQLITE_STATIC)); }
  // True when a row is ready; false when the statement is done.
  bool executeStep() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_, rc);
  }
  void exec() { (void)executeStep(); }
  void reset() { (void)sqlite3_reset(s_); }
  int tryReset() noexcept { return sqlite3_reset(s_); }
  std::int64_t int64At(int i) const { return sqlite3_column_int64(s_, i); }
  // Copies column i into out, reusing its storage: as text for a text column, as bytes for a
  // blob column. Either way the stored bytes arrive unchanged whatever type another program
  // stored them as (a number in a text column arrives as its text), and NULL as nothing.
  void bytesAt(int i, bool blob, std::string& out) const {
    const void* p = blob ? sqlite3_column_blob(s_, i) : static_cast<const void*>(sqlite3_column_text(s_, i));
    const int n = p == nullptr ? 0 : sqlite3_column_bytes(s_, i);
    if (n <= 0) {
      out.clear();
    } else {
      out.assign(static_cast<const char*>(p), static_cast<std::size_t>(n));
    }
  }

 private:
  void check(int rc) const {
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
  }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

// Resets a statement when its result has been read: a statement left stepping would hold a
// read transaction open, and this connection would keep seeing an old snapshot of the file.
class Finished {
 public:
  explicit Finished(Stmt& q) : q_(q) {}
  ~Finished() { (void)q_.tryReset(); }
  Finished(const Finished&) = delete;
  Finished& operator=(const Finished&) = delete;

 private:
  Stmt& q_;
};

}  // namespace talvorin::sqlite
