// A print run whose settings record cannot be written stops with the program's stop box; the
// operator who answers N (go on) gets the set-up screen back with nothing sent: the run is
// over, so no second box comes from the verse job and nothing prints.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "operator_fixture.hpp"
#include "records/store_factory.hpp"
#include "support/forwarding_store.hpp"

namespace talvorin::testing {
namespace {

// SYSTEM.DAT reads, but every write fails as a full disk would.
class SettingsUnwritable final : public ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  bool put(std::int32_t, const Row&) override {
    throw BackendError(FileError::Other, "SYSTEM.DAT: database or disk is full");
  }
};

struct StoreWrapped {
  StoreWrapped() {
    setStoreWrapper([](std::unique_ptr<RecordBackend> store, const RecordLayout& layout) -> std::unique_ptr<RecordBackend> {
      if (layout.fileName != std::string_view("SYSTEM.DAT")) return store;
      return std::make_unique<SettingsUnwritable>(std::move(store));
    });
  }
  ~StoreWrapped() { setStoreWrapper({}); }
};

TEST(StopBox, NAfterAFailedSettingsWriteEndsTheRunUnsent) {
  const StoreWrapped wrapped;
  OperatorInstall install;
  const std::vector<std::string> forms = formKeys(), verses = verseKeys(), names = nameKeys();
  std::vector<int> keys = arrowsFrom(0, indexOf(forms, "Single Card - Upper Half"));
  keys.push_back(key::Enter);
  for (int k : arrowsFrom(openingRow(verses, "NONE"), indexOf(verses, "PSALM23"))) keys.push_back(k);
  keys.push_back(key::Enter);
  for (int k : arrowsFrom(0, indexOf(names, "Rosa Delgado"))) keys.push_back(k);
  keys.push_back(key::Enter);
  keys.push_back(key::Enter);  // the pages as they are
  keys.push_back(key::Enter);  // Start Printing Now
  keys.push_back('N');  // to the box
  for (int k : keys) install.screen().press(k);
  // A second N would answer a second box, if one came; the keys after a run come once the
  // screen waits again, as it drops those typed ahead. Then "Return to Main Menu".
  for (int k : {int{'N'}, int{key::Down}, int{key::Down}, int{key::Enter}}) install.screen().pressAfterIdle(k, 1);
  install.backend->keepScreens = true;
  std::string where;
  ASSERT_TRUE(install.runSetUp(where)) << where;
  std::size_t boxes = 0;
  for (const std::string& s : install.backend->screens) boxes += s.find("PROGRAM STOPPED") != std::string::npos;
  EXPECT_EQ(boxes, 1u) << "one stop box, answered once";
  EXPECT_TRUE(install.backend->sent.empty()) << "the run was sent after N";
  const std::string& first = install.backend->screens.at(keys.size() - 1);
  EXPECT_NE(first.find("database or disk is full"), std::string::npos) << first;
}

}  // namespace
}  // namespace talvorin::testing
