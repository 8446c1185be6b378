/*
 * Runs the data tool's entry point inside the test process and gives each test a private directory
 * to work in. The constructor makes that directory under the system's temporary folder and the
 * destructor deletes it with everything below it. A test usually calls demo or init for an
 * installation, passes the returned path to run, and checks the status, the collected output and
 * the files it reads back.
 */
#pragma once
// A private temporary directory for installations made by the data tool, and a way to run
// the tool in-process.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "veldata/data_commands.hpp"

namespace talvorin::veldata::testing {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 public:
  static ToolRun run(std::initializer_list<std::string> args) {
    std::vector<std::string> owned{"veldata"};
    owned.insert(owned.end(), args.begin(), args.end());
    // Points into the strings of owned, so it is filled only once owned has stopped growing.
    std::vector<const char*> argv;
    for (const std::string& a : owned) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = runDataTool(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

 protected:
  ToolTest() {
    // mkdtemp overwrites the six X in place, so pattern afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "veldata-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    tmp_ = pattern;
  }
  ~ToolTest() override {
    // With an error code remove_all reports a failed deletion without throwing from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(tmp_, ec);
  }

  const std::filesystem::path& tmp() const { return tmp_; }
  std::string at(const std::string& name) const { return (tmp_ / name).string(); }

  // A demo installation at tmp()/name.
  std::string demo(const std::string& name = "demo") {
    const std::string dir = at(name);
    const ToolRun r = run({"demo", dir});
    // ASSERT_EQ cannot be used in a function that returns a value, so a failure here is recorded
    // and the test goes on.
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
  std::filesystem::path tmp_;
};

}  // namespace talvorin::veldata::testing
