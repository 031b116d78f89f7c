// The large export the benchmarks run on: a real export's folders repeated into a file of about 100 MB.
#pragma once

#include <filesystem>

namespace vz::bench {

/// The export of about 100 MB, made on first use in the temporary directory from a real export
/// (VZ_BENCH_EXPORT, else a mapping-heavy shared export) by repeating its folders, each copy renamed;
/// with `unique_mappings` the mappings of each copy are renamed too, so that every copy's models have
/// names of their own. Removed when the program ends. Throws when the seed export cannot be read.
const std::filesystem::path& large_export(bool unique_mappings = false);

/// An export of about 100 MB made of the folders of every shared export (every kind of mapping the
/// real exports hold), repeated with each copy's folders and mappings renamed. Removed when the program
/// ends. Throws when no shared export can be read.
const std::filesystem::path& varied_export();

/// The size of large_export(unique_mappings) in MB.
double large_export_mb(bool unique_mappings = false);

}  // namespace vz::bench
