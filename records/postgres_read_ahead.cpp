// The PostgreSQL store's read-ahead: a step in key order fetches a run of rows in one round
// trip, and the steps that follow are answered from it while nothing says the table changed.

#include <memory>
#include <optional>

#include "records/postgres_store.hpp"

namespace talvorin::pg {

// The table's change announcements heard so far and this process's own writes to it: the
// announcements arrive on the kept connection, read without waiting.
std::optional<std::uint64_t> PostgresBackend::changeCount() {
  if (!open_ || !conn_.usable() || conn_.lost()) return std::nullopt;
  session_->takeAnnouncements();
  return session_->changes[table_] + localWrites(table_);
}

std::optional<KeyPosition> PostgresBackend::step(Direction dir, const std::optional<KeyPosition>& from, Row* out) {
  ready();
  takeAnnouncements();
  if (const Fetched* f = usableFetch(dir, from)) {
    for (const FetchedRow& row : f->rows) {
      if (reaches(dir, row.at, from)) return deliver(row, out);
    }
    if (f->complete) return std::nullopt;
  }
  fetch(dir, from);
  if (fetched_->rows.empty()) return std::nullopt;
  return deliver(fetched_->rows.front(), out);
}

// Drops the run fetched ahead when this table was announced as changed since.
void PostgresBackend::takeAnnouncements() {
  session_->takeAnnouncements();
  const std::uint64_t now = session_->changes[table_];
  if (now != seenChanges_) {
    fetched_.reset();
    seenChanges_ = now;
  }
}

// The row lies at or beyond `from` in the direction of reading.
bool PostgresBackend::reaches(Direction dir, const KeyPosition& at, const std::optional<KeyPosition>& from) const {
  if (!from) return true;
  int c = key_ ? compareKeys(columns_[*key_].kind, at.key, from->key) : 0;
  if (c == 0) c = at.recordNumber < from->recordNumber ? -1 : at.recordNumber > from->recordNumber ? 1 : 0;
  return dir == Direction::Forward ? c >= 0 : c <= 0;
}

// The fetched run answers a step from `from` when it was read in the same direction from a
// place at or before `from`, `from` lies inside it (or the run ends the file), and nothing
// says the table changed since: no write of this process, no announcement (the caller takes
// them first), and not older than kFetchLife.
const PostgresBackend::Fetched* PostgresBackend::usableFetch(Direction dir,
                                                             const std::optional<KeyPosition>& from) const {
  if (!fetched_ || fetched_->dir != dir) return nullptr;
  if (fetched_->localWrites != localWrites(table_) || Clock::now() - fetched_->when > kFetchLife) return nullptr;
  const Fetched& f = *fetched_;
  if (f.from && (!from || !reaches(dir, *from, f.from))) return nullptr;
  if (f.rows.empty()) return f.complete ? &f : nullptr;
  if (!f.complete && from && !reaches(dir, f.rows.back().at, from)) return nullptr;
  return &f;
}

void PostgresBackend::fetch(Direction dir, const std::optional<KeyPosition>& from) {
  pg::Result r;
  if (from) {
    pg::Params p;
    if (key_) bindValue(p, columns_[*key_].kind, from->key);
    p.int8(from->recordNumber);
    r = dir == Direction::Forward ? run("forward", forwardSql_, p) : run("backward", backwardSql_, p);
  } else {
    r = dir == Direction::Forward ? run("first", firstSql_, pg::Params{}) : run("last", lastSql_, pg::Params{});
  }
  auto f = std::make_unique<Fetched>();
  f->dir = dir;
  f->from = from;
  f->localWrites = localWrites(table_);
  f->when = Clock::now();
  const int rows = r.rows();
  f->complete = rows < kFetchAhead;
  f->rows.resize(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    FetchedRow& fr = f->rows[static_cast<std::size_t>(i)];
    fr.at.recordNumber = r.integer(i, 0);
    if (key_) {
      if (columns_[*key_].kind == ColumnKind::Integer) {
        fr.at.key.integer = r.integer(i, 1);
      } else {
        fr.at.key.bytes.assign(r.bytes(i, 1));
      }
    }
    readRow(r, i, 2, fr.row);
  }
  fetched_ = std::move(f);
}

std::optional<KeyPosition> PostgresBackend::deliver(const FetchedRow& row, Row* out) const {
  if (out) *out = row.row;
  return row.at;
}

}  // namespace talvorin::pg
