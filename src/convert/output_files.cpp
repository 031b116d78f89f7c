/*
 * Collects a conversion's files in memory under paths that do not clash, then hands them to
 * OutputDirectory to be placed. The adding methods normalise a path with checked_relative_path and
 * compare it by clash key against index_ (files added) and reserved_ (paths kept). files_ and
 * shared_ grow in step and index_ stores positions in them, so entries are only appended, never
 * moved or removed. A file may land beside the path asked for, so callers go on with the returned
 * one. A path has to be reserved before the file it should displace is added.
 */
#include "convert/output_files.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "convert/output_directory.hpp"
#include "support/file_names.hpp"

namespace vz::convert {

std::string checked_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\')
    throw std::invalid_argument("output path '" + std::string(path) + "' is not relative");
  std::string out;
  std::size_t start = 0;
  // The bound is inclusive so that the empty piece after a trailing "/" also ends the loop:
  // "a//./b/" (7 bytes) gives "a", "", ".", "b" and, at start 7, "", and comes out as "a/b".
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..")
      throw std::invalid_argument("output path '" + std::string(path) + "' leaves the output directory");
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  // Paths such as "." or "./" pass the first check but leave no component.
  if (out.empty()) throw std::invalid_argument("output path '" + std::string(path) + "' names no file");
  return out;
}

namespace {

// `path` with "_<n>" before the extension of its last component.
std::string with_suffix(std::string_view path, std::size_t n) {
  const std::size_t name = path.rfind('/') + 1;  // 0 without a "/"
  // A dot in a directory name or at the start of the file name begins no extension: with n = 2,
  // "a.b/c" becomes "a.b/c_2", ".env" becomes ".env_2" and "n.tar.gz" becomes "n.tar_2.gz".
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= name) dot = path.size();
  return fmt::format("{}_{}{}", path.substr(0, dot), n, path.substr(dot));
}

}  // namespace

std::string OutputFiles::add(std::string_view path, std::string content) {
  return add_file(checked_relative_path(path), std::move(content), false);
}

std::string OutputFiles::add_filled(std::string_view path, std::function<bool(int fd)> fill) {
  return add_file(checked_relative_path(path), {}, false, std::move(fill));
}

std::string OutputFiles::add_shared(std::string_view path, std::string content) {
  std::string relative = checked_relative_path(path);
  // Only a file added as shared under this exact spelling is replaced; other holders of the key
  // are left to add_file, which may add a suffix.
  if (const auto found = index_.find(support::path_clash_key(relative));
      found != index_.end() && shared_[found->second] && files_[found->second].path == relative) {
    files_[found->second].content = std::move(content);
    return relative;
  }
  return add_file(std::move(relative), std::move(content), true);
}

void OutputFiles::reserve(std::string_view path) {
  std::string relative = checked_relative_path(path);
  std::string key = support::path_clash_key(relative);
  // A file already added keeps its path, and of two reservations with one key the first spelling
  // stays.
  if (!index_.contains(key)) reserved_.try_emplace(std::move(key), std::move(relative));
}

const std::string* OutputFiles::holder_of(const std::string& key) const {
  if (const auto file = index_.find(key); file != index_.end()) return &files_[file->second].path;
  if (const auto kept = reserved_.find(key); kept != reserved_.end()) return &kept->second;
  return nullptr;
}

std::string OutputFiles::separated(const std::string& relative) const {
  std::string path;
  // The condition itself builds each candidate. Counting starts at 2 because the unsuffixed file
  // is the first, and reserved paths are skipped too.
  for (std::size_t n = 2; holder_of(support::path_clash_key(path = with_suffix(relative, n)));) ++n;
  return path;
}

std::string OutputFiles::landing_path(std::string_view path) const {
  std::string relative = checked_relative_path(path);
  const std::string key = support::path_clash_key(relative);
  // A kept path is free to its own exact spelling, as in add_file, but the reservation is left in
  // place here.
  if (const auto kept = reserved_.find(key); kept != reserved_.end() && kept->second == relative)
    return relative;
  return holder_of(key) ? separated(relative) : relative;
}

std::string OutputFiles::add_file(std::string relative, std::string content, bool shared,
                                  std::function<bool(int fd)> fill) {
  std::string key = support::path_clash_key(relative);
  if (const auto kept = reserved_.find(key); kept != reserved_.end() && kept->second == relative) {
    // The reservation is used up by its file; from here on index_ holds the key.
    reserved_.erase(kept);
  } else if (const std::string* holder = holder_of(key)) {
    // Files with a `fill` are never matched, since their bytes are not known yet.
    if (const auto file = index_.find(key); file != index_.end() && files_[file->second].path == relative &&
                                            !fill && !files_[file->second].fill &&
                                            files_[file->second].content == content)
      return relative;  // the same file again
    std::string path = separated(relative);
    key = support::path_clash_key(path);
    // The message needs the old `relative`, and `holder` may point into files_, so it is formatted
    // before either changes.
    warnings_.push_back(fmt::format(
        "two outputs would be one file ('{}' and '{}', letter case aside): the later is written as '{}'",
        *holder, relative, path));
    relative = std::move(path);
  }
  // The size before the push is the new file's position, so this has to precede push_back.
  index_.emplace(std::move(key), files_.size());
  files_.push_back({relative, std::move(content), std::move(fill)});
  shared_.push_back(shared ? 1 : 0);
  return relative;
}

void OutputFiles::add_directory(std::string_view path) {
  std::string relative = checked_relative_path(path);
  if (std::find(directories_.begin(), directories_.end(), relative) == directories_.end())
    directories_.push_back(std::move(relative));
}

// The path is not normalised here: it must be spelled as add returned it. A filled file yields an
// empty text, and the pointer lasts only until files_ next grows.
const std::string* OutputFiles::find(std::string_view path) const {
  const auto found = index_.find(support::path_clash_key(path));
  if (found == index_.end() || files_[found->second].path != path) return nullptr;
  return &files_[found->second].content;
}

std::vector<std::string> OutputFiles::write(const std::filesystem::path& dir,
                                            const WriteOptions& options) const {
  // Constructing this locks the directory and finishes an earlier interrupted run, so both happen
  // before anything is staged; the lock is held until commit returns.
  OutputDirectory out(dir, options);
  return out.commit(*this);
}

}  // namespace vz::convert
