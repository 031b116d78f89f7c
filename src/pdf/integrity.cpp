/*
 * Decides whether a PDF counts as a valid report and finds the version string for new ones.
 * Verification reads the file once, bounds what its compressed streams may inflate to, then judges
 * signatures before the embedded attachment. Expected failures come back as a result with a
 * reason, while unreadable input throws. The version lookup instead treats every bad configuration
 * file as absent and moves on to the next candidate.
 */
#include "pdf/integrity.hpp"

#include <array>
#include <cstdlib>

#include <qpdf/QPDF.hh>

#include <nlohmann/json.hpp>

#include "pdf/engine/inflate_limits.hpp"
#include "pdf/engine/pdf_document.hpp"
#include "pdf/engine/qpdf_io.hpp"
#include "pdf/engine/signer.hpp"
#include "pdf/maker_signing.hpp"
#include "support/file_tree.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

#ifndef VZ_INSTALL_ROOT
// With this fallback both candidates in get_tool_version name the same file in the working
// directory.
#define VZ_INSTALL_ROOT "."
#endif

namespace vz::pdf {
namespace {

constexpr const char* kDefaultVersion = "0.1.0";

// Turns a JSON value of any type into text: 2 gives "2", true gives "True", while 0, "" and []
// give none, so the caller tries its next candidate.
std::optional<std::string> version_from(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code overload reports a missing or inaccessible file as false instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  try {
    const auto config = support::parse_json(support::read_text_file(file), file.string());
    if (!config.is_object()) return std::nullopt;
    const auto it = config.find("version");
    if (it == config.end()) return std::nullopt;
    const auto& v = *it;
    // Empty, false, zero and null mean "no version here".
    if (v.is_string())
      return v.get<std::string>().empty() ? std::nullopt : std::optional(v.get<std::string>());
    if (v.is_number_integer()) return v.get<long long>() == 0 ? std::nullopt : std::optional(v.dump());
    if (v.is_number_unsigned())
      return v.get<unsigned long long>() == 0 ? std::nullopt : std::optional(v.dump());
    if (v.is_number_float()) return v.get<double>() == 0 ? std::nullopt : std::optional(support::dumps(v));
    if (v.is_boolean()) return v.get<bool>() ? std::optional<std::string>("True") : std::nullopt;
    if (v.is_null() || v.empty()) return std::nullopt;
    return support::dumps(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

VerificationResult verify_pdf_integrity(const std::filesystem::path& pdf_path,
                                        const std::vector<engine::Certificate>& trusted) {
  // The same buffer is parsed and later checked against the signatures' byte ranges, so a change
  // on disk in between cannot split the two.
  const std::string bytes = support::read_regular_file(pdf_path, kMaxVerifiedPdfBytes);
  const std::string name = pdf_path.string();
  // Opening a document inflates its cross-reference streams whole: they are measured first.
  engine::check_cross_reference_streams(bytes, kMaxCrossReferenceBytes, name);
  auto doc = engine::read_pdf_bytes(bytes, name);
  // Must precede the calls below, which look into the document's objects.
  engine::check_object_streams(*doc, kMaxInflatedPdfBytes, name);
  // Holds bare pointers taken from `trusted`, which has to outlive the signature check.
  std::vector<X509*> anchors;
  for (const auto& cert : trusted) anchors.push_back(cert.get());
  const auto facts = engine::embedded_facts(*doc, "/Vastrel_DocType");
  const auto signatures = engine::check_signatures(*doc, bytes, anchors);
  // A failing signature is reported first, even when the attachment is missing too.
  if (signatures.failure) return {false, "", signatures.failure, true};
  // The analysis report is the one report that carries no data file (its figures stay anonymous).
  if (!facts.has_embedded_file && facts.info_value != "analysis")
    return {false, "", "No embedded attachment found", signatures.signed_document};
  // An unsigned file can still be valid; callers that require a signature must test is_signed.
  return {true, facts.info_value.value_or(""), std::nullopt, signatures.signed_document,
          signatures.signed_document && signatures.signers_trusted};
}

VerificationResult verify_pdf_integrity(const std::filesystem::path& pdf_path) {
  return verify_pdf_integrity(pdf_path, configured_trust());
}

std::vector<engine::Certificate> configured_trust() {
  std::vector<engine::Certificate> trusted;
  // An empty variable counts as unset, but a path that cannot be read throws.
  if (const char* cert = std::getenv("VASTREL_ZELTO_SIGNING_CERT"); cert && *cert)
    trusted.push_back(engine::load_certificate(support::read_text_file(cert),
                                               std::string("VASTREL_ZELTO_SIGNING_CERT (") + cert + ")"));
  // Only the absence of a maker certificate is tolerated. Other errors propagate, since an empty
  // list would turn the signer check off.
  try {
    trusted.push_back(load_signing_cert());
  } catch (const NoCertificateError&) {
    // No maker certificate is configured.
  }
  return trusted;
}

std::string get_tool_version() {
  const std::array<std::filesystem::path, 2> candidates{
      std::filesystem::current_path() / "build-config.json",
      std::filesystem::path(VZ_INSTALL_ROOT) / "build-config.json"};
  // A file without a usable version does not end the search.
  for (const auto& file : candidates)
    if (auto version = version_from(file)) return *version;
  return kDefaultVersion;
}

}  // namespace vz::pdf
