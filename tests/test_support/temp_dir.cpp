/*
 * Gives a test its own directory on disk, filled through `write` and deleted together with the
 * object.
 */
#include "test_support/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace vz::test {

TempDir::TempDir() {
  // `mkdtemp` overwrites the six X in place, so the pattern must be a writable string ending in
  // them; afterwards it holds the real name.
  std::string pattern =
      (std::filesystem::canonical(std::filesystem::temp_directory_path()) / "vz_test_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Takes the errors of the removal, which would otherwise be thrown out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::filesystem::path& name, std::string_view content,
                                     bool executable) const {
  const std::filesystem::path target = path_ / name;
  std::filesystem::create_directories(target.parent_path());
  // The temporary stream closes at the end of this statement, so the content is flushed before the
  // path is returned.
  std::ofstream(target, std::ios::binary) << content;
  if (executable)
    std::filesystem::permissions(target, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  return target;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace vz::test
