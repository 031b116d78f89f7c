// Runs the program in this process with a chosen set of commands, capturing what it prints, and the
// fixture of the tests of one command.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/driver.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::cli::testing {

/// The exit status and the two outputs of one run.
struct ProgramRun {
  int status = 0;
  std::string out{};
  std::string err{};
};

/// Runs "vastrel-zelto <args>" with the commands that `setups` add.
inline ProgramRun run_program(std::vector<std::string> args, const std::vector<CommandSetup>& setups) {
  args.insert(args.begin(), "vastrel-zelto");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  auto* old_out = std::cout.rdbuf(out.rdbuf());
  auto* old_err = std::cerr.rdbuf(err.rdbuf());
  ProgramRun result;
  result.status = run(static_cast<int>(argv.size()), argv.data(), setups);
  std::cout.rdbuf(old_out);
  std::cerr.rdbuf(old_err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

/// A test of one command run as the program runs it, with a temporary directory and the last outputs.
template <CommandSetup AddCommand>
class CommandTest : public ::testing::Test {
 protected:
  /// Runs "vastrel-zelto <args>" with the command `AddCommand` adds; returns the exit status.
  int run_command(std::vector<std::string> args) {
    const auto result = run_program(std::move(args), {AddCommand});
    out_ = result.out;
    err_ = result.err;
    return result.status;
  }

  vz::test::TempDir dir_;
  std::string out_, err_;
};

}  // namespace vz::cli::testing
