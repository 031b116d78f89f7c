// The command-line driver: parses the arguments and runs one command.
#pragma once

namespace vz::cli {

/// Runs the program with the given arguments; returns the process exit status.
int run(int argc, char** argv);

}  // namespace vz::cli
