#include "platform/record_backend.hpp"

#include <string>

#include "platform/database_config.hpp"
#include "platform/postgres_backend.hpp"
#include "platform/sqlite_backend.hpp"

namespace talvorin {

std::vector<Column> recordColumns(const RecordLayout& layout) {
  std::vector<Column> columns;
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldDesc& f = layout.fields[i];
    ColumnKind kind = ColumnKind::Integer;
    if (f.type == FieldType::Text) kind = ColumnKind::Text;
    if (f.type == FieldType::Bytes) kind = ColumnKind::Blob;
    if (f.count <= 1) {
      columns.push_back(Column{std::string(f.name), kind, i, 1});
    } else {
      for (std::size_t k = 1; k <= f.count; ++k) {
        columns.push_back(Column{std::string(f.name) + "_" + std::to_string(k), kind, i, k});
      }
    }
  }
  return columns;
}

std::optional<std::size_t> keyColumn(const RecordLayout& layout) {
  if (!layout.hasKey()) return std::nullopt;
  std::size_t index = 0;
  for (int i = 0; i < layout.keyField; ++i) {
    const std::uint16_t count = layout.fields[static_cast<std::size_t>(i)].count;
    index += count <= 1 ? 1 : count;
  }
  return index;
}

int compareKeys(ColumnKind kind, const Value& a, const Value& b) {
  if (kind == ColumnKind::Integer) return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
  const int c = a.bytes.compare(b.bytes);  // char_traits<char>::compare is memcmp: byte order
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

namespace {

// Stands for a file whose store cannot be chosen because \VELDRANE\DATABASE.CFG is wrong: every
// open says what is wrong with the configuration, and nothing is ever created in its place.
class UnusableStore final : public RecordBackend {
 public:
  UnusableStore(const RecordLayout& layout, std::string why)
      : text_(std::string(layout.fileName) + ": " + why) {}
  void open(OpenMode) override { fail(); }
  void create() override { fail(); }
  void close() override {}
  bool isOpen() const override { return false; }
  bool keysValid() override { fail(); }
  void rebuildKeys() override { fail(); }
  std::optional<std::int32_t> getByKey(const Value&, Row&) override { fail(); }
  bool getByNumber(std::int32_t, Row&) override { fail(); }
  std::optional<KeyPosition> step(Direction, const std::optional<KeyPosition>&, Row*) override { fail(); }
  bool put(std::int32_t, const Row&) override { fail(); }
  std::int32_t add(const Row&) override { fail(); }
  bool remove(std::int32_t) override { fail(); }
  std::int32_t count() override { fail(); }

 private:
  [[noreturn]] void fail() const { throw BackendError(FileError::Other, text_); }
  std::string text_;
};

}  // namespace

// The store of every file is SQLite unless the installation names a database server in
// \VELDRANE\DATABASE.CFG (read when the file is first opened or created).
std::unique_ptr<RecordBackend> makeRecordBackend(const RecordLayout& layout) {
  const DatabaseConfigResult config = readDatabaseConfig();
  if (!config.present) return makeSqliteBackend(layout);
  if (!config.config) return std::make_unique<UnusableStore>(layout, config.error);
  return makePostgresBackend(layout, config.config->service);
}

}  // namespace talvorin
