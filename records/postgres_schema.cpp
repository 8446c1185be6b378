#include "records/postgres_schema.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "records/postgres_backend.hpp"
#include "records/postgres_word_index.hpp"

namespace talvorin::pg {

namespace {

constexpr const char* kNoticeBody = " BEGIN PERFORM pg_notify('talvorin_changes', TG_TABLE_NAME); RETURN NULL; END ";
// After each statement (no ROW bit, no BEFORE bit), on INSERT, DELETE, UPDATE and TRUNCATE.
constexpr int kNoticeTriggerType = 4 | 8 | 16 | 32;

std::string createNoticeSql() {
  return std::string("CREATE OR REPLACE FUNCTION talvorin_note_change() RETURNS trigger LANGUAGE plpgsql AS $$") +
         kNoticeBody + "$$";
}

std::string sqlType(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Integer: return "bigint NOT NULL DEFAULT 0";
    case ColumnKind::Text: return "text COLLATE \"C\" NOT NULL DEFAULT ''";
    case ColumnKind::Blob: return "bytea NOT NULL DEFAULT ''::bytea";
  }
  return "text";
}

// The key index of a table: key value, then record number.
std::string indexDefinition(const RecordLayout& layout) {
  const std::vector<Column> columns = recordColumns(layout);
  const std::optional<std::size_t> key = keyColumn(layout);
  if (!key) return {};
  return "(" + pg::quoteIdent(columns[*key].name) + ", " + pg::quoteIdent("RecordNumber") + ")";
}

}  // namespace

std::string quoteLiteral(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::int32_t lockKey(const std::string& table) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : table) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<std::int32_t>(h & 0x7FFFFFFF);
}

std::string indexName(const RecordLayout& layout) {
  return postgresTableName(layout) + "_" + std::string(layout.keyName);
}

std::string createIndexSql(const RecordLayout& layout) {
  return "CREATE INDEX " + pg::quoteIdent(indexName(layout)) + " ON " + pg::quoteIdent(postgresTableName(layout)) +
         " " + indexDefinition(layout);
}

std::string ownChangeTriggerSql() {
  return "(t.tgname = c.relname || '_changes' AND t.tgtype = " + std::to_string(kNoticeTriggerType) +
         " AND t.tgqual IS NULL AND t.tgnargs = 0 AND t.tgenabled = 'O' AND t.tgfoid IN (SELECT p.oid FROM pg_proc p "
         "WHERE p.proname = 'talvorin_note_change' AND p.pronamespace = current_schema()::regnamespace AND "
         "p.prosrc = " +
         quoteLiteral(kNoticeBody) + "))";
}

std::string foreignObjectOn(pg::Connection& conn, const std::string& table) {
  pg::Params p;
  p.text(table);
  p.text(historyTableName(table));
  // The tables by oid, of the current schema; a history table not yet made names none.
  const std::string ours =
      "SELECT c.oid FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace AND c.relname IN ($1, $2)";
  const pg::Result r = conn.exec(
      "SELECT kind, name, on_table FROM ("
      "SELECT 1 AS o, 'trigger' AS kind, t.tgname::text AS name, c.relname::text AS on_table FROM pg_trigger t "
      "JOIN pg_class c ON c.oid = t.tgrelid WHERE t.tgrelid IN (" + ours + ") AND NOT t.tgisinternal AND NOT (c.relname = $1 AND " +
          ownChangeTriggerSql() +
          ") UNION ALL "
          "SELECT 2, 'rule', r.rulename::text, c.relname::text FROM pg_rewrite r JOIN pg_class c ON c.oid = r.ev_class "
          "WHERE r.ev_class IN (" + ours + ") AND r.rulename <> '_RETURN' UNION ALL "
          "SELECT 3, 'row security policy', pol.polname::text, c.relname::text FROM pg_policy pol "
          "JOIN pg_class c ON c.oid = pol.polrelid WHERE pol.polrelid IN (" + ours + ") UNION ALL "
          "SELECT 4, 'view', v.relname::text, c.relname::text FROM pg_depend d JOIN pg_rewrite r ON r.oid = d.objid "
          "JOIN pg_class v ON v.oid = r.ev_class JOIN pg_class c ON c.oid = d.refobjid "
          "WHERE d.classid = 'pg_rewrite'::regclass AND d.refclassid = 'pg_class'::regclass AND d.refobjid IN (" +
          ours + ") AND v.oid <> d.refobjid"
          ") found ORDER BY o, name LIMIT 1",
      p);
  if (r.rows() == 0) return {};
  return "a " + std::string(r.bytes(0, 0)) + " \"" + std::string(r.bytes(0, 1)) + "\" on \"" +
         std::string(r.bytes(0, 2)) + "\"";
}

void createNotice(pg::Connection& conn, const std::string& table) {
  conn.exec(createNoticeSql());
  conn.exec("CREATE TRIGGER " + pg::quoteIdent(table + "_changes") +
            " AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + pg::quoteIdent(table) +
            " FOR EACH STATEMENT EXECUTE FUNCTION talvorin_note_change()");
}

bool tableExists(pg::Connection& conn, const std::string& table) {
  pg::Params p;
  p.text(table);
  return conn.exec("SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND tablename = $1", p).rows() == 1;
}

std::string historyTableName(const std::string& table) { return table + "_history"; }

void createHistoryTable(pg::Connection& conn, const std::string& table, const std::vector<Column>& columns) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + pg::quoteIdent(historyTableName(table)) + " (" +
                    pg::quoteIdent("HistoryId") + " bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, " +
                    pg::quoteIdent("HistoryRecord") + " integer NOT NULL, " + pg::quoteIdent("HistoryDeleted") +
                    " integer NOT NULL, " + pg::quoteIdent("HistoryAt") + " bigint NOT NULL, " +
                    pg::quoteIdent("HistoryProgram") + " text NOT NULL, " + pg::quoteIdent("HistoryWorkstation") +
                    " text NOT NULL, " + pg::quoteIdent("HistoryFields") + " text NOT NULL";
  for (const Column& c : columns) sql += ", " + pg::quoteIdent(c.name) + " " + sqlType(c.kind);
  conn.exec(sql + ")");
}

void createTable(pg::Connection& conn, const RecordLayout& layout, bool wordIndex) {
  const std::string table = postgresTableName(layout);
  conn.exec(kCreateMetaSql);
  if (tableExists(conn, table)) {
    throw BackendError(FileError::Other, std::string(layout.fileName) + " already exists in database service \"" +
                                             conn.service() + "\"; it is never replaced");
  }
  std::string sql = "CREATE TABLE " + pg::quoteIdent(table) + " (" + pg::quoteIdent("RecordNumber") +
                    " integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
  for (const Column& c : recordColumns(layout)) sql += ", " + pg::quoteIdent(c.name) + " " + sqlType(c.kind);
  sql += ")";
  conn.exec(sql);
  if (layout.hasKey()) conn.exec(createIndexSql(layout));
  if (wordIndex) createWordIndex(conn, layout);
  createNotice(conn, table);
  createHistoryTable(conn, table, recordColumns(layout));
  pg::Params p;
  p.text(table);
  p.text(layout.prefix);
  p.int4(layout.version);
  conn.exec("INSERT INTO talvorin_meta (file, prefix, version) VALUES ($1, $2, $3)", p);
}

}  // namespace talvorin::pg
