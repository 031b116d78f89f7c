// Reading a whole input file of the command line (configuration, run specification) into memory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vz::cli {

/// The bytes of the file at `path`. Throws std::system_error naming `what` and the path when the file
/// cannot be opened or read (missing, no permission, a directory).
std::string read_file(const std::filesystem::path& path, std::string_view what);

}  // namespace vz::cli
