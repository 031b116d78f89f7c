// The files of one conversion, gathered before anything is written, and the one place that writes them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vz::convert {

/// One file: its path under the output directory ("/"-separated) and its text.
struct OutputFile {
  std::string path;
  std::string content;
};

/// The files and directories a target lays out under the output directory.
class OutputFiles {
 public:
  /// Adds the file at `path` (relative, "/"-separated; "." and empty components dropped). A path added
  /// again replaces the text and keeps its place. Throws std::invalid_argument for an empty or absolute
  /// path, or one with a ".." component: nothing leaves the output directory.
  void add(std::string_view path, std::string content);
  /// Adds a directory that is created even when no file lands in it.
  void add_directory(std::string_view path);

  const std::vector<OutputFile>& files() const { return files_; }
  const std::vector<std::string>& directories() const { return directories_; }
  /// The text of the file at `path`, or null.
  const std::string* find(std::string_view path) const;

  /// Creates the directories, then writes every file under `dir` in order, each whole (a temporary
  /// file renamed into place). Returns the paths written. Throws the file system's error.
  std::vector<std::string> write(const std::filesystem::path& dir) const;

 private:
  std::vector<OutputFile> files_;
  std::unordered_map<std::string, std::size_t> index_;  // path -> position in files_
  std::vector<std::string> directories_;
};

/// `path` as a relative "/"-separated path inside the output directory (see OutputFiles::add).
std::string checked_relative_path(std::string_view path);

}  // namespace vz::convert
