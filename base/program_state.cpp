#include "base/program_state.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace talvorin {

namespace {

// Made on first use, so registrations from any static initialiser find it; never destroyed.
std::vector<std::pair<int, void (*)()>>& resets() {
  static auto* all = new std::vector<std::pair<int, void (*)()>>;
  return *all;
}

}  // namespace

ProgramStateReset::ProgramStateReset(int layer, void (*reset)()) { resets().emplace_back(layer, reset); }

void resetProgramState() {
  std::vector<std::pair<int, void (*)()>> ordered = resets();
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [layer, reset] : ordered) reset();
}

}  // namespace talvorin
