/*
 * Builds benchmark exports of about 100 MB by repeating the folders of real ones. An export's text
 * is cut into head, folders and tail; the folders are then written again and again under new names
 * between one head and one tail. The varied export first joins the folders of many files. Each
 * result lives in a function-local static holder, so it is built at the first request, shared by
 * later callers and deleted when the statics are destroyed.
 */
#include "bench_support/large_export.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fs.hpp"
#include "support/regex.hpp"

namespace vz::bench {

namespace fs = std::filesystem;

namespace {

// The loop in write_repeated stops after the copy that reaches this size, so the file may exceed
// it by part of one copy and the tail.
constexpr std::size_t kTargetBytes = 100u * 1024 * 1024;

fs::path seed_export() {
  // VZ_BENCH_EXPORT names the file itself and wins; VZ_SHARED_EXPORTS only moves the directory
  // searched for the default seed. An empty variable counts as unset.
  if (const char* env = std::getenv("VZ_BENCH_EXPORT"); env && *env) return env;
  fs::path shared = fs::path(VZ_SOURCE_DIR).parent_path() / "shared" / "exports";
  if (const char* env = std::getenv("VZ_SHARED_EXPORTS"); env && *env) shared = env;
  return shared / "m0ohamedfahmy__Informatica-PowerCenter-Projects" / "m_AUTOS.XML";
}

// An export's text split around its FOLDER elements.
struct Parts {
  std::string head, folders, tail;
};

Parts split_export(const fs::path& file) {
  const std::string text = support::read_text_file(file);
  // The cut runs from the first opening tag to the last closing one, so several folders and the
  // text between them stay together. The 9 is the length of the closing tag, which belongs to the
  // folders.
  const auto first = text.find("<FOLDER");
  const auto last = text.rfind("</FOLDER>");
  if (first == std::string::npos || last == std::string::npos)
    throw std::runtime_error(file.string() + ": the export has no FOLDER element");
  return {text.substr(0, first), text.substr(first, last + 9 - first), text.substr(last + 9)};
}

// Writes the large export: the head, the FOLDER elements repeated (each copy renamed) until the file
// holds about kTargetBytes, then the tail.
fs::path write_repeated(const Parts& parts, bool unique_mappings, const std::string& tag) {
  const std::string& head = parts.head;
  const std::string& folders = parts.folders;
  const std::string& tail = parts.tail;
  // The match covers a MAPPING tag up to the opening quote of its NAME, so text put after it lands
  // at the start of the name: m_A becomes COPY0_m_A. The blank required after MAPPING keeps out
  // longer element names.
  static const support::Regex kMappingName(R"((<MAPPING\s[^>]*?\bNAME\s*=\s*"))");

  // The process id, the tag and the suffix keep apart the files of parallel runs and of the
  // variants made by one run.
  const fs::path path = fs::temp_directory_path() / ("vz_bench_export_" + std::to_string(::getpid()) + tag +
                                                     (unique_mappings ? "_unique" : "") + ".xml");
  std::ofstream out(path, std::ios::binary);
  out << head;
  std::size_t written = head.size();
  for (int copy = 0; written < kTargetBytes; ++copy) {
    const std::string prefix = "COPY" + std::to_string(copy) + "_";
    std::string text = folders;
    const std::string renamed = "<FOLDER NAME=\"" + prefix;
    // The search goes on behind the inserted text. Starting again at pos would find the same tag,
    // since the replacement begins with the searched text, and the loop would not end. The 14 is
    // the length of that searched text.
    for (auto pos = text.find("<FOLDER NAME=\""); pos != std::string::npos;
         pos = text.find("<FOLDER NAME=\"", pos + renamed.size()))
      text.replace(pos, 14, renamed);
    if (unique_mappings)
      text = kMappingName.sub(text, [&](const support::Match& m) { return std::string(m[1]) + prefix; });
    out << text << '\n';
    // The 1 counts the newline written after each copy.
    written += text.size() + 1;
  }
  out << tail;
  return path;
}

fs::path make_large_export(bool unique_mappings) {
  return write_repeated(split_export(seed_export()), unique_mappings, "");
}

// The folders of every shared export one after another, under the first export's head and tail.
fs::path make_varied_export() {
  fs::path shared = fs::path(VZ_SOURCE_DIR).parent_path() / "shared" / "exports";
  if (const char* env = std::getenv("VZ_SHARED_EXPORTS"); env && *env) shared = env;
  std::vector<fs::path> files;
  if (fs::is_directory(shared))
    for (const auto& entry : fs::recursive_directory_iterator(shared)) {
      const auto extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".xml" || extension == ".XML"))
        files.push_back(entry.path());
    }
  if (files.empty()) throw std::runtime_error("no shared exports under " + shared.string());
  // Directory iteration has no fixed order; sorting makes the choice of head and tail and the
  // order of the folders repeatable.
  std::sort(files.begin(), files.end());
  Parts all;
  for (const auto& file : files) {
    Parts parts;
    try {
      parts = split_export(file);
    } catch (const std::exception&) {
      continue;  // an export without folders adds nothing
    }
    // An empty head marks that no export has been taken yet, so the first one that splits supplies
    // both head and tail.
    if (all.head.empty()) {
      all.head = parts.head;
      all.tail = parts.tail;
    }
    all.folders += parts.folders + "\n";
  }
  return write_repeated(all, true, "_varied");
}

// Owns a generated file and deletes it on destruction. The error_code overload of remove reports
// failure without throwing, which a destructor must not do.
struct Holder {
  fs::path path;
  explicit Holder(fs::path made) : path(std::move(made)) {}
  ~Holder() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

}  // namespace

// Two statics, so that asking for one variant does not build the other. If building throws, the
// static stays uninitialised and the next call tries again.
const fs::path& large_export(bool unique_mappings) {
  if (unique_mappings) {
    static const Holder holder(make_large_export(true));
    return holder.path;
  }
  static const Holder holder(make_large_export(false));
  return holder.path;
}

const fs::path& varied_export() {
  static const Holder holder(make_varied_export());
  return holder.path;
}

// Builds the export first if no earlier call has, so a first call can take long and can throw.
double large_export_mb(bool unique_mappings) {
  return static_cast<double>(fs::file_size(large_export(unique_mappings))) / (1024.0 * 1024.0);
}

}  // namespace vz::bench
