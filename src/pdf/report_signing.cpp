#include "pdf/report_signing.hpp"

#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "pdf/engine/pem.hpp"
#include "pdf/engine/signer.hpp"
#include "support/fs.hpp"

namespace vz::pdf {
namespace {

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

void sign_pdf(const std::filesystem::path& pdf_path, const SigningConfig& signing_config) {
  try {
    std::optional<std::string> pass;
    if (signing_config.passphrase && !signing_config.passphrase->empty()) pass = signing_config.passphrase;
    const auto key = engine::load_private_key(support::read_text_file(signing_config.key_path), pass,
                                              signing_config.key_path.string());
    const auto cert = engine::load_certificate(support::read_text_file(signing_config.cert_path),
                                               signing_config.cert_path.string());
    engine::sign_file_in_place(pdf_path, key.get(), cert.get(), kSignatureField);
  } catch (const std::exception& e) {
    std::throw_with_nested(std::runtime_error(std::string("PKI signing failed: ") + e.what()));
  }
}

}  // namespace vz::pdf
