// The word index of a SQLite data file and the search through it.

#include "records/sqlite_word_index.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include "records/sqlite_store.hpp"

namespace talvorin::sqlite {
namespace {

// FTS5 query syntax: a word as a quoted string (quotes doubled), matched as a whole word, or as
// the start of one when it ends in a star.
std::string queryTerm(const std::string& word) {
  const bool prefix = word.ends_with('*');
  std::string out = "\"";
  for (const char c : std::string_view(word).substr(0, prefix ? word.size() - 1 : word.size())) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + (prefix ? "\"*" : "\"");
}

// Words as the records program's search splits them: letters and digits of ASCII, every
// character beyond ASCII and the apostrophe; upper case folded in ASCII only.
constexpr const char* kWordTokens = "tokenize=\"ascii tokenchars ''''\"";

}  // namespace

std::vector<WordIndexObject> wordIndexObjects(const RecordLayout& layout) {
  std::vector<std::string> texts;
  for (const Column& c : recordColumns(layout)) {
    if (c.kind == ColumnKind::Text) texts.push_back(quoteIdentifier(c.name));
  }
  if (texts.empty()) return {};
  auto list = [&](const char* prefix) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + std::string(prefix) + texts[i];
    return out;
  };
  const std::string table = quoteIdentifier(kWordIndexTable);
  const std::string number = quoteIdentifier("RecordNumber");
  const std::string insertNew = "INSERT INTO " + table + " (rowid, " + list("") + ") VALUES (new." + number + ", " +
                                list("new.") + ");";
  const std::string deleteOld = "INSERT INTO " + table + " (" + table + ", rowid, " + list("") + ") VALUES ('delete', old." +
                                number + ", " + list("old.") + ");";
  const std::string name = kWordIndexTable;
  return {
      {"table", name,
       "CREATE VIRTUAL TABLE " + table + " USING fts5(" + list("") + ", content='records', content_rowid='RecordNumber', " +
           kWordTokens + ")"},
      {"trigger", name + "_insert",
       "CREATE TRIGGER " + quoteIdentifier(name + "_insert") + " AFTER INSERT ON " + quoteIdentifier("records") + " BEGIN " +
           insertNew + " END"},
      {"trigger", name + "_delete",
       "CREATE TRIGGER " + quoteIdentifier(name + "_delete") + " AFTER DELETE ON " + quoteIdentifier("records") + " BEGIN " +
           deleteOld + " END"},
      {"trigger", name + "_update",
       "CREATE TRIGGER " + quoteIdentifier(name + "_update") + " AFTER UPDATE ON " + quoteIdentifier("records") + " BEGIN " +
           deleteOld + " " + insertNew + " END"},
  };
}

void SqliteBackend::finishLoad() {
  rebuildKeys();
  if (searchedByWords(layout_)) guarded([&] { ensureWordIndex(); });
}

// Returns false only when the layout has no text column. If one object is missing or differs, all
// of them are dropped and made again.
bool SqliteBackend::ensureWordIndex() {
  const std::vector<WordIndexObject> objects = wordIndexObjects(layout_);
  if (objects.empty()) return false;
  bool intact = true;
  for (const WordIndexObject& o : objects) {
    SQLite::Statement q(*db_, "SELECT sql FROM sqlite_master WHERE type = ?1 AND name = ?2");
    q.bind(1, o.type);
    q.bind(2, o.name);
    // The comparison is by exact text, so even a changed space in a statement of wordIndexObjects
    // makes existing files rebuild their index.
    if (!q.executeStep() || q.getColumn(0).isNull() || q.getColumn(0).getString() != o.sql) intact = false;
  }
  if (intact) return true;
  // Missing, or left from a file whose records table was replaced: made anew from the records.
  forgetCaches();
  // The write lock is taken at the start, and drop, creation and filling commit together. An
  // exception before the commit rolls back to the former state.
  SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    db_->exec("DROP " + std::string(it->type == "table" ? "TABLE" : "TRIGGER") + " IF EXISTS " + quoteIdentifier(it->name));
  }
  for (const WordIndexObject& o : objects) db_->exec(o.sql);
  // The triggers see only later writes, so the rows already in records are indexed by this FTS5
  // command.
  db_->exec("INSERT INTO " + quoteIdentifier(kWordIndexTable) + " (" + quoteIdentifier(kWordIndexTable) + ") VALUES ('rebuild')");
  tx.commit();
  clearStatements();
  return true;
}

std::optional<std::vector<std::int32_t>> SqliteBackend::searchWords(const std::vector<std::string>& words,
                                                                    std::int32_t before, std::size_t limit) {
  return guarded([&]() -> std::optional<std::vector<std::int32_t>> {
    requireOpen();
    // A file open for reading only keeps its word index as it is: the records are read instead.
    if (!foreignObject_.empty()) return std::nullopt;
    if (!ensureWordIndex()) return std::nullopt;
    std::vector<std::int32_t> found;
    if (words.empty() || limit == 0) return found;
    std::string match;
    for (const std::string& w : words) match += (match.empty() ? "" : " AND ") + queryTerm(w);
    SQLite::Statement q(*db_, "SELECT rowid FROM " + quoteIdentifier(kWordIndexTable) + " WHERE " +
                                  quoteIdentifier(kWordIndexTable) + " MATCH ?1 AND rowid < ?2 ORDER BY rowid DESC LIMIT ?3");
    q.bind(1, match);
    q.bind(2, static_cast<std::int64_t>(before > 0 ? before : std::numeric_limits<std::int32_t>::max()));
    q.bind(3, static_cast<std::int64_t>(limit));
    while (q.executeStep()) found.push_back(q.getColumn(0).getInt());
    return found;
  });
}

}  // namespace talvorin::sqlite
