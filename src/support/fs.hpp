// Whole-file reading and writing, and lexical path joining.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vz::support {

/// Writes `content` to `path` byte for byte. A regular file is written into a temporary file in the
/// same directory that is then renamed over it, so it never holds a partial text; an existing file
/// keeps its permissions, and a symbolic link is followed, so the file it names is replaced and the
/// link stays. A device or a pipe (such as /dev/stdout) is written directly. With `create_parents`,
/// missing parent directories are created first. Throws std::filesystem::filesystem_error naming
/// the path and the reason (also for an empty path or a directory); no temporary file remains after
/// a failure.
void write_text_file(const std::filesystem::path& path, std::string_view content,
                     bool create_parents = false);

/// The bytes of the file at `path`, unchanged. Throws std::filesystem::filesystem_error naming
/// the path and the reason.
std::string read_text_file(const std::filesystem::path& path);

/// `path` without repeated separators, "." components or a trailing separator; ".." components
/// and "~" stay, and the file system is not consulted. The empty path and "." give ".".
std::string normalize_relative(std::string_view path);

/// `base` joined with `parts` as Python's pathlib does: an absolute part starts over, empty parts
/// add nothing, and the result is normalised as by normalize_relative (no "./" and no "//").
std::filesystem::path join_path(const std::filesystem::path& base,
                                std::initializer_list<std::string_view> parts);

/// join_path with the parts as separate arguments: join_path(dir, "models", name + ".sql").
template <typename... Parts>
std::filesystem::path join_path(const std::filesystem::path& base, const Parts&... parts) {
  return join_path(base, {std::string_view(parts)...});
}

}  // namespace vz::support
