// The reconciliation report PDF: run metadata, summary cards, one results row per mapping and the check
// details of every mapping that did not reconcile cleanly, with the report embedded as JSON.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pdf/document_builder.hpp"

namespace vz::pdf {

/// Writes the PDF of `reconciliation_report` (the JSON form of a reconciliation report) to `output_path`,
/// in the printable theme when `printable`, with the report's JSON text attached as
/// "reconciliation_report.json". Throws std::invalid_argument for a report whose members have the wrong
/// kind; nothing is written then.
void build_reconciliation_pdf(const nlohmann::ordered_json& reconciliation_report,
                              const std::filesystem::path& output_path, bool printable = false);

/// The document's text of a report value: text as is, integers in decimal, reals as Python writes them
/// (nan, inf and -inf in lower case), None, True and False, and an object as "{'key': value, ...}".
std::string report_value_text(const nlohmann::ordered_json& value);

/// The builder of the reconciliation PDF. Holds `report` by reference: it must outlive the builder.
class ReconciliationBuilder : public DocumentBuilder {
 public:
  /// Throws std::invalid_argument when `report` is not an object or its timestamp is not text.
  ReconciliationBuilder(Theme theme, const nlohmann::ordered_json& report, std::string attachment_bytes,
                        bool printable = false);

  /// The heading of one mapping in the check details: its name and a status badge.
  Block mapping_heading_block(std::string_view name, std::string_view status, std::string badge_color) const;
  /// The error line of one mapping in the check details.
  Block error_block(std::string_view error) const;

  const std::string& attachment_bytes() const { return attachment_bytes_; }

 protected:
  void collect(LayoutEngine& engine) override;

 private:
  const nlohmann::ordered_json& report_;
  std::string attachment_bytes_;
};

}  // namespace vz::pdf
