// The equivalence report: the PDF that shows, mapping by mapping, how each transformation was carried
// into the generated code and with what confidence, drawn from a run's equivalence_report.json.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace vz::pdf::reports {

/// Writes the equivalence report of `equivalence_report` (the object of equivalence_report.json) to
/// `output_path`, with the record embedded whole as "equivalence_report.json". Throws ReportInputError
/// for a record whose values have the wrong kind (nothing is written then) and the kit's errors for
/// rendering, writing and signing.
void build_equivalence_pdf(const nlohmann::ordered_json& equivalence_report,
                           const std::filesystem::path& output_path, bool printable = false);

}  // namespace vz::pdf::reports
