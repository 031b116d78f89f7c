// Signing a PDF with a detached CMS (SHA-256) signature in one appended incremental update.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "pdf/engine/pem.hpp"

namespace vz::pdf::engine {

/// `pdf` byte for byte, followed by one incremental update that holds an /adbe.pkcs7.detached
/// signature made with `key` and `cert` (no further chain certificates) in the invisible signature
/// field `field_name`, which is added when the document lacks it. The signature covers the whole file
/// except its own value. Throws std::runtime_error when the document cannot be read, is encrypted, or
/// the field already holds a signature.
std::string sign_incremental(std::string_view pdf, EVP_PKEY* key, X509* cert, std::string_view field_name);

/// Reads the PDF file at `path`, signs it as sign_incremental does and replaces the file with the
/// result; on any error the file is left unchanged.
void sign_file_in_place(const std::filesystem::path& path, EVP_PKEY* key, X509* cert,
                        std::string_view field_name);

}  // namespace vz::pdf::engine
