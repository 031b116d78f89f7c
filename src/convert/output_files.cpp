#include "convert/output_files.hpp"

#include <algorithm>
#include <stdexcept>

#include "support/fs.hpp"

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

void OutputFiles::add(std::string_view path, std::string content) {
  std::string relative = checked_relative_path(path);
  const auto [entry, added] = index_.try_emplace(relative, files_.size());
  if (!added) {
    files_[entry->second].content = std::move(content);
    return;
  }
  files_.push_back({std::move(relative), std::move(content)});
}

void OutputFiles::add_directory(std::string_view path) {
  std::string relative = checked_relative_path(path);
  if (std::find(directories_.begin(), directories_.end(), relative) == directories_.end())
    directories_.push_back(std::move(relative));
}

const std::string* OutputFiles::find(std::string_view path) const {
  const auto found = index_.find(std::string(path));
  return found == index_.end() ? nullptr : &files_[found->second].content;
}

std::vector<std::string> OutputFiles::write(const std::filesystem::path& dir) const {
  std::filesystem::create_directories(dir);
  for (const auto& directory : directories_) std::filesystem::create_directories(dir / directory);
  std::vector<std::string> written;
  written.reserve(files_.size());
  for (const auto& file : files_) {
    support::write_text_file(dir / file.path, file.content, /*create_parents=*/true);
    written.push_back(file.path);
  }
  return written;
}

}  // namespace vz::convert
