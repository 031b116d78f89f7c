/*
 * Signs a finished PDF in place with a key and a certificate found through environment variables.
 * sign_qxc loads both before it hands the path to the engine, so a missing credential surfaces as
 * its own error type. is_available runs the same two loaders, discards what they return and turns
 * just those two error types into false. The variables are read again on each call; nothing is
 * cached.
 */
#include "pdf/maker_signing.hpp"

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "pdf/engine/signer.hpp"
#include "pdf/report_signing.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace vz::pdf {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

NoSigningKeyError::NoSigningKeyError()
    : std::runtime_error(
          "No Vastrel signing key is available. Set VASTREL_ZELTO_QXC_KEY_PATH to a PEM private key file "
          "without a pass phrase.") {}

NoCertificateError::NoCertificateError()
    : std::runtime_error(
          "No Vastrel certificate is available. This build may be incomplete. Contact Vastrel support.") {}

engine::PrivateKey load_signing_key() {
  const std::string path = env("VASTREL_ZELTO_QXC_KEY_PATH");
  std::error_code ec;
  // The error_code overload makes a failed lookup count as no file instead of throwing a
  // filesystem error.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) throw NoSigningKeyError();
  const std::string pem = support::read_text_file(path);
  if (pem.empty()) throw NoSigningKeyError();
  return engine::load_private_key(pem, std::nullopt, path);
}

engine::Certificate load_signing_cert() {
  const std::string inline_pem = env("VASTREL_ZELTO_QXC_CERT_PEM");
  // An inline block wins over the path. Its written-out backslash-n pairs become real newlines,
  // while newlines already present stay. A value that does not start with the marker is ignored
  // and the path is tried.
  if (inline_pem.starts_with("-----BEGIN"))
    return engine::load_certificate(support::py::replace(inline_pem, "\\n", "\n"),
                                    "VASTREL_ZELTO_QXC_CERT_PEM");
  const std::string path = env("VASTREL_ZELTO_QXC_CERT_PATH");
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_regular_file(path, ec))
    return engine::load_certificate(support::read_text_file(path), path);
  throw NoCertificateError();
}

bool is_available() {
  try {
    load_signing_key();
    load_signing_cert();
  } catch (const NoSigningKeyError&) {
    return false;
  } catch (const NoCertificateError&) {
    return false;
  }
  return true;
}

void sign_qxc(const std::filesystem::path& pdf_path) {
  const auto key = load_signing_key();
  const auto cert = load_signing_cert();
  try {
    engine::sign_file_in_place(pdf_path, key.get(), cert.get(), kSignatureField);
  } catch (const std::exception& e) {
    std::throw_with_nested(std::runtime_error(std::string("QXC signing failed: ") + e.what()));
  }
}

}  // namespace vz::pdf
