#include "reports/run_reports.hpp"

#include <algorithm>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "pdf/reports/degradation_report.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/logging.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace vz::reports {
namespace {

using Json = nlohmann::ordered_json;

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.core.reports">(); }

constexpr int kUnknownRank = 99;

int rank_of(std::string_view level) {
  for (const auto& row : core::CONFIDENCE_RANK)
    if (row.level == level) return row.rank;
  return kUnknownRank;
}

bool is_known_level(std::string_view level) { return rank_of(level) != kUnknownRank; }

std::string timestamp() { return support::isoformat(core::clock::now()); }

// Every report is pure ASCII with an indent of two, written whole and then renamed into place.
constexpr support::JsonFormat kReportFormat{.indent = 2, .ensure_ascii = true};

void write_report(const std::filesystem::path& reports_dir, std::string_view name, const Json& report) {
  support::write_text_file(reports_dir / name, support::dumps(report, kReportFormat));
}

std::string mapping_key(const core::AuditRecord& record) {
  return record.mapping_name.empty() ? std::string("unknown") : record.mapping_name;
}

// Insertion-ordered groups of records by mapping name.
template <typename Entry>
struct Grouped {
  std::vector<Entry> entries;
  std::vector<std::string> names;
  std::unordered_map<std::string, std::size_t> index;

  Entry& at(const std::string& name) {
    const auto [it, added] = index.try_emplace(name, names.size());
    if (added) {
      names.push_back(name);
      entries.emplace_back();
    }
    return entries[it->second];
  }
};

// The text of the first `n` characters of `text`.
std::string head(std::string_view text, std::size_t n) { return support::py::truncate_chars(text, n); }

}  // namespace

std::string generate_run_id() { return core::clock::run_id(); }

std::string python_text_form(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return support::py::repr(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::null:
      return "None";
    case Json::value_t::number_float:
      return support::float_repr(value.get<double>());
    case Json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + python_text_form(value[i]);
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        out += (first ? "" : ", ") + support::py::repr(key) + ": " + python_text_form(item);
        first = false;
      }
      return out + "}";
    }
    default:
      return value.dump();
  }
}

std::string summarize(const Json& detail) {
  if (!detail.is_object()) return detail.is_null() ? "(empty)" : head(python_text_form(detail), 100);
  if (const auto it = detail.find("expressions"); it != detail.end()) {
    const Json& expressions = *it;
    if (expressions.is_object() && expressions.size() > 3)
      return fmt::format("{} expressions", expressions.size());
    std::string joined;
    bool first = true;
    if (expressions.is_object())
      for (const auto& [port, text] : expressions.items()) {
        joined += (first ? "" : "; ") + port + "=" +
                  (text.is_string() ? text.get<std::string>() : python_text_form(text));
        first = false;
      }
    return joined;
  }
  if (const auto it = detail.find("sql_fragment"); it != detail.end()) {
    // A node without SQL of its own carries a null fragment: nothing to show.
    if (!it->is_string()) return it->is_null() ? std::string() : head(python_text_form(*it), 100);
    const std::string& fragment = it->get_ref<const std::string&>();
    return support::py::len(fragment) > 100 ? head(fragment, 100) + "..." : fragment;
  }
  if (const auto it = detail.find("columns"); it != detail.end())
    return fmt::format("{} columns", it->is_array() || it->is_object() ? it->size() : 0);
  if (const auto it = detail.find("source_table"); it != detail.end())
    return "source: " + (it->is_string() ? it->get<std::string>() : python_text_form(*it));
  if (detail.empty()) return "(empty)";
  return head(python_text_form(detail), 100);
}

std::string worst_confidence(const std::string& a, const std::string& b) {
  return rank_of(a) >= rank_of(b) ? a : b;
}

std::string worst_confidence_list(std::span<const std::string> levels) {
  if (levels.empty()) return std::string(core::kExactEquivalent);
  std::string worst = levels.front();
  for (const auto& level : levels.subspan(1)) worst = worst_confidence(worst, level);
  return worst;
}

