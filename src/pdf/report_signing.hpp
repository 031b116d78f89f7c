// Signing a finished report in place with the certificate and key the operator configures.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vz::pdf {

/// The signature field every report signature goes into.
inline constexpr const char* kSignatureField = "VastrelSignature";

/// The certificate, the key and the key's pass phrase named by the environment.
struct SigningConfig {
  std::filesystem::path cert_path;
  std::filesystem::path key_path;
  /// None when VASTREL_ZELTO_SIGNING_KEY_PASS is unset; an empty text loads the key without one.
  std::optional<std::string> passphrase;

  bool operator==(const SigningConfig&) const = default;
};

/// The configuration from VASTREL_ZELTO_SIGNING_CERT, VASTREL_ZELTO_SIGNING_KEY and
/// VASTREL_ZELTO_SIGNING_KEY_PASS, or none when either path variable is unset or empty.
std::optional<SigningConfig> get_signing_config();

/// `pdf` followed by its signature (one appended incremental update, field "VastrelSignature"). Throws
/// std::runtime_error "PKI signing failed: <reason>" (the cause nested) for every failure.
std::string sign_pdf_bytes(std::string_view pdf, const SigningConfig& signing_config);

/// Signs the PDF at `pdf_path` in place (one appended incremental update, field "VastrelSignature").
/// Throws std::runtime_error "PKI signing failed: <reason>" (the cause nested) for every failure; the
/// file is replaced only after the signature is made.
void sign_pdf(const std::filesystem::path& pdf_path, const SigningConfig& signing_config);

}  // namespace vz::pdf
