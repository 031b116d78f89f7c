#include "bench_support/large_export.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/fs.hpp"
#include "support/regex.hpp"

namespace vz::bench {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTargetBytes = 100u * 1024 * 1024;

fs::path seed_export() {
  if (const char* env = std::getenv("VZ_BENCH_EXPORT"); env && *env) return env;
  fs::path shared = fs::path(VZ_SOURCE_DIR).parent_path() / "shared" / "exports";
  if (const char* env = std::getenv("VZ_SHARED_EXPORTS"); env && *env) shared = env;
  return shared / "m0ohamedfahmy__Informatica-PowerCenter-Projects" / "m_AUTOS.XML";
}

// Writes the large export: the seed's head, its FOLDER elements repeated (each copy renamed) until the
// file holds about kTargetBytes, then the seed's tail.
fs::path make_large_export(bool unique_mappings) {
  const std::string seed = support::read_text_file(seed_export());
  const auto first = seed.find("<FOLDER");
  const auto last = seed.rfind("</FOLDER>");
  if (first == std::string::npos || last == std::string::npos)
    throw std::runtime_error("the seed export has no FOLDER element");
  const std::string head = seed.substr(0, first);
  const std::string folders = seed.substr(first, last + 9 - first);
  const std::string tail = seed.substr(last + 9);
  static const support::Regex kMappingName(R"((<MAPPING\s[^>]*?\bNAME\s*=\s*"))");

  const fs::path path = fs::temp_directory_path() / ("vz_bench_export_" + std::to_string(::getpid()) +
                                                     (unique_mappings ? "_unique" : "") + ".xml");
  std::ofstream out(path, std::ios::binary);
  out << head;
  std::size_t written = head.size();
  for (int copy = 0; written < kTargetBytes; ++copy) {
    const std::string prefix = "COPY" + std::to_string(copy) + "_";
    std::string text = folders;
    const std::string renamed = "<FOLDER NAME=\"" + prefix;
    for (auto pos = text.find("<FOLDER NAME=\""); pos != std::string::npos;
         pos = text.find("<FOLDER NAME=\"", pos + renamed.size()))
      text.replace(pos, 14, renamed);
    if (unique_mappings)
      text = kMappingName.sub(text, [&](const support::Match& m) { return std::string(m[1]) + prefix; });
    out << text << '\n';
    written += text.size() + 1;
  }
  out << tail;
  return path;
}

struct Holder {
  fs::path path;
  explicit Holder(bool unique_mappings) : path(make_large_export(unique_mappings)) {}
  ~Holder() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

}  // namespace

const fs::path& large_export(bool unique_mappings) {
  if (unique_mappings) {
    static const Holder holder(true);
    return holder.path;
  }
  static const Holder holder(false);
  return holder.path;
}

double large_export_mb(bool unique_mappings) {
  return static_cast<double>(fs::file_size(large_export(unique_mappings))) / (1024.0 * 1024.0);
}

}  // namespace vz::bench
