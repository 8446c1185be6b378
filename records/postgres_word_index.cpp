#include "records/postgres_word_index.hpp"

#include "records/postgres_backend.hpp"
#include "records/record_backend.hpp"

namespace talvorin::pg {

namespace {

// What separates two words: every ASCII character but the letters, the digits and the
// apostrophe (upper case is folded before the split).
constexpr const char* kSeparators = "'[\\x01-\\x26\\x28-\\x2f\\x3a-\\x60\\x7b-\\x7f]+'";

}  // namespace

std::string wordsExpression(const RecordLayout& layout) {
  std::string texts;
  for (const Column& c : recordColumns(layout)) {
    if (c.kind != ColumnKind::Text) continue;
    texts += (texts.empty() ? "" : " || ' ' || ") + quoteIdent(c.name);
  }
  if (texts.empty()) return {};
  return "array_to_tsvector(array_remove(regexp_split_to_array(lower((" + texts + ") COLLATE \"C\"), " +
         kSeparators + "), ''))";
}

std::string wordIndexName(const RecordLayout& layout) { return postgresTableName(layout) + "_words"; }

void createWordIndex(Connection& conn, const RecordLayout& layout) {
  const std::string words = wordsExpression(layout);
  if (!searchedByWords(layout) || words.empty()) return;
  conn.exec("CREATE INDEX IF NOT EXISTS " + quoteIdent(wordIndexName(layout)) + " ON " +
            quoteIdent(postgresTableName(layout)) + " USING gin ((" + words + "))");
}

std::string searchWordsSql(const RecordLayout& layout) {
  const std::string rn = quoteIdent("RecordNumber");
  return "SELECT " + rn + " FROM " + quoteIdent(postgresTableName(layout)) + " WHERE (" + wordsExpression(layout) +
         ") @@ $1::tsquery AND " + rn + " < $2 ORDER BY " + rn + " DESC LIMIT $3";
}

std::string wordsQuery(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    const bool prefix = w.ends_with('*');
    const std::string_view word = std::string_view(w).substr(0, prefix ? w.size() - 1 : w.size());
    if (!out.empty()) out += " & ";
    out += '\'';
    for (const char c : word) {
      if (c == '\'' || c == '\\') out += c == '\'' ? '\'' : '\\';
      out += c;
    }
    out += prefix ? "':*" : "'";
  }
  return out;
}

}  // namespace talvorin::pg
