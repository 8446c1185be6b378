// The SQLite store's read-ahead: recent GetByKey answers and a run of rows read ahead in key
// order, kept only while the file is unchanged (its WAL-index header says so).

#include <sqlite3.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "records/sqlite_store.hpp"

namespace talvorin::sqlite {

bool SqliteBackend::cacheUsable() {
  ChangeWatch::Header now;
  if (!watch_.read(now)) {
    forgetCaches();
    return false;
  }
  // On a mismatch the result is still true: the emptied caches miss, and what this call then reads
  // belongs to the new stamp. forgetCaches clears stampValid_, so it has to run before the stamp
  // is set.
  if (!stampValid_ || now != stamp_) {
    forgetCaches();
    stamp_ = now;
    stampValid_ = true;
  }
  return true;
}

std::optional<std::uint64_t> SqliteBackend::changeCount() {
  // Every commit, of any connection, rewrites the wal-index header: a digest of it moves with
  // each one. No header (no WAL, or a commit half written) tells nothing.
  ChangeWatch::Header now;
  if (!watch_.read(now)) return std::nullopt;
  std::uint64_t digest = 14695981039346656037ull;
  for (const std::uint64_t word : now) {
    digest ^= word;
    digest *= 1099511628211ull;
  }
  return digest;
}

void SqliteBackend::forgetCaches() noexcept {
  stampValid_ = false;
  keyCache_.clear();
  run_.valid = false;
  run_.size = 0;
}

// Fills up to kKeyEntries slots, then overwrites them in a circle: after slot 7 comes slot 0. A
// key without a record is kept too, with an empty row, so row is ignored when number is empty.
void SqliteBackend::remember(const Value& key, const std::optional<std::int32_t>& number, const Row& row) {
  if (keyCache_.size() < kKeyEntries) {
    keyCache_.push_back(KeyEntry{key, number, number ? row : Row{}});
    return;
  }
  KeyEntry& e = keyCache_[keyNext_];
  keyNext_ = (keyNext_ + 1) % kKeyEntries;
  e.key = key;
  e.number = number;
  if (number) e.row = row;
  else e.row.clear();
}

int SqliteBackend::comparePositions(const KeyPosition& a, const KeyPosition& b) const {
  if (keyColumn_) {
    const int c = compareKeys(columns_[*keyColumn_].kind, a.key, b.key);
    if (c != 0) return c;
  }
  return a.recordNumber < b.recordNumber ? -1 : a.recordNumber > b.recordNumber ? 1 : 0;
}

std::optional<std::size_t> SqliteBackend::runLookup(bool forward, const std::optional<KeyPosition>& from) const {
  if (!run_.valid || run_.forward != forward) return std::nullopt;
  // In reading order: a < b when a is read first.
  auto before = [&](const KeyPosition& a, const KeyPosition& b) {
    const int c = comparePositions(a, b);
    return forward ? c < 0 : c > 0;
  };
  std::size_t i = 0;
  if (!from) {
    if (!run_.fromEnd) return std::nullopt;
  } else {
    // Records between an earlier position and the start of the run were never read, so the run
    // cannot tell.
    if (!run_.fromEnd && before(*from, run_.from)) return std::nullopt;
    // The search stops at run_.size because entries beyond it are left over from longer runs.
    const auto end = run_.at.begin() + static_cast<std::ptrdiff_t>(run_.size);
    i = static_cast<std::size_t>(std::lower_bound(run_.at.begin(), end, *from, before) - run_.at.begin());
  }
  // With records 10, 12 and 15 read forward without a key, a step from 13 gives index 2. A step
  // from 16 gives 3, the size, which means "none" only if the run reached the end.
  if (i < run_.size || run_.reachedEnd) return i;
  return std::nullopt;
}

std::optional<KeyPosition> SqliteBackend::fetchRun(bool forward, const std::optional<KeyPosition>& from, Row* out) {
  std::size_t limit = kFirstRun;
  // Continuing: the step right after the run's last row, as sequential reading makes it.
  if (run_.valid && run_.forward == forward && run_.size > 0 && !run_.reachedEnd && from) {
    const KeyPosition& last = run_.at[run_.size - 1];
    if (from->key == last.key && from->recordNumber == last.recordNumber + (forward ? 1 : -1)) {
      // Sequential reading gets limits of 20, 40, then 64, where it stays. This is worked out
      // before the old run is overwritten below.
      limit = std::min(run_.limit * 2, kLongestRun);
    }
  }
  // The run stays invalid until its queries are done, so one that throws leaves no partial run to
  // answer from.
  run_.valid = false;
  run_.size = 0;
  run_.forward = forward;
  run_.fromEnd = !from;
  if (from) run_.from = *from;
  run_.limit = limit;
  bool more = true;  // the last query filled its limit, so rows may follow
  if (!from) {
    more = runQuery(forward ? kForwardStart : kBackwardEnd, nullptr, limit);
  } else if (keyColumn_ && from->recordNumber == (forward ? std::numeric_limits<std::int64_t>::min()
                                                             : std::numeric_limits<std::int64_t>::max())) {
    // At a key value, before (after) all its records: one query from the value on.
    more = runQuery(forward ? kForwardFromValue : kBackwardFromValue, &*from, limit);
  } else {
    more = runQuery(forward ? kForwardSame : kBackwardSame, &*from, limit);
    // A short first query only means this key value has no more records: after 3 of 20 rows, the
    // next key values are asked for 17, and that answer alone decides whether more may follow.
    if (keyColumn_ && run_.size < limit) {
      more = runQuery(forward ? kForwardAfter : kBackwardBefore, &*from, limit - run_.size);
    }
  }
  run_.reachedEnd = !more;
  run_.valid = true;
  // An empty run stays valid with its end reached, so runLookup can answer the same step again
  // without a query.
  if (run_.size == 0) return std::nullopt;
  // The swap leaves the caller's old row in slot 0, so the slot is marked as taken.
  std::swap(*out, run_.rows[0]);
  run_.taken[0] = true;
  return run_.at[0];
}

bool SqliteBackend::runQuery(std::size_t index, const KeyPosition* from, std::size_t limit) {
  Stmt& q = statement(stepRun_[index], stepRunSql_[index]);
  Finished done(q);
  bindFrom(q, index, from);
  q.bind(kLimitParameter, static_cast<std::int64_t>(limit));
  std::size_t got = 0;
  while (got < limit && q.executeStep()) {
    // The three vectors grow together, and only when no slot of an earlier run is free for reuse.
    if (run_.at.size() <= run_.size) {
      run_.at.emplace_back();
      run_.rows.emplace_back();
      run_.taken.push_back(false);
    }
    run_.taken[run_.size] = false;
    KeyPosition& at = run_.at[run_.size];
    at.recordNumber = q.int64At(0);
    if (keyColumn_) readValue(q, 1, columns_[*keyColumn_].kind, at.key);
    readRow(q, 2, run_.rows[run_.size]);
    ++run_.size;
    ++got;
  }
  // Exactly limit rows count as "more" even if they were the last; a later step then finds the
  // end.
  return got == limit;
}

}  // namespace talvorin::sqlite
