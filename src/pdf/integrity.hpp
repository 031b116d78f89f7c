// Verification that a PDF is a report of this system, and the tool version written into reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pdf/engine/pem.hpp"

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
  /// True when the signer's certificate was checked against the configured trust and holds (a signer
  /// that does not makes the file not valid); false when unsigned or when no trust is configured.
  bool signer_trusted = false;

  bool operator==(const VerificationResult&) const = default;
};

/// The largest PDF verify_pdf_integrity reads, the most its object streams may inflate to, and the most
/// its cross-reference streams may (a table of millions of objects): limits no report of this tool comes
/// near.
inline constexpr std::uintmax_t kMaxVerifiedPdfBytes = std::uintmax_t{512} << 20;
inline constexpr std::size_t kMaxInflatedPdfBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxCrossReferenceBytes = std::size_t{32} << 20;

/// Valid when the PDF at `pdf_path` carries an embedded file (whose content is not examined; an analysis
/// report carries none) and, when it is signed, every signature verifies over the whole file and, with
/// `trusted` certificates, was made by one of them or by a certificate one of them issued; reports its
/// document type. Only a regular file is read, of at most kMaxVerifiedPdfBytes, whose cross-reference
/// streams inflate to at most kMaxCrossReferenceBytes (measured before the document is opened) and whose
/// object streams to at most kMaxInflatedPdfBytes. Throws std::filesystem::filesystem_error for a missing
/// file, a directory, a pipe or device, or a file too large, std::runtime_error naming the file for one that
/// is not a PDF or inflates past the limit.
VerificationResult verify_pdf_integrity(const std::filesystem::path& pdf_path,
                                        const std::vector<engine::Certificate>& trusted);

/// verify_pdf_integrity against the configured trust (configured_trust).
VerificationResult verify_pdf_integrity(const std::filesystem::path& pdf_path);

/// The certificates signatures are checked against: the signing certificate the settings name
/// (VASTREL_ZELTO_SIGNING_CERT) and the maker's certificate (VASTREL_ZELTO_QXC_CERT_PEM or
/// VASTREL_ZELTO_QXC_CERT_PATH), each when configured; either may be a CA's. Throws std::runtime_error
/// naming the setting when a configured certificate cannot be read.
std::vector<engine::Certificate> configured_trust();

/// The "version" of "build-config.json" in the working directory, else of the one in the install
/// root, else "0.1.0". Unreadable or malformed files are passed over.
std::string get_tool_version();

}  // namespace vz::pdf
