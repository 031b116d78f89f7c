// Verification that a PDF is a report of this system, and the tool version written into reports.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vz::pdf {

/// The outcome of verify_pdf_integrity.
struct VerificationResult {
  bool valid = false;
  /// The report's "/Vastrel_DocType", empty when absent or when the check failed.
  std::string doc_type;
  /// Why the check failed; none when valid.
  std::optional<std::string> reason;
  /// True when the file carries a signature (checked: a failing one makes the file not valid).
  bool is_signed = false;

  bool operator==(const VerificationResult&) const = default;
};

/// Valid when the PDF at `pdf_path` carries an embedded file (whose content is not examined; an analysis
/// report carries none) and, when
/// it is signed, every signature verifies over the whole file; reports its document type. Throws
/// std::filesystem::filesystem_error for a missing file or a directory, std::runtime_error for a file
/// that is not a PDF.
VerificationResult verify_pdf_integrity(const std::filesystem::path& pdf_path);

/// The "version" of "build-config.json" in the working directory, else of the one in the install
/// root, else "0.1.0". Unreadable or malformed files are passed over.
std::string get_tool_version();

}  // namespace vz::pdf
