// The degradation report: the PDF of a conversion run that lists every decision the converter could only
// approximate or had to stub, drawn from the run's audit trail, with the degraded decisions embedded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace vz::pdf::reports {

/// Writes the degradation report of `audit_trail` (the object of audit_trail.json) to `output_path`,
/// with "degradation_data.json" embedded: run id, timestamp, number of decisions, number of degraded
/// decisions and the degraded decisions whole. Throws ReportInputError for a trail whose values have the
/// wrong kind (nothing is written then) and the kit's errors for rendering, writing and signing. The pages
/// are drawn on up to `threads` threads (every core when 0); the file is the same on any number.
void build_degradation_pdf(const nlohmann::ordered_json& audit_trail,
                           const std::filesystem::path& output_path, bool printable = false,
                           unsigned threads = 0);
/// The same for a trail whose "decisions" are only the degraded ones of a run of `total_decisions`
/// decisions (what the run's report needs, without the whole trail held a second time).
void build_degradation_pdf(const nlohmann::ordered_json& degraded_trail, std::size_t total_decisions,
                           const std::filesystem::path& output_path, bool printable = false,
                           unsigned threads = 0);
/// The same, with the text of each decision of `degraded_trail` as it stands two containers deep in a
/// document of an indent of two in ASCII (the trail's own text of it): the attachment takes these texts,
/// so the decisions need hold only what the pages show. Throws std::invalid_argument when the number of
/// texts is not the number of decisions.
void build_degradation_pdf(const nlohmann::ordered_json& degraded_trail, std::size_t total_decisions,
                           std::span<const std::string> decision_texts,
                           const std::filesystem::path& output_path, bool printable = false,
                           unsigned threads = 0);

}  // namespace vz::pdf::reports
