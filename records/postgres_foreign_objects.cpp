// The objects of an installation's database schema that the program did not make.

#include <set>
#include <string>

#include "records/foreign_objects.hpp"
#include "records/photo_store.hpp"
#include "records/picture_box_store.hpp"
#include "records/postgres_backend.hpp"
#include "records/postgres_connection.hpp"
#include "records/postgres_schema.hpp"

namespace talvorin {

namespace {

constexpr const char* kMetaTable = "talvorin_meta";

// Tables, views, materialized views and foreign tables of the current schema.
constexpr const char* kRelationsSql =
    "SELECT c.relname::text, c.relkind::text FROM pg_class c "
    "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
    "ORDER BY c.relname";
// Triggers made by a user (not those behind foreign keys), with their table and whether it is a
// change trigger exactly as the program makes it.
std::string triggersSql() {
  return "SELECT t.tgname::text, c.relname::text, " + pg::ownChangeTriggerSql() +
         "::int FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
         "WHERE c.relnamespace = current_schema()::regnamespace AND NOT t.tgisinternal ORDER BY c.relname, t.tgname";
}
// Row security policies, with their table.
constexpr const char* kPoliciesSql =
    "SELECT pol.polname::text, c.relname::text FROM pg_policy pol JOIN pg_class c ON c.oid = pol.polrelid "
    "WHERE c.relnamespace = current_schema()::regnamespace ORDER BY c.relname, pol.polname";
// Rewrite rules on tables (a view's own select rule is part of the view).
constexpr const char* kRulesSql =
    "SELECT r.rulename::text, c.relname::text FROM pg_rewrite r JOIN pg_class c ON c.oid = r.ev_class "
    "WHERE c.relnamespace = current_schema()::regnamespace AND r.rulename <> '_RETURN' "
    "ORDER BY c.relname, r.rulename";

std::string text(const pg::Result& r, int row, int col) { return std::string(r.bytes(row, col)); }

}  // namespace

std::vector<ForeignObject> foreignPostgresObjects(const std::string& service,
                                                  const std::vector<const RecordLayout*>& layouts) {
  std::set<std::string> ours{kMetaTable, kPostgresMovesTable, std::string(kPhotoTable), std::string(kPictureBoxTable)};
  for (const RecordLayout* l : layouts) {
    ours.insert(postgresTableName(*l));
    ours.insert(pg::historyTableName(postgresTableName(*l)));
  }
  const auto leftover = [&](const std::string& table) {
    for (const RecordLayout* l : layouts) {
      const std::string t = postgresTableName(*l) + "_";
      if (table.size() > t.size() && table.starts_with(t)) return true;
    }
    return false;
  };
  const auto known = [&](const std::string& table) { return ours.count(table) || leftover(table); };

  pg::Connection conn(service);
  conn.connect();
  std::vector<ForeignObject> found;
  const pg::Result relations = conn.exec(kRelationsSql);
  for (int i = 0; i < relations.rows(); ++i) {
    const std::string name = text(relations, i, 0);
    const std::string kind = text(relations, i, 1);
    if (ours.count(name)) continue;
    const bool table = kind == "r" || kind == "p" || kind == "f";
    found.push_back({table ? "table" : "view", name, "", table && leftover(name)});
  }
  const pg::Result triggers = conn.exec(triggersSql(), pg::Params{});  // in binary, for the integer
  for (int i = 0; i < triggers.rows(); ++i) {
    const std::string name = text(triggers, i, 0);
    const std::string table = text(triggers, i, 1);
    const bool changeTrigger = triggers.integer(i, 2) != 0;
    // A planted table's triggers go with it; our record tables carry only their change
    // trigger, exactly as made.
    if (!known(table) || (table != kMetaTable && !table.ends_with("_history") && changeTrigger)) continue;
    found.push_back({"trigger", name, table});
  }
  const pg::Result policies = conn.exec(kPoliciesSql);
  for (int i = 0; i < policies.rows(); ++i) {
    const std::string table = text(policies, i, 1);
    if (known(table)) found.push_back({"policy", text(policies, i, 0), table});
  }
  const pg::Result rules = conn.exec(kRulesSql);
  for (int i = 0; i < rules.rows(); ++i) {
    const std::string table = text(rules, i, 1);
    if (known(table)) found.push_back({"rule", text(rules, i, 0), table});
  }
  conn.disconnect();
  return found;
}

}  // namespace talvorin
