#pragma once
// The figures several benchmarks report: a time beside its floor and its budget, the cost of one
// key from runs with and without the keys, and the process's resident memory.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace talvorin::bench {

// Ours and the floor in ms, their ratio, and ours as a share of the budget.
inline void report(benchmark::State& state, double ours, double floor, double budget) {
  state.counters["ours_ms"] = ours;
  state.counters["floor_ms"] = floor;
  state.counters["ratio"] = ours / floor;
  state.counters["of_budget"] = ours / budget;
}

// The time of one key: a visit with the keys less the same visit without them, per key.
template <class Visit>
double perKey(benchmark::State& state, Visit visit, const std::vector<int>& keys) {
  double with = 0, without = 0;
  for (auto _ : state) {
    with += visit(keys);
    without += visit({});
  }
  return (with - without) / static_cast<double>(state.iterations()) / static_cast<double>(keys.size());
}

// Resident memory of the process in KiB (VmRSS, or VmHWM for the peak).
inline long memoryKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

}  // namespace talvorin::bench
