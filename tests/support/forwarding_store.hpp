#pragma once
// A store that passes every call to the store it wraps: tests derive from it and change only
// the calls they need to (hold an open, fail a read as a lost connection would).

#include <memory>
#include <utility>

#include "records/record_backend.hpp"

namespace talvorin::testing {

class ForwardingStore : public RecordBackend {
 public:
  explicit ForwardingStore(std::unique_ptr<RecordBackend> inner) : inner_(std::move(inner)) {}
  void open(OpenMode mode) override { inner_->open(mode); }
  void create() override { inner_->create(); }
  void close() override { inner_->close(); }
  bool isOpen() const override { return inner_->isOpen(); }
  bool keysValid() override { return inner_->keysValid(); }
  void rebuildKeys() override { inner_->rebuildKeys(); }
  std::optional<std::int32_t> getByKey(const Value& key, Row& out) override { return inner_->getByKey(key, out); }
  bool getByNumber(std::int32_t n, Row& out) override { return inner_->getByNumber(n, out); }
  std::optional<KeyPosition> step(Direction dir, const std::optional<KeyPosition>& from, Row* out) override {
    return inner_->step(dir, from, out);
  }
  bool put(std::int32_t n, const Row& row) override { return inner_->put(n, row); }
  std::int32_t add(const Row& row) override { return inner_->add(row); }
  bool remove(std::int32_t n) override { return inner_->remove(n); }
  std::int32_t count() override { return inner_->count(); }

 protected:
  std::unique_ptr<RecordBackend> inner_;
};

}  // namespace talvorin::testing
