// The send of a print run to a spool folder as a run makes it: the kit's LOADPCL.BAT run with
// the port, which runs the sender, which reads the map and the three job files and links the
// job into the folder. The floor is `cat` of the same three files into a file of the same
// folder, also as a process started the same way. The job files are the size of a run of 100
// records (about 110 KB of page job).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_install.hpp"

namespace {

namespace fs = std::filesystem;
using talvorin::testing::TempInstall;

struct Install {
  Install() {
    const fs::path kit = fs::path(TALVORIN_SOURCE_DIR) / "install" / "kit";
    fs::copy_file(kit / "LOADPCL.BAT", dir.root() / "VELDRANE" / "LOADPCL.BAT");
    TempInstall::write(dir.root() / "VELDRANE" / "PRINTERS.CFG", "LPT1=spool:\\VELDRANE\\SPOOL\\\n");
    TempInstall::write(dir.data() / "COPIES.TXT", "\r\r\x1b&l2X \r\n\r\r\r");
    std::string page;
    for (int i = 0; i < 100; ++i) {
      page += "\x1b&l0O\x1b(8U\x1b(s1p14v0s3b4101T\x1b*p300x" + std::to_string(300 + i) + "YIn Loving Memory Of\r\n";
      page += std::string(1000, 'x') + "\r\n\f";
    }
    TempInstall::write(dir.data() / "PCLPRINT.TXT", page);
    TempInstall::write(dir.data() / "PCLVERSE.TXT", std::string(8000, 'v'));
    fs::create_directories(dir.root() / "VELDRANE" / "SPOOL");
    ::setenv("TALVORIN_SEND", TALVORIN_SENDER, 1);
  }
  TempInstall dir;
};

Install& install() {
  static Install in;
  return in;
}

// Milliseconds of one run of argv in the installation, as the program starts a batch file.
double runMs(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(install().dir.root().c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) std::abort();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void emptySpool() {
  for (const auto& e : fs::directory_iterator(install().dir.root() / "VELDRANE" / "SPOOL")) fs::remove(e.path());
}

void BM_SendToSpool(benchmark::State& state) {
  install();
  const std::string batch = (install().dir.root() / "VELDRANE" / "LOADPCL.BAT").string();
  double ours = 0, sender = 0, floor = 0;
  for (auto _ : state) {
    ours += runMs({"sh", batch, "1"});
    sender += runMs({TALVORIN_SENDER, "1"});
    floor += runMs({"sh", "-c",
                    "cat VELDRANE/DATA/COPIES.TXT VELDRANE/DATA/PCLPRINT.TXT VELDRANE/DATA/PCLVERSE.TXT "
                    ">VELDRANE/SPOOL/CAT.PCL"});
    state.PauseTiming();
    emptySpool();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["floor_ms"] = floor / n;
  state.counters["ratio"] = ours / floor;
  // A send should cost under 5 ms; the ratios show how far it is from cat of the same bytes.
  state.counters["target"] = 5.0;
  state.counters["sender_ms"] = sender / n;
  state.counters["sender_ratio"] = sender / floor;
  state.counters["sender_target"] = 5.0;
}
BENCHMARK(BM_SendToSpool)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
