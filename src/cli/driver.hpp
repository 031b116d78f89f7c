// The command-line driver: parses the arguments, loads the configuration and runs one command.
#pragma once

#include <vector>

#include "cli/commands/command.hpp"

namespace vz::cli {

/// Runs the program with the given arguments; returns the process exit status.
int run(int argc, char** argv);

/// Runs the program with the commands that `setups` add (the program's own list in `run`).
int run(int argc, char** argv, const std::vector<CommandSetup>& setups);

}  // namespace vz::cli
