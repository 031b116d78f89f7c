#include "convert/output_files.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::convert {

std::string checked_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\')
    throw std::invalid_argument("output path '" + std::string(path) + "' is not relative");
  std::string out;
  std::size_t start = 0;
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
  if (out.empty()) throw std::invalid_argument("output path '" + std::string(path) + "' names no file");
  return out;
}

namespace {

// `path` with "_<n>" before the extension of its last component.
std::string with_suffix(std::string_view path, std::size_t n) {
  const std::size_t name = path.rfind('/') + 1;  // 0 without a "/"
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= name) dot = path.size();
  return fmt::format("{}_{}{}", path.substr(0, dot), n, path.substr(dot));
}

}  // namespace

std::string OutputFiles::add(std::string_view path, std::string content) {
  return add_file(checked_relative_path(path), std::move(content), false);
}

std::string OutputFiles::add_shared(std::string_view path, std::string content) {
  std::string relative = checked_relative_path(path);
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
  if (!index_.contains(key)) reserved_.try_emplace(std::move(key), std::move(relative));
}

std::string OutputFiles::add_file(std::string relative, std::string content, bool shared) {
  // Who holds a clash key: an earlier file or a kept path.
  const auto holder_of = [&](const std::string& key) -> const std::string* {
    if (const auto file = index_.find(key); file != index_.end()) return &files_[file->second].path;
    if (const auto kept = reserved_.find(key); kept != reserved_.end()) return &kept->second;
    return nullptr;
  };
  std::string key = support::path_clash_key(relative);
  if (const auto kept = reserved_.find(key); kept != reserved_.end() && kept->second == relative) {
    reserved_.erase(kept);
  } else if (const std::string* holder = holder_of(key)) {
    if (const auto file = index_.find(key); file != index_.end() && files_[file->second].path == relative &&
                                            files_[file->second].content == content)
      return relative;  // the same file again
    std::string separated;
    for (std::size_t n = 2; holder_of(key = support::path_clash_key(separated = with_suffix(relative, n)));)
      ++n;
    warnings_.push_back(fmt::format(
        "two outputs would be one file ('{}' and '{}', letter case aside): the later is written as '{}'",
        *holder, relative, separated));
    relative = std::move(separated);
  }
  index_.emplace(std::move(key), files_.size());
  files_.push_back({relative, std::move(content)});
  shared_.push_back(shared ? 1 : 0);
  return relative;
}

void OutputFiles::add_directory(std::string_view path) {
  std::string relative = checked_relative_path(path);
  if (std::find(directories_.begin(), directories_.end(), relative) == directories_.end())
    directories_.push_back(std::move(relative));
}

const std::string* OutputFiles::find(std::string_view path) const {
  const auto found = index_.find(support::path_clash_key(path));
  if (found == index_.end() || files_[found->second].path != path) return nullptr;
  return &files_[found->second].content;
}

namespace {

// The files the manifest in `dir` lists; none when there is no manifest.
std::optional<std::vector<std::string>> manifest_files(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / std::string(kManifestPath);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
  const auto manifest = support::parse_json(support::read_text_file(path), path.string());
  std::vector<std::string> files;
  if (manifest.is_object() && manifest.contains("files") && manifest["files"].is_array())
    for (const auto& file : manifest["files"])
      if (file.is_string()) files.push_back(file.get<std::string>());
  return files;
}

bool is_empty_directory(const std::filesystem::path& dir) {
  return std::filesystem::directory_iterator(dir) == std::filesystem::directory_iterator();
}

}  // namespace

std::vector<std::string> OutputFiles::write(const std::filesystem::path& dir,
                                            const WriteOptions& options) const {
  if (dir.empty()) throw std::invalid_argument("the output directory is empty: name a directory");
  // Every path is checked before anything is written: a name the file system cannot hold would leave a
  // project half written.
  const auto check = [](const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      if (end - start > kMaxNameBytes)
        throw std::invalid_argument("output path '" + path + "' has a name longer than " +
                                    std::to_string(kMaxNameBytes) + " bytes");
      start = end + 1;
    }
    if (path == kManifestPath)
      throw std::invalid_argument("output path '" + path + "' is where the conversion's manifest goes");
  };
  for (const auto& file : files_) check(file.path);
  for (const auto& directory : directories_) check(directory);

  std::filesystem::create_directories(dir);
  const support::DirectoryLock lock(dir);
  const auto earlier = manifest_files(dir);
  // Into a directory that holds nothing, each file is created in place: there is nothing to replace.
  const bool fresh = !earlier && is_empty_directory(dir);
  if (!earlier && !options.overwrite_existing && !options.directory_is_input && !fresh)
    throw OutputDirectoryRefused(
        "the output directory " + dir.string() + " is not empty and holds no conversion of ours (no " +
        std::string(kManifestPath) +
        "); choose an empty directory or set output.overwrite_existing to write into it");

  for (const auto& directory : directories_) support::create_directory_under(dir, directory);
  std::vector<std::string> written;
  written.reserve(files_.size());
  support::FilesUnder out(dir, fresh);
  for (const auto& file : files_) {
    out.write(file.path, file.content);
    written.push_back(file.path);
  }
  // The files of the earlier conversion that this one did not write are no part of the project now.
  if (earlier)
    for (const auto& stale : *earlier)
      if (!index_.contains(support::path_clash_key(stale))) support::remove_file_under(dir, stale);

  nlohmann::ordered_json manifest = {{"format_version", kManifestFormatVersion}, {"files", written}};
  out.write(kManifestPath, support::dumps(manifest, {.indent = 2}) + "\n");
  return written;
}

}  // namespace vz::convert
