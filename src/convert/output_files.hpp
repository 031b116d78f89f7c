// The files of one conversion, gathered before anything is written, and the one place that writes them.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vz::convert {

/// One file: its path under the output directory ("/"-separated) and its text, or what writes its bytes into
/// the open file it is given when it is placed (false, with errno set, when a write failed).
struct OutputFile {
  std::string path;
  std::string content;
  std::function<bool(int fd)> fill{};
};

/// Where a conversion records the files it wrote, under the output directory.
inline constexpr std::string_view kManifestPath = ".vastrel_zelto/manifest.json";
/// The longest name of one path component the file system holds, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;
/// The version of the manifest's format.
inline constexpr int kManifestFormatVersion = 1;

/// How OutputFiles::write treats a directory that already holds files.
struct WriteOptions {
  /// Write into a non-empty directory without a manifest (the configuration's overwrite_existing).
  bool overwrite_existing = false;
  /// The directory's files are the target's input (Data Factory resources): they do not make it foreign.
  bool directory_is_input = false;
};

/// An output directory that holds files of something other than a conversion of ours.
class OutputDirectoryRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The files and directories a target lays out under the output directory.
class OutputFiles {
 public:
  /// Adds the file at `path` (relative, "/"-separated; "." and empty components dropped) and returns the
  /// path it lands at. When an earlier file (or a kept path) lands on the same path, letter case aside,
  /// the new file is separated from it by a suffix before its extension ("_2", "_3", ...) and a warning
  /// says so; the same text added again at the same path is one file. Throws std::invalid_argument for an
  /// empty or absolute path, or one with a ".." component: nothing leaves the output directory.
  std::string add(std::string_view path, std::string content);
  /// Adds a file that several parts of a conversion give under one name (the notebook of a mapplet that
  /// several mappings use): a file added so before at exactly `path` is replaced and keeps its place;
  /// otherwise as add.
  std::string add_shared(std::string_view path, std::string content);
  /// Adds a file whose bytes `fill` writes when it is placed, as `add` adds one (it is never the same file
  /// as another): a long text need not be held whole. What `fill` reads must live until the files are placed.
  std::string add_filled(std::string_view path, std::function<bool(int fd)> fill);
  /// The path that add would give a file at `path` now: `path` itself (as checked_relative_path makes it)
  /// unless an earlier file or a kept path holds it, else the first free path with a suffix. A file whose
  /// text depends on its own name is made for that path, then added at `path`.
  std::string landing_path(std::string_view path) const;
  /// Keeps `path` for a file of the project's own added later: an earlier file that would land on it is
  /// separated instead.
  void reserve(std::string_view path);
  /// The warnings of the files separated by a suffix, in the order they were added.
  const std::vector<std::string>& warnings() const { return warnings_; }
  /// Adds a directory that is created even when no file lands in it.
  void add_directory(std::string_view path);

  const std::vector<OutputFile>& files() const { return files_; }
  const std::vector<std::string>& directories() const { return directories_; }
  /// The text of the file at `path`, or null.
  const std::string* find(std::string_view path) const;

  /// Writes the files into `dir` as one change (OutputDirectory, output_directory.hpp): the files are
  /// staged whole, then placed under a journal that the next run finishes should this one be killed.
  /// Files of an earlier conversion that this one does not write are removed; every other file in `dir`
  /// stays. Returns the paths written. Throws std::invalid_argument for an empty `dir` or a path the
  /// file system cannot hold (before anything is written), OutputDirectoryRefused for a directory that is
  /// not empty, holds no manifest and is not to be overwritten, OutputDirectoryBusy when another process
  /// writes `dir`, and the file system's error.
  std::vector<std::string> write(const std::filesystem::path& dir, const WriteOptions& options = {}) const;

 private:
  std::string add_file(std::string relative, std::string content, bool shared,
                       std::function<bool(int fd)> fill = {});
  /// Who holds the clash key of a path: an earlier file or a kept path; null when it is free.
  const std::string* holder_of(const std::string& key) const;
  /// `relative` with the first suffix whose path is free.
  std::string separated(const std::string& relative) const;

  std::vector<OutputFile> files_;
  std::vector<char> shared_;                               // per file: added by add_shared
  std::unordered_map<std::string, std::size_t> index_;     // clash key -> position in files_
  std::unordered_map<std::string, std::string> reserved_;  // clash key -> the path kept
  std::vector<std::string> directories_;
  std::vector<std::string> warnings_;
};

/// `path` as a relative "/"-separated path inside the output directory (see OutputFiles::add).
std::string checked_relative_path(std::string_view path);

}  // namespace vz::convert
