// External programs: lookup on the search path, and runs with captured output and a time-out.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::support {

/// The outcome of one run of an external program.
struct ProcessResult {
  /// The exit status, or minus the number of the signal that ended the program.
  int exit_status = 0;
  /// The program was still running at the time-out and was killed.
  bool timed_out = false;
  /// Everything the program wrote to standard output and standard error, byte for byte.
  std::string stdout_text;
  std::string stderr_text;
};

/// The regular, executable file that `name` names: looked up in the directories of PATH, or taken
/// as given when it holds a "/". No value when there is none.
std::optional<std::filesystem::path> find_program(std::string_view name);

/// Runs the program `argv[0]` (looked up on PATH unless it holds a "/") with the argument vector
/// `argv`, never through a shell, in the working directory `cwd` (the current one when empty),
/// with this process's environment and standard input. Both outputs are captured. After
/// `timeout` the program and every process it started in its process group are killed.
/// Throws std::system_error naming the program and directory when it cannot be started.
ProcessResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                          std::chrono::milliseconds timeout);

}  // namespace vz::support
