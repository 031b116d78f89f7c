// Files carried between two directory trees without following links, a lock held through a file, regular
// files opened for reading within a limit, and file-system errors in our own words. (Written in fs.cpp,
// beside the helpers they share.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vz::support {

/// How transfer_file_under carries a file from one directory tree to another.
enum class Transfer {
  /// Renamed over whatever file or link stands at the destination; a regular file there passes its
  /// permissions to the file that replaces it.
  kMove,
  /// Renamed, unless something stands at the destination; parents left empty at the source are removed.
  kMoveAside,
  /// Hard-linked, unless something stands at the destination.
  kLink,
};

/// Carries the file or link at `relative` under `from` to the same path under `to` (both on one file
/// system) in one step, never following a symbolic link at or below either root; missing parents under
/// `to` are created as create_directory_under creates them. Returns false when nothing stands at the
/// source, or, for kMoveAside and kLink, when something stands at the destination. Throws
/// std::filesystem::filesystem_error naming the destination and the reason (a directory at either end
/// is refused).
bool transfer_file_under(const std::filesystem::path& from, const std::filesystem::path& to,
                         std::string_view relative, Transfer how);

/// Whether a file or link stands at `relative` under `root`, links at or below `root` not followed.
bool file_exists_under(const std::filesystem::path& root, std::string_view relative);

/// transfer_file_under and file_exists_under for many files in a row: the directory last opened under each
/// root stays open for the next file in it, so that a directory of many files is not looked up again for
/// each. For a run in which nothing else removes or replaces a directory under the roots (kMoveAside
/// removes the parents it leaves empty, and then forgets every open directory).
class FileTransfers {
 public:
  FileTransfers();
  ~FileTransfers();
  FileTransfers(const FileTransfers&) = delete;
  FileTransfers& operator=(const FileTransfers&) = delete;

  bool transfer(const std::filesystem::path& from, const std::filesystem::path& to, std::string_view relative,
                Transfer how);
  bool exists(const std::filesystem::path& root, std::string_view relative);

 private:
  struct Open;
  std::vector<Open> open_;
  int parent(const std::filesystem::path& root, const std::vector<std::string_view>& parts, bool create,
             const std::filesystem::path& whole);
};

/// An exclusive lock on the directory `dir`, held through the file `lock_file` (created when absent, its
/// parent too) for as long as the object lives and never beyond the process; the file is removed when
/// the object goes. Throws std::runtime_error naming `dir` when another process holds it,
/// filesystem_error when it cannot be created.
class FileLock {
 public:
  FileLock(const std::filesystem::path& dir, std::filesystem::path lock_file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  /// The lock file.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

/// A descriptor for reading the regular file at `path` (a link is followed); anything else is refused
/// without waiting on it (a pipe without a writer does not block). The caller closes it. Throws
/// std::filesystem::filesystem_error naming the path and the reason.
int open_regular_file(const std::filesystem::path& path);

/// The bytes of the regular file at `path`, as read_text_file reads them, when it holds at most
/// `max_bytes`; a larger one is refused before it is read (EFBIG).
std::string read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

/// A file system's error in our own words: "<path>: <what was done>: <reason>", without the library's
/// "filesystem error:" prefix.
std::string file_error_text(const std::filesystem::filesystem_error& error);

/// file_error_text without the path: "<what was done>: <reason>".
std::string file_error_reason(const std::filesystem::filesystem_error& error);

}  // namespace vz::support