namespace {

// The records a report reads, each where it stands.
using RecordRefs = std::span<const core::AuditRecord* const>;

std::vector<const core::AuditRecord*> refs_of(std::span<const core::AuditRecord> records) {
  std::vector<const core::AuditRecord*> refs;
  refs.reserve(records.size());
  for (const auto& record : records) refs.push_back(&record);
  return refs;
}

// The members of the trail before its decisions.
Json trail_head(const std::string& run_id, const RunMetadata& metadata, std::size_t decisions) {
  return {{"run_id", run_id},
          {"timestamp", timestamp()},
          {"compiler_version", metadata.compiler_version.value_or(std::string(core::COMPILER_VERSION))},
          {"input_file", metadata.input_file.value_or("")},
          {"total_mappings", metadata.total_mappings.value_or(0)},
          {"total_decisions", decisions}};
}

// Writes the trail of `head` and the records into `reports_dir`, the decisions one at a time from the
// records themselves (the trail is never held as one value), then the degradation PDF from the head and the
// degraded decisions; returns why the PDF could not be made, if it could not.
std::optional<std::string> write_trail_files(const std::filesystem::path& reports_dir, const Json& head,
                                             RecordRefs audit_records) {
  std::filesystem::create_directories(reports_dir);
  // A degradation PDF of an earlier run must not stand beside this run's trail, even when ours fails.
  const auto pdf_path = reports_dir / kDegradationReportFile;
  std::filesystem::remove(pdf_path);
  Json degraded = head;
  Json& degraded_decisions = degraded["decisions"] = Json::array();
  {
    std::string text;
    support::JsonStreamWriter trail(text, kReportFormat);
    trail.begin_object();
    for (const auto& [key, value] : head.items()) {
      trail.key(key);
      trail.value(value);
    }
    trail.key("decisions");
    trail.begin_array();
    for (const core::AuditRecord* ref : audit_records) {
      const core::AuditRecord& record = *ref;
      trail.begin_object();
      record.visit_fields([&trail](std::string_view key, const auto& field) {
        trail.key(key);
        using Field = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, std::string>)
          trail.string(field);
        else if constexpr (std::is_same_v<Field, Json>)
          trail.value(field);
        else
          trail.value(Json(field));
      });
      trail.end_object();
      if (core::is_degraded_level(record.confidence)) degraded_decisions.push_back(record.to_dict());
    }
    trail.end_array();
    trail.end_object();
    support::write_text_file(reports_dir / kAuditTrailFile, text);
  }
  try {
    pdf::reports::build_degradation_pdf(degraded, audit_records.size(), pdf_path);
  } catch (const std::exception& e) {
    std::error_code ignored;
    std::filesystem::remove(pdf_path, ignored);
    logger()->warn("Degradation PDF failed (non-fatal): {}", e.what());
    return e.what();
  }
  return std::nullopt;
}

}  // namespace

AuditTrailOutcome write_audit_trail(const std::filesystem::path& reports_dir,
                                    std::span<const core::AuditRecord> audit_records,
                                    const RunMetadata& metadata) {
  const std::string run_id = metadata.run_id ? *metadata.run_id : generate_run_id();
  AuditTrailOutcome outcome{trail_head(run_id, metadata, audit_records.size())};
  outcome.degradation_error = write_trail_files(reports_dir, outcome.trail, refs_of(audit_records));
  Json decisions = Json::array();
  for (const auto& record : audit_records) decisions.push_back(record.to_dict());
  outcome.trail["decisions"] = std::move(decisions);
  return outcome;
}

