// A file compiled into the program (see cmake/embed_files.cmake), and finding one by its path.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vz::support {

/// One embedded file: its path relative to the directory it was taken from, and its bytes.
struct EmbeddedFile {
  std::string_view path;
  std::string_view content;
};

/// The content of the file at `path` among `files`, or nothing.
inline std::optional<std::string_view> find_embedded(std::span<const EmbeddedFile> files,
                                                     std::string_view path) {
  for (const EmbeddedFile& file : files)
    if (file.path == path) return file.content;
  return std::nullopt;
}

}  // namespace vz::support
