// The program with a hold at one chosen moment of its work, for tests that read the screen
// while the program works without waiting for a key: `held_program WHAT:NAME` runs the
// program as it is, but the first time it reaches the moment it writes HELD in the current
// directory and waits until a file RELEASE appears there. WHAT is `open` (opening the data
// file NAME), `put` (rewriting a record of the data file NAME) or `write` (creating a file
// whose path holds NAME).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "app/program_start.hpp"
#include "base/env.hpp"
#include "records/store_factory.hpp"
#include "setup/print_menu.hpp"
#include "support/forwarding_store.hpp"

namespace {

namespace fs = std::filesystem;

fs::path gDir;
std::string gWhat, gName;
bool gHeld = false;

// Holds the program once: HELD tells the test it is held, RELEASE lets it go on.
void holdOnce() {
  if (gHeld) return;
  gHeld = true;
  std::ofstream(gDir / "HELD") << gWhat << ":" << gName << "\n";
  while (!fs::exists(gDir / "RELEASE")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class HeldStore final : public talvorin::testing::ForwardingStore {
 public:
  HeldStore(std::unique_ptr<talvorin::RecordBackend> inner, bool mine)
      : ForwardingStore(std::move(inner)), mine_(mine) {}
  void open(talvorin::OpenMode mode) override {
    if (mine_ && gWhat == "open") holdOnce();
    inner_->open(mode);
  }
  bool put(std::int32_t n, const talvorin::Row& row) override {
    if (mine_ && gWhat == "put") holdOnce();
    return inner_->put(n, row);
  }

 private:
  bool mine_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace talvorin;
  // The kit's batch files run the sender of this build (this program is not beside it).
  ::setenv("TALVORIN_SEND", TALVORIN_SENDER, 0);
  std::error_code ec;
  gDir = fs::current_path(ec);
  const std::string hold = argc > 1 ? argv[1] : "";
  const std::size_t colon = hold.find(':');
  if (ec || colon == std::string::npos) {
    std::fprintf(stderr, "usage: held_program open|put|write:NAME (in an installation)\n");
    return 2;
  }
  gWhat = hold.substr(0, colon);
  gName = hold.substr(colon + 1);
  setStoreWrapper([](std::unique_ptr<RecordBackend> store, const RecordLayout& layout) {
    const bool mine = std::string(layout.dosPath).ends_with("\\" + gName);
    return std::unique_ptr<RecordBackend>(std::make_unique<HeldStore>(std::move(store), mine));
  });
  FailingEnv env([](const EnvOp& op, std::size_t&) {
    if (gWhat == "write" && op.kind == EnvOp::Open && op.path.find(gName) != std::string::npos) holdOnce();
    return 0;
  });
  ScopedEnv useEnv(env);
  return runScreenProgram("held_program", &PRINT_MENU);
}