namespace {

void equivalence_report(const std::filesystem::path& reports_dir, RecordRefs audit_records,
                        const RunMetadata& metadata) {
  std::filesystem::create_directories(reports_dir);
  struct Entry {
    Json steps = Json::array();
    std::string overall = std::string(core::kExactEquivalent);
    std::size_t warnings = 0;
  };
  Grouped<Entry> grouped;
  for (const core::AuditRecord* ref : audit_records) {
    const core::AuditRecord& record = *ref;
    Entry& entry = grouped.at(mapping_key(record));
    entry.steps.push_back({{"node", record.node_name},
                           {"type", record.node_type},
                           {"rule", record.rule_name},
                           {"confidence", record.confidence},
                           {"informatica_input", summarize(record.informatica_detail)},
                           {"dbt_output", summarize(record.dbt_detail)},
                           {"reviewer_action", record.reviewer_action.empty() ? std::string("none_required")
                                                                              : record.reviewer_action}});
    entry.warnings += record.warnings.size();
    entry.overall = worst_confidence(entry.overall, record.confidence);
  }
  Json mappings = Json::array();
  for (std::size_t i = 0; i < grouped.names.size(); ++i) {
    Entry& entry = grouped.entries[i];
    mappings.push_back({{"mapping_name", grouped.names[i]},
                        {"steps", std::move(entry.steps)},
                        {"overall_confidence", entry.overall},
                        {"warnings_count", entry.warnings}});
  }
  write_report(reports_dir, kEquivalenceReportFile,
               Json{{"run_id", metadata.run_id.value_or("")},
                    {"timestamp", timestamp()},
                    {"mappings", std::move(mappings)}});
}

void risk_scores(const std::filesystem::path& reports_dir, RecordRefs audit_records,
                 const RunMetadata& metadata) {
  std::filesystem::create_directories(reports_dir);
  struct Tally {
    std::vector<std::string> confidences;
    std::size_t warnings = 0;
    bool has_stub = false;
    bool has_approximation = false;
    bool has_unknown = false;
  };
  Grouped<Tally> grouped;
  for (const core::AuditRecord* ref : audit_records) {
    const core::AuditRecord& record = *ref;
    Tally& tally = grouped.at(mapping_key(record));
    tally.confidences.push_back(record.confidence);
    tally.warnings += record.warnings.size();
    tally.has_stub = tally.has_stub || record.confidence == core::kStub;
    tally.has_approximation = tally.has_approximation || record.confidence == core::kApproximation;
    tally.has_unknown = tally.has_unknown || !is_known_level(record.confidence);
  }
  std::size_t green = 0, yellow = 0, red = 0;
  Json mappings = Json::array();
  for (std::size_t i = 0; i < grouped.names.size(); ++i) {
    const Tally& tally = grouped.entries[i];
    std::string score = "green";
    std::string reason = "Fully translated with high confidence";
    if (tally.has_stub) {
      score = "red", reason = "Contains untranslated logic (stub)";
    } else if (tally.has_approximation) {
      score = "yellow", reason = "Contains approximations \u2014 review recommended";
    } else if (tally.has_unknown) {
      // A level the grading does not know ranks worse than a stub: never report it as safe.
      score = "yellow", reason = "Unrecognised confidence level \u2014 review recommended";
    } else if (tally.warnings > 0) {
      score = "yellow", reason = fmt::format("{} warning(s) during translation", tally.warnings);
    }
    ++(score == "red" ? red : score == "yellow" ? yellow : green);
    mappings.push_back({{"mapping_name", grouped.names[i]},
                        {"score", score},
                        {"reason", reason},
                        {"node_count", tally.confidences.size()},
                        {"worst_confidence", worst_confidence_list(tally.confidences)},
                        {"warning_count", tally.warnings}});
  }
  Json summary = {{"green", green}, {"yellow", yellow}, {"red", red}, {"total", mappings.size()}};
  write_report(reports_dir, kRiskScoresFile,
               Json{{"run_id", metadata.run_id.value_or("")},
                    {"timestamp", timestamp()},
                    {"summary", std::move(summary)},
                    {"mappings", std::move(mappings)}});
}

RunReportsOutcome run_reports(const std::filesystem::path& reports_dir, RecordRefs audit_records,
                              RunMetadata metadata) {
  if (!metadata.run_id) metadata.run_id = generate_run_id();
  RunReportsOutcome outcome{*metadata.run_id};
  outcome.degradation_error = write_trail_files(
      reports_dir, trail_head(*metadata.run_id, metadata, audit_records.size()), audit_records);
  equivalence_report(reports_dir, audit_records, metadata);
  risk_scores(reports_dir, audit_records, metadata);
  return outcome;
}

}  // namespace

void write_equivalence_report(const std::filesystem::path& reports_dir,
                              std::span<const core::AuditRecord> audit_records, const RunMetadata& metadata) {
  equivalence_report(reports_dir, refs_of(audit_records), metadata);
}

void write_risk_scores(const std::filesystem::path& reports_dir,
                       std::span<const core::AuditRecord> audit_records, const RunMetadata& metadata) {
  risk_scores(reports_dir, refs_of(audit_records), metadata);
}

RunReportsOutcome write_run_reports(const std::filesystem::path& reports_dir,
                                    std::span<const core::AuditRecord> audit_records, RunMetadata metadata) {
  return run_reports(reports_dir, refs_of(audit_records), std::move(metadata));
}

RunReportsOutcome write_run_reports(const std::filesystem::path& reports_dir,
                                    std::span<const core::AuditRecord* const> audit_records,
                                    RunMetadata metadata) {
  return run_reports(reports_dir, audit_records, std::move(metadata));
}

}  // namespace vz::reports
