// The choice of store for a data file: SQLite by default, a PostgreSQL server when
// \VELDRANE\DATABASE.CFG names one. It sits above both stores so neither depends on the other.

#include "records/store_factory.hpp"

#include <string>

#include "base/paths.hpp"
#include "records/database_config.hpp"
#include "records/photo_store.hpp"
#include "records/postgres_backend.hpp"
#include "records/sqlite_backend.hpp"

namespace talvorin {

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

// The store of every file is SQLite unless the installation names a database server in
// \VELDRANE\DATABASE.CFG (read when the file is first opened or created).
std::unique_ptr<RecordBackend> chooseStore(const RecordLayout& layout) {
  const DatabaseConfigResult config = readDatabaseConfig();
  if (!config.present) return makeSqliteBackend(layout);
  if (!config.config) return std::make_unique<UnusableStore>(layout, config.error);
  return makePostgresBackend(layout, config.config->service);
}

StoreWrapper& storeWrapper() {
  static StoreWrapper wrapper;
  return wrapper;
}

}  // namespace

std::unique_ptr<RecordBackend> makeRecordBackend(const RecordLayout& layout) {
  std::unique_ptr<RecordBackend> store = chooseStore(layout);
  return storeWrapper() ? storeWrapper()(std::move(store), layout) : std::move(store);
}

std::unique_ptr<PhotoStore> makePhotoStore() {
  const DatabaseConfigResult config = readDatabaseConfig();
  if (!config.present) return makeSqlitePhotoStore(hostPath(kPhotoFileDosPath));
  if (!config.config) throw BackendError(FileError::Other, "PHOTOS: " + config.error);
  return makePostgresPhotoStore(config.config->service);
}

std::vector<PlacedForeignObject> foreignObjectsOfStore(const std::vector<const RecordLayout*>& layouts,
                                                      const std::vector<const RecordLayout*>& readable) {
  std::vector<PlacedForeignObject> found;
  const DatabaseConfigResult config = readDatabaseConfig();
  if (config.config) {
    const std::string where = "database service \"" + config.config->service + "\"";
    for (ForeignObject& o : foreignPostgresObjects(config.config->service, layouts)) found.push_back({where, std::move(o)});
    return found;
  }
  if (config.present) return found;
  for (const RecordLayout* layout : readable) {
    for (ForeignObject& o : foreignSqliteObjects(*layout)) found.push_back({std::string(layout->fileName), std::move(o)});
  }
  return found;
}

void endIdleStoreConnections() { endIdlePostgresConnections(); }

void setStoreWrapper(StoreWrapper wrapper) { storeWrapper() = std::move(wrapper); }

}  // namespace talvorin
