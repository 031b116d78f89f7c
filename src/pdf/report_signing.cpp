/*
 * Signs PDF bytes or a PDF file with the credentials that the environment names.
 * get_signing_config gives the configuration or none, and sign_pdf_bytes loads the key and
 * certificate from its paths at each call. sign_pdf wraps that with reading and rewriting the
 * file.
 */
#include "pdf/report_signing.hpp"

#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "pdf/engine/pem.hpp"
#include "pdf/engine/signer.hpp"
#include "support/fs.hpp"

namespace vz::pdf {
namespace {

// Keeps an unset variable (none) apart from one set to an empty text, which SigningConfig
// preserves for the pass phrase.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

std::optional<SigningConfig> get_signing_config() {
  const auto cert = env("VASTREL_ZELTO_SIGNING_CERT");
  const auto key = env("VASTREL_ZELTO_SIGNING_KEY");
  if (!cert || cert->empty() || !key || key->empty()) return std::nullopt;
  return SigningConfig{*cert, *key, env("VASTREL_ZELTO_SIGNING_KEY_PASS")};
}

std::string sign_pdf_bytes(std::string_view pdf, const SigningConfig& signing_config) {
  try {
    std::optional<std::string> pass;
    // An empty pass phrase is passed on as none, the same as an unset one.
    if (signing_config.passphrase && !signing_config.passphrase->empty()) pass = signing_config.passphrase;
    const auto key = engine::load_private_key(support::read_text_file(signing_config.key_path), pass,
                                              signing_config.key_path.string());
    const auto cert = engine::load_certificate(support::read_text_file(signing_config.cert_path),
                                               signing_config.cert_path.string());
    return engine::sign_incremental(pdf, key.get(), cert.get(), kSignatureField);
  } catch (const std::exception& e) {
    std::throw_with_nested(std::runtime_error(std::string("PKI signing failed: ") + e.what()));
  }
}

void sign_pdf(const std::filesystem::path& pdf_path, const SigningConfig& signing_config) {
  std::string original;
  try {
    original = support::read_text_file(pdf_path);
  } catch (const std::exception& e) {
    std::throw_with_nested(std::runtime_error(std::string("PKI signing failed: ") + e.what()));
  }
  // The argument is evaluated first, so a signing failure leaves before the write begins. It
  // already carries the "PKI signing failed" prefix, so the call stands outside the try and the
  // prefix is not added twice.
  support::write_text_file(pdf_path, sign_pdf_bytes(original, signing_config));
}

}  // namespace vz::pdf
