#pragma once
// The word index of a PostgreSQL table: a GIN index over the words of the record's texts,
// which the server keeps current on every write, whoever writes; and the search through it.
// The words are split as the records program splits them (letters and digits of ASCII, every
// character beyond ASCII and the apostrophe; ASCII folded to lower case), so that a search finds
// what the local word index finds.

#include <string>
#include <vector>

#include "records/postgres_connection.hpp"
#include "records/record_layout.hpp"

namespace talvorin::pg {

// The words of a row of the layout's table, as an SQL expression of its text columns (a
// tsvector); empty when the layout has no text column.
std::string wordsExpression(const RecordLayout& layout);
std::string wordIndexName(const RecordLayout& layout);
// Makes the word index of the layout's table unless it has one (a layout searched by words only),
// inside the caller's transaction.
void createWordIndex(Connection& conn, const RecordLayout& layout);
// The statement that finds the records holding every word of $1 (a tsquery) below record $2,
// newest first, at most $3.
std::string searchWordsSql(const RecordLayout& layout);
// The tsquery of the words (UTF-8, lower case; each a whole word, or the start of one where it
// ends in '*'), every word quoted as a lexeme of its own.
std::string wordsQuery(const std::vector<std::string>& words);

}  // namespace talvorin::pg
