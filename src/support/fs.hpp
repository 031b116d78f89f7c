// Whole-file reading and writing, and lexical path joining.
#pragma once

#include <filesystem>
#include <functional>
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

/// Writes `content` to the file at `relative` ("/"-separated, without ".." components) under the
/// directory `root`, which must exist, never following a symbolic link at or below `root`: a link where
/// a directory is needed is replaced by a directory, a link where the file goes is replaced by the file
/// (a temporary file renamed over it, so the file never holds a partial text). Anything else that
/// stands where the file goes (a directory, a pipe, a device) is refused, and so is a component longer
/// than the file system allows. An existing regular file keeps its permissions. Throws
/// std::filesystem::filesystem_error naming the path and the reason.
void write_file_under(const std::filesystem::path& root, std::string_view relative, std::string_view content);

/// Writes all of `content` into the open file `fd`, again after an interrupted write; false, with errno
/// set, when a write fails.
bool write_all(int fd, std::string_view content);

/// Writes files under the directory `root` as write_file_under does, keeping the directory of the last
/// file open for the next one. Made `fresh` (for a directory that held nothing when the writing began),
/// it creates each file in place, as there is nothing to replace, instead of writing a temporary file and
/// renaming it over; a name that something took meanwhile is still replaced as write_file_under
/// replaces it, and a file that cannot be written whole is removed.
class FilesUnder {
 public:
  explicit FilesUnder(std::filesystem::path root, bool fresh = false);
  ~FilesUnder();
  FilesUnder(const FilesUnder&) = delete;
  FilesUnder& operator=(const FilesUnder&) = delete;

  void write(std::string_view relative, std::string_view content);
  /// Writes the file at `relative` as `write` does, its bytes written by `fill` into the open file it is
  /// given (false, with errno set, when a write failed): a long text need not be held whole to be written.
  using Fill = std::function<bool(int fd)>;
  void write(std::string_view relative, const Fill& fill);

 private:
  std::filesystem::path root_;
  bool fresh_;
  std::string parent_;  // the open directory, "/"-separated under root_ with a "/" after each component
  int parent_fd_ = -1;
};

/// Creates the directory `relative` (and its parents) under `root` as write_file_under does.
void create_directory_under(const std::filesystem::path& root, std::string_view relative);

/// Removes the file or link at `relative` under `root` without following links, then each parent
/// directory below `root` that is left empty. Nothing happens when it is absent or is a directory.
void remove_file_under(const std::filesystem::path& root, std::string_view relative);

/// A new, empty directory of this process under the system's temporary directory, removed with
/// everything in it when the object goes. Throws std::filesystem::filesystem_error when it cannot be
/// created.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
