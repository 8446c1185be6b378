// The people's photos on a database server: one table beside the six, holding the picture
// files themselves, so every workstation of the installation prints the same photo.

#include <memory>
#include <string>

#include "records/photo_store.hpp"
#include "records/postgres_connection.hpp"

namespace talvorin {

namespace {

class PostgresPhotoStore final : public PhotoStore {
 public:
  explicit PostgresPhotoStore(std::string service) : conn_(std::move(service)) {}

  std::string describe() const override { return "the photos table on the server"; }

  bool exists() override {
    connected();
    pg::Params p;
    p.text(kPhotoTable);
    return conn_.exec("SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename = $1", p)
               .rows() == 1;
  }

  std::optional<PhotoEntry> get(std::string_view name) override {
    if (!exists()) return std::nullopt;
    pg::Params p;
    p.text(name);
    const pg::Result r = conn_.exec("SELECT name, image, source, added_at FROM " + table() + " WHERE name = $1", p);
    if (r.rows() == 0) return std::nullopt;
    return entryOf(r, 0);
  }

  void put(const PhotoEntry& entry) override {
    made();
    pg::Transaction tx(conn_);
    insert(entry);
    tx.commit();
  }

  bool remove(std::string_view name) override {
    if (!exists()) return false;
    pg::Params p;
    p.text(name);
    return conn_.exec("DELETE FROM " + table() + " WHERE name = $1", p).affected() > 0;
  }

  std::vector<std::string> names() override {
    std::vector<std::string> out;
    if (!exists()) return out;
    const pg::Result r = conn_.exec("SELECT name FROM " + table() + " ORDER BY name COLLATE \"C\"", pg::Params{});
    for (int i = 0; i < r.rows(); ++i) out.emplace_back(r.bytes(i, 0));
    return out;
  }

  // One entry a query, so a store of many photos never sits in memory at once.
  void scan(const std::function<void(const PhotoEntry&)>& fn) override {
    for (const std::string& name : names()) {
      if (const std::optional<PhotoEntry> e = get(name)) fn(*e);
    }
  }

  void replaceAll(const PhotoFill& fill) override {
    made();
    pg::Transaction tx(conn_);
    conn_.exec("DELETE FROM " + table());
    fill([&](const PhotoEntry& e) { insert(e); });
    tx.commit();
  }

 private:
  static std::string table() { return pg::quoteIdent(kPhotoTable); }

  void connected() {
    if (!conn_.usable()) conn_.connect();
  }

  void made() {
    connected();
    conn_.exec("CREATE TABLE IF NOT EXISTS " + table() +
               " (name text PRIMARY KEY, image bytea NOT NULL, source text NOT NULL, added_at int8 NOT NULL)");
  }

  void insert(const PhotoEntry& e) {
    pg::Params p;
    p.text(e.name);
    p.bytea(e.image);
    p.text(e.source);
    p.int8(e.addedAt);
    conn_.exec("INSERT INTO " + table() +
                   " (name, image, source, added_at) VALUES ($1, $2, $3, $4) ON CONFLICT (name) DO UPDATE SET "
                   "image = EXCLUDED.image, source = EXCLUDED.source, added_at = EXCLUDED.added_at",
               p);
  }

  static PhotoEntry entryOf(const pg::Result& r, int row) {
    PhotoEntry e;
    e.name = r.bytes(row, 0);
    e.image = r.bytes(row, 1);
    e.source = r.bytes(row, 2);
    e.addedAt = r.integer(row, 3);
    return e;
  }

  pg::Connection conn_;
};

}  // namespace

std::unique_ptr<PhotoStore> makePostgresPhotoStore(const std::string& service) {
  return std::make_unique<PostgresPhotoStore>(service);
}

}  // namespace talvorin
