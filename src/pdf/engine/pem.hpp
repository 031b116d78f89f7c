// Loading PEM private keys and X.509 certificates with OpenSSL, never prompting for a pass phrase.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace vz::pdf::engine {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertFree>;

/// A private key read from PEM text; `passphrase` decrypts a protected key (without one, a protected
/// key fails). Throws std::runtime_error naming `source` and OpenSSL's reason.
PrivateKey load_private_key(std::string_view pem, const std::optional<std::string>& passphrase,
                            std::string_view source);

/// A certificate read from PEM text. Throws std::runtime_error naming `source` and OpenSSL's reason.
Certificate load_certificate(std::string_view pem, std::string_view source);

/// OpenSSL's queued error texts joined by "; " (the queue is emptied), or `fallback` when none.
std::string openssl_errors(std::string_view fallback);

}  // namespace vz::pdf::engine
