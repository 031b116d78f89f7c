// Signing a finished report in place with the maker's certificate and key from the settings.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "pdf/engine/pem.hpp"

namespace vz::pdf {

/// No maker key: VASTREL_ZELTO_QXC_KEY_PATH unset, empty, naming no file or an empty file.
class NoSigningKeyError : public std::runtime_error {
 public:
  NoSigningKeyError();
};

/// No maker certificate in VASTREL_ZELTO_QXC_CERT_PEM or VASTREL_ZELTO_QXC_CERT_PATH.
class NoCertificateError : public std::runtime_error {
 public:
  NoCertificateError();
};

/// True when a maker key and certificate are configured. A configured key or certificate that cannot
/// be read as PEM throws instead of answering false.
bool is_available();

/// Signs the PDF at `pdf_path` in place into the field "VastrelSignature". Key and certificate errors
/// are thrown unchanged before the file is touched; later failures throw std::runtime_error
/// "QXC signing failed: <reason>" with the cause nested, and leave the file unchanged.
void sign_qxc(const std::filesystem::path& pdf_path);

/// The maker private key from VASTREL_ZELTO_QXC_KEY_PATH (PEM without a pass phrase).
engine::PrivateKey load_signing_key();

/// The maker certificate: VASTREL_ZELTO_QXC_CERT_PEM when it holds a PEM block (with "\n" written as a
/// backslash and n), else the file named by VASTREL_ZELTO_QXC_CERT_PATH.
engine::Certificate load_signing_cert();

}  // namespace vz::pdf
