#pragma once
// The data tool run in-process, and a fixture with a private temporary folder for the
// installations it makes.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_install.hpp"
#include "veldata/data_commands.hpp"

namespace talvorin::testing {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// `veldata ARGS...` in this process: its exit status, standard output and error output.
inline ToolRun runTool(const std::vector<std::string>& args) {
  std::vector<std::string> owned{"veldata"};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<const char*> argv;
  for (const std::string& a : owned) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = veldata::runDataTool(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

class ToolTest : public ::testing::Test {
 public:
  static ToolRun run(std::initializer_list<std::string> args) { return runTool(args); }
  static std::string read(const std::filesystem::path& p) { return TempDir::read(p); }
  static void write(const std::filesystem::path& p, const std::string& bytes) { TempDir::write(p, bytes); }

 protected:
  const std::filesystem::path& tmp() const { return tmp_.root(); }
  std::string at(const std::string& name) const { return tmp_.at(name); }

  // A demo installation at tmp()/name.
  std::string demo(const std::string& name = "demo") {
    const std::string dir = at(name);
    const ToolRun r = run({"demo", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    return dir;
  }
  // An empty installation at tmp()/name.
  std::string init(const std::string& name = "empty") {
    const std::string dir = at(name);
    const ToolRun r = run({"init", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    return dir;
  }

 private:
  TempDir tmp_{"veldata-test"};
};

}  // namespace talvorin::testing

// The data tool's tests use these names in their own namespace.
namespace talvorin::veldata::testing {
using talvorin::testing::runTool;
using talvorin::testing::ToolRun;
using talvorin::testing::ToolTest;
}  // namespace talvorin::veldata::testing
