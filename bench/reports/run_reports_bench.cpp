// The run reports of a large conversion: the audit records of the varied export of about 100 MB (taken from
// the audit trail a conversion of it writes), written again as the run's reports (audit trail, degradation
// PDF, equivalence report, risk scores).
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support/large_export.hpp"
#include "convert/conversion.hpp"
#include "core/audit_grading.hpp"
#include "pdf/reports/degradation_report.hpp"
#include "reports/run_reports.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

std::string text_of(const Json& decision, const char* key) {
  const auto it = decision.find(key);
  return it != decision.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The audit trail of the varied export's conversion.
const Json& varied_trail() {
  static const Json trail = [] {
    const fs::path out = fs::temp_directory_path() / ("vz_bench_reports_" + std::to_string(::getpid()));
    vz::convert::run_conversion(
        {.export_path = vz::bench::varied_export(), .output_dir = out, .bail_on_error = false, .threads = 0});
    Json read = vz::support::parse_json(vz::support::read_text_file(out / "reports" / "audit_trail.json"),
                                        "audit_trail.json");
    std::error_code ignored;
    fs::remove_all(out, ignored);
    return read;
  }();
  return trail;
}

// The records of the varied export's conversion, read back from its audit trail.
const std::vector<vz::core::AuditRecord>& varied_records() {
  static const std::vector<vz::core::AuditRecord> records = [] {
    std::vector<vz::core::AuditRecord> made;
    for (const Json& d : varied_trail().at("decisions")) {
      std::vector<std::string> warnings;
      for (const Json& w : d.value("warnings", Json::array()))
        if (w.is_string()) warnings.push_back(w.get<std::string>());
      vz::core::AuditRecord record{text_of(d, "node_name"),
                                   text_of(d, "node_type"),
                                   text_of(d, "mapping_name"),
                                   text_of(d, "rule_name"),
                                   text_of(d, "confidence"),
                                   d.value("informatica_detail", Json::object()),
                                   d.value("dbt_detail", Json::object()),
                                   std::move(warnings),
                                   text_of(d, "reviewer_action"),
                                   text_of(d, "rule_source")};
      made.push_back(std::move(record));
    }
    return made;
  }();
  return records;
}

void BM_RunReports(benchmark::State& state) {
  const std::vector<vz::core::AuditRecord>* records = nullptr;
  try {
    records = &varied_records();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const vz::support::ScratchDirectory scratch;
  for (auto _ : state) {
    const auto outcome = vz::reports::write_run_reports(scratch.path(), *records,
                                                        {.input_file = "varied.xml", .total_mappings = 1255});
    benchmark::DoNotOptimize(outcome.run_id);
  }
  state.counters["decisions"] = static_cast<double>(records->size());
  state.counters["pdf_MB"] =
      static_cast<double>(fs::file_size(scratch.path() / vz::reports::kDegradationReportFile)) /
      (1024.0 * 1024.0);
}

BENCHMARK(BM_RunReports)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The degradation PDF of the varied export's audit trail alone, drawn on the number of threads the argument
// gives (0: every core), to be compared as paired runs.
void BM_DegradationPdf(benchmark::State& state) {
  const Json* trail = nullptr;
  try {
    trail = &varied_trail();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const vz::support::ScratchDirectory scratch;
  const fs::path pdf = scratch.path() / "degradation_report.pdf";
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) vz::pdf::reports::build_degradation_pdf(*trail, pdf, /*printable=*/false, threads);
  state.counters["pdf_MB"] = static_cast<double>(fs::file_size(pdf)) / (1024.0 * 1024.0);
}

BENCHMARK(BM_DegradationPdf)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
