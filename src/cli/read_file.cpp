/*
 * Reads a whole file as raw bytes, turning failures into std::system_error.
 */
#include "cli/read_file.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

namespace vz::cli {

std::string read_file(const std::filesystem::path& path, std::string_view what) {
  auto fail = [&](int code) {
    throw std::system_error(code, std::generic_category(),
                            fmt::format("Cannot read {} {}", what, path.string()));
  };
  std::error_code ec;
  // Opening a directory as a stream can succeed on some platforms, so it is refused beforehand.
  if (std::filesystem::is_directory(path, ec)) fail(EISDIR);
  // Cleared so that an older error is not reported.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(errno != 0 ? errno : EIO);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) fail(EIO);
  return bytes;
}

}  // namespace vz::cli
