// The forms' photo and artwork boxes on a database server: a table of their own beside the
// photos, the artwork's picture file in its box's row.

#include <memory>
#include <string>

#include "records/picture_box_store.hpp"
#include "records/postgres_connection.hpp"

namespace talvorin {

namespace {

class PostgresPictureBoxStore final : public PictureBoxStore {
 public:
  explicit PostgresPictureBoxStore(std::string service) : conn_(std::move(service)) {}

  std::string describe() const override { return "the picture boxes table on the server"; }

  bool exists() override {
    connected();
    pg::Params p;
    p.text(kPictureBoxTable);
    return conn_.exec("SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename = $1", p)
               .rows() == 1;
  }

  std::vector<PictureBoxRow> rows() override {
    std::vector<PictureBoxRow> out;
    if (!exists()) return out;
    const pg::Result r =
        conn_.exec("SELECT form, kind, box, file FROM " + table() + " ORDER BY form COLLATE \"C\", kind COLLATE \"C\" DESC",
                   pg::Params{});
    for (int i = 0; i < r.rows(); ++i) {
      out.push_back({std::string(r.bytes(i, 0)), std::string(r.bytes(i, 1)), std::string(r.bytes(i, 2)),
                     std::string(r.bytes(i, 3)), {}});
    }
    return out;
  }

  std::optional<std::string> artwork(std::string_view form) override {
    if (!exists()) return std::nullopt;
    pg::Params p;
    p.text(form);
    const pg::Result r = conn_.exec("SELECT picture FROM " + table() + " WHERE form = $1 AND kind = 'artwork'", p);
    if (r.rows() == 0) return std::nullopt;
    return std::string(r.bytes(0, 0));
  }

  void replaceForm(std::string_view form, const std::vector<PictureBoxRow>& rows) override {
    made();
    pg::Transaction tx(conn_);
    pg::Params p;
    p.text(form);
    conn_.exec("DELETE FROM " + table() + " WHERE form = $1", p);
    for (const PictureBoxRow& row : rows) insert(row);
    tx.commit();
  }

  void replaceAll(const std::vector<PictureBoxRow>& rows) override {
    made();
    pg::Transaction tx(conn_);
    conn_.exec("DELETE FROM " + table());
    for (const PictureBoxRow& row : rows) insert(row);
    tx.commit();
  }

 private:
  static std::string table() { return pg::quoteIdent(kPictureBoxTable); }

  void connected() {
    if (!conn_.usable()) conn_.connect();
  }

  void made() {
    connected();
    conn_.exec("CREATE TABLE IF NOT EXISTS " + table() +
               " (form text NOT NULL, kind text NOT NULL CHECK (kind IN ('photo', 'artwork')), box text NOT NULL, "
               "file text NOT NULL, picture bytea NOT NULL, PRIMARY KEY (form, kind))");
  }

  void insert(const PictureBoxRow& row) {
    pg::Params p;
    p.text(row.form);
    p.text(row.kind);
    p.text(row.box);
    p.text(row.file);
    p.bytea(row.picture);
    conn_.exec("INSERT INTO " + table() + " (form, kind, box, file, picture) VALUES ($1, $2, $3, $4, $5)", p);
  }

  pg::Connection conn_;
};

}  // namespace

std::unique_ptr<PictureBoxStore> makePostgresPictureBoxStore(const std::string& service) {
  return std::make_unique<PostgresPictureBoxStore>(service);
}

}  // namespace talvorin
