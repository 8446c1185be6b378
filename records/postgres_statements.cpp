// The PostgreSQL store's statements of a table: their text made once per file, each prepared on
// the connection the first time it runs (under a prefix of this file's own, so the files on one
// connection never meet).

#include <string>
#include <vector>

#include "records/postgres_store.hpp"

namespace talvorin::pg {

PostgresBackend::PostgresBackend(const RecordLayout& layout, std::string service, pg::Timeouts timeouts)
    : layout_(layout),
      table_(postgresTableName(layout)),
      columns_(recordColumns(layout)),
      key_(keyColumn(layout)),
      session_(sessionFor(service, timeouts)),
      conn_(session_->conn),
      statementPrefix_("f" + std::to_string(++session_->statementNames) + "_"),
      history_(table_, columns_) {
  const std::string t = pg::quoteIdent(table_);
  std::string cols;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i) cols += ", ";
    cols += pg::quoteIdent(columns_[i].name);
  }
  const std::string rn = pg::quoteIdent("RecordNumber");
  const std::string k = key_ ? pg::quoteIdent(columns_[*key_].name) : std::string();
  indexName_ = table_ + "_" + std::string(layout.keyName);
  if (key_) indexDef_ = "(" + k + ", " + rn + ")";
  const std::string keyOrNull = key_ ? k : std::string("NULL");
  const std::string head = "SELECT " + rn + ", " + keyOrNull + ", " + cols + " FROM " + t;
  if (key_) {
    forwardSql_ = head + " WHERE (" + k + ", " + rn + ") >= ($1, $2) ORDER BY " + k + ", " + rn +
                  " LIMIT " + std::to_string(kFetchAhead);
    backwardSql_ = head + " WHERE (" + k + ", " + rn + ") <= ($1, $2) ORDER BY " + k + " DESC, " +
                   rn + " DESC LIMIT " + std::to_string(kFetchAhead);
    byKeySql_ = "SELECT " + rn + ", " + cols + " FROM " + t + " WHERE " + k + " = $1 ORDER BY " +
                rn + " LIMIT 1";
  } else {
    forwardSql_ = head + " WHERE " + rn + " >= $1 ORDER BY " + rn + " LIMIT " +
                  std::to_string(kFetchAhead);
    backwardSql_ = head + " WHERE " + rn + " <= $1 ORDER BY " + rn + " DESC LIMIT " +
                   std::to_string(kFetchAhead);
  }
  firstSql_ = head + " ORDER BY " + (key_ ? k + ", " : std::string()) + rn + " LIMIT " +
              std::to_string(kFetchAhead);
  lastSql_ = head + " ORDER BY " + (key_ ? k + " DESC, " : std::string()) + rn + " DESC LIMIT " +
             std::to_string(kFetchAhead);
  triggerName_ = table_ + "_changes";
  byNumberSql_ = "SELECT " + cols + " FROM " + t + " WHERE " + rn + " = $1";
  countSql_ = "SELECT count(*) FROM " + t;
  std::string set, values, placeholders;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i) {
      set += ", ";
      placeholders += ", ";
    }
    set += pg::quoteIdent(columns_[i].name) + " = $" + std::to_string(i + 2);
    placeholders += "$" + std::to_string(i + 1);
  }
  putSql_ = "UPDATE " + t + " SET " + set + " WHERE " + rn + " = $1";
  addSql_ = "INSERT INTO " + t + " (" + cols + ") VALUES (" + placeholders + ") RETURNING " + rn;
  removeSql_ = "DELETE FROM " + t + " WHERE " + rn + " = $1";
}

pg::Result PostgresBackend::run(const char* name, const std::string& sql, const pg::Params& params) {
  if (prepared_ != conn_.generation()) {
    prepared_ = conn_.generation();
    preparedNames_.clear();
  }
  bool known = false;
  for (const std::string& n : preparedNames_) known = known || n == name;
  if (!known) {
    // Declare the parameter types we bind, so the server never guesses another width.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    std::vector<unsigned> types;
    params.pointers(values, lengths, formats, types);
    conn_.prepare(statementPrefix_ + name, sql, types);
    session_->onServer = true;
    preparedNames_.emplace_back(name);
  }
  return conn_.execPrepared(statementPrefix_ + name, params);
}

// The statements this file prepared go when it closes while other files use the connection;
// after the last file the session forgets them all at once (Session::idle).
void PostgresBackend::forgetStatements() {
  if (session_->openFiles == 0 || prepared_ != conn_.generation() || !conn_.usable() || conn_.lost()) {
    preparedNames_.clear();
    return;
  }
  for (const std::string& name : preparedNames_) {
    try {
      conn_.exec("DEALLOCATE " + pg::quoteIdent(statementPrefix_ + name));
    } catch (const BackendError&) {
      break;
    }
  }
  preparedNames_.clear();
}

}  // namespace talvorin::pg
