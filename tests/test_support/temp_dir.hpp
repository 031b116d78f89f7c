// A fresh temporary directory for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vz::test {

class TempDir {
 public:
  /// Creates a new, empty directory under the system's temporary directory (its real path, links
  /// resolved). Throws std::runtime_error when it cannot be created.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  operator const std::filesystem::path&() const { return path_; }  // NOLINT(google-explicit-constructor)
  /// `path() / name`.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  /// Writes `content` byte for byte to `path() / name` (creating the folders on the way), made
  /// executable by its owner when `executable`, and returns that path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view content,
                              bool executable = false) const;

 private:
  std::filesystem::path path_;
};

/// The bytes of the file at `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace vz::test
