// Signing a PDF with a detached CMS (SHA-256) signature in one appended incremental update.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/engine/pem.hpp"

class QPDF;

namespace vz::pdf::engine {

/// `pdf` byte for byte, followed by one incremental update that holds an /adbe.pkcs7.detached
/// signature made with `key` and `cert` (no further chain certificates) in the invisible signature
/// field `field_name`, which is added when the document lacks it. The signature covers the whole file
/// except its own value. Throws std::runtime_error when the document cannot be read, is encrypted, or
/// the field already holds a signature.
std::string sign_incremental(std::string_view pdf, EVP_PKEY* key, X509* cert, std::string_view field_name);

/// What the signatures of a document say about it.
struct SignatureCheck {
  /// False when the document holds no signed signature field.
  bool signed_document = false;
  /// Why a signature fails; none when every signature holds.
  std::optional<std::string> failure{};
  /// True when trusted certificates were given and every signer is trusted by them.
  bool signers_trusted = false;
};

/// Checks every signed signature field of `doc`, read from the bytes `pdf`: its byte range must start at
/// the file's first byte, leave out exactly its own value and end at the file's last byte (no update
/// appended after it), and its CMS signature must verify over those bytes. With `trusted` certificates,
/// each signer's certificate must also be one of them or be issued by one (through the certificates the
/// signature carries; the time of the check is not held against a certificate): a signature by anyone
/// else is "not trusted". Without any, the signers are not checked.
SignatureCheck check_signatures(QPDF& doc, std::string_view pdf, const std::vector<X509*>& trusted);

/// Reads the PDF file at `path`, signs it as sign_incremental does and replaces the file with the
/// result; on any error the file is left unchanged.
void sign_file_in_place(const std::filesystem::path& path, EVP_PKEY* key, X509* cert,
                        std::string_view field_name);

}  // namespace vz::pdf::engine
