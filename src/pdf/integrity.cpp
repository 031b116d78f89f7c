#include "pdf/integrity.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "pdf/engine/pdf_document.hpp"
#include "pdf/engine/signer.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

#ifndef VZ_INSTALL_ROOT
#define VZ_INSTALL_ROOT "."
#endif

namespace vz::pdf {
namespace {

constexpr const char* kDefaultVersion = "0.1.0";

std::optional<std::string> version_from(const std::filesystem::path& file) {
  std::error_code ec;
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

VerificationResult verify_pdf_integrity(const std::filesystem::path& pdf_path) {
  std::error_code ec;
  if (std::filesystem::is_directory(pdf_path, ec))
    throw std::filesystem::filesystem_error("cannot open PDF", pdf_path,
                                            std::make_error_code(std::errc::is_a_directory));
  const std::string bytes = support::read_text_file(pdf_path);
  const auto facts = engine::embedded_facts(bytes, "/Vastrel_DocType");
  const auto signatures = engine::check_signatures(bytes);
  if (signatures.failure) return {false, "", signatures.failure, true};
  // The analysis report is the one report that carries no data file (its figures stay anonymous).
  if (!facts.has_embedded_file && facts.info_value != "analysis")
    return {false, "", "No embedded attachment found", signatures.signed_document};
  return {true, facts.info_value.value_or(""), std::nullopt, signatures.signed_document};
}

std::string get_tool_version() {
  const std::array<std::filesystem::path, 2> candidates{
      std::filesystem::current_path() / "build-config.json",
      std::filesystem::path(VZ_INSTALL_ROOT) / "build-config.json"};
  for (const auto& file : candidates)
    if (auto version = version_from(file)) return *version;
  return kDefaultVersion;
}

}  // namespace vz::pdf
