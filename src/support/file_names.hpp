// File names made from export text, and the key under which two paths name one file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vz::support {

/// `text` as one file or directory name that Linux, macOS and Windows all hold (an extension may be
/// added after it): path separators, control characters and the characters Windows refuses (<>:"|?*)
/// become "_", a trailing dot or space becomes "_" (so no name is dots only), a reserved device name
/// (CON, NUL, COM1, ... in any letter case, before any extension) gets a "_" after it, the empty text
/// gives "_", and a name longer than `max_bytes` is shortened as bounded_name shortens it.
std::string portable_file_name(std::string_view text, std::size_t max_bytes = 200);

/// The key under which two relative paths name one file on a file system that ignores letter case.
std::string path_clash_key(std::string_view path);

}  // namespace vz::support
