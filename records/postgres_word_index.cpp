#include "records/postgres_word_index.hpp"

#include "records/postgres_backend.hpp"
#include "records/record_backend.hpp"

namespace talvorin::pg {

namespace {

// What separates two words: every ASCII character but the letters, the digits and the
// apostrophe (upper case is folded before the split).
constexpr const char* kSeparators = "'[\\x01-\\x26\\x28-\\x2f\\x3a-\\x60\\x7b-\\x7f]+'";

// The words of a text, as a function the planner cannot see into and that is costed as the
// regular expression it runs is: a search for a rare word then goes through the index instead
// of reading the table backwards and splitting every record's texts.
constexpr const char* kWordsFunction = "talvorin_words";

std::string createWordsFunctionSql() {
  return std::string("CREATE OR REPLACE FUNCTION ") + kWordsFunction +
         "(t text) RETURNS tsvector LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE COST 1000 AS $f$ BEGIN "
         "RETURN array_to_tsvector(array_remove(regexp_split_to_array(lower(t COLLATE \"C\"), " +
         kSeparators + "), '')); END $f$";
}

}  // namespace

std::string wordsExpression(const RecordLayout& layout) {
  std::string texts;
  for (const Column& c : recordColumns(layout)) {
    if (c.kind != ColumnKind::Text) continue;
    texts += (texts.empty() ? "" : " || ' ' || ") + quoteIdent(c.name);
  }
  if (texts.empty()) return {};
  return std::string(kWordsFunction) + "(" + texts + ")";
}

std::string wordIndexName(const RecordLayout& layout) { return postgresTableName(layout) + "_words"; }

void createWordIndex(Connection& conn, const RecordLayout& layout) {
  const std::string words = wordsExpression(layout);
  if (!searchedByWords(layout) || words.empty()) return;
  // Over a million records the index takes longer than a statement may: the limit is lifted for
  // the rest of the caller's transaction.
  conn.exec("SET LOCAL statement_timeout = 0");
  conn.exec(createWordsFunctionSql());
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
