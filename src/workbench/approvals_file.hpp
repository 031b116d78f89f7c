// The approvals file of an output directory, "reports/approvals.jsonl": one JSON record per line, only
// ever appended to.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::workbench {

/// `output_dir`/reports/approvals.jsonl.
std::filesystem::path approvals_path(const std::filesystem::path& output_dir);

/// Appends `record` to the approvals file of `output_dir` as one line (members separated by ", ", every
/// character outside ASCII escaped) in one write, under an exclusive lock of the file; creates the
/// directory "reports" in `output_dir` (only that directory) and the file when they are missing. When
/// the write is short, the file is cut back to where it was and std::system_error is thrown, so no
/// partial line is left; a directory or file that cannot be created or opened throws too.
void append_approval(const std::filesystem::path& output_dir, const nlohmann::ordered_json& record);

/// What an approvals file holds.
struct ApprovalRecords {
  /// The records in file order.
  std::vector<nlohmann::ordered_json> records;
  /// Lines left out: not JSON, or not a record whose "mapping" is text.
  std::size_t skipped = 0;
};

/// Reads the approvals file at `path`; a missing file holds no records. Throws
/// std::filesystem::filesystem_error when it exists but cannot be read.
ApprovalRecords read_approvals(const std::filesystem::path& path);

}  // namespace vz::workbench
