/*
 * Turns PEM text into owning OpenSSL key and certificate handles. Both loaders empty OpenSSL's
 * thread-local error queue, wrap the text in a memory BIO and parse it; on failure openssl_errors
 * drains the queue into the exception's message.
 */
#include "pdf/engine/pem.hpp"

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

namespace vz::pdf::engine {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// The BIO reads the caller's bytes without copying them, so `data` must outlive it.
std::unique_ptr<BIO, BioFree> memory_bio(std::string_view data) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

// Hands OpenSSL the configured pass phrase, or none at all, so it never asks on the terminal.
int passphrase_callback(char* buf, int size, int /*rwflag*/, void* user) {
  const auto* pass = static_cast<const std::string*>(user);
  if (pass == nullptr || size <= 0) return 0;
  // The pass phrase is cut to OpenSSL's buffer if longer. No terminator is written, as OpenSSL
  // goes by the returned length.
  const int n = static_cast<int>(std::min<std::size_t>(pass->size(), static_cast<std::size_t>(size)));
  std::memcpy(buf, pass->data(), static_cast<std::size_t>(n));
  return n;
}

}  // namespace

std::string openssl_errors(std::string_view fallback) {
  std::string text;
  // Takes the oldest error first; a code of 0 means the queue is empty.
  while (unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? std::string(fallback) : text;
}

PrivateKey load_private_key(std::string_view pem, const std::optional<std::string>& passphrase,
                            std::string_view source) {
  // Errors left by earlier calls would otherwise show up in this load's message.
  ERR_clear_error();
  auto bio = memory_bio(pem);
  // The cast only satisfies the void* parameter; the callback reads the string and never changes
  // it.
  PrivateKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, passphrase_callback,
                                         passphrase ? const_cast<std::string*>(&*passphrase) : nullptr));
  if (!key)
    throw std::runtime_error(
        fmt::format("cannot load the private key from {}: {}", source, openssl_errors("no PEM private key")));
  return key;
}

Certificate load_certificate(std::string_view pem, std::string_view source) {
  ERR_clear_error();
  auto bio = memory_bio(pem);
  Certificate cert(PEM_read_bio_X509(bio.get(), nullptr, passphrase_callback, nullptr));
  if (!cert)
    throw std::runtime_error(
        fmt::format("cannot load the certificate from {}: {}", source, openssl_errors("no PEM certificate")));
  return cert;
}

}  // namespace vz::pdf::engine
