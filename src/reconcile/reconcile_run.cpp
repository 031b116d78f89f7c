// A reconciliation run over a conversion's output directory.
#include <algorithm>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "reconcile/reconcile.hpp"
#include "support/fs.hpp"

namespace vz::reconcile {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> comparison_files(const fs::path& output_dir) {
  std::vector<fs::path> files;
  const fs::path dir = output_dir / "validation";
  std::error_code ec;
  // With the error code overload a missing directory reads as false instead of throwing, so the
  // run goes on and reports zero mappings.
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // 12 is the length of "compare_.sql", the shortest name that fits.
    if (name.size() >= 12 && name.starts_with("compare_") && name.ends_with(".sql"))
      files.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting keeps the report's mappings in the same
  // order on every run. The comparison is by characters, so compare_10.sql comes before
  // compare_2.sql.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return files;
}

// Two SQLite files are read together by attaching both to every connection under the schema names; a
// server reaches its schemas itself.
void join_schemas(Engine& source, std::string_view source_schema, Engine& target,
                  std::string_view target_schema) {
  const fs::path* source_file = source.database_file();
  const fs::path* target_file = target.database_file();
  bool joined = true;
  for (Engine* engine : {&source, &target}) {
    // The call stands left of && so that it runs even after an earlier attach returned false; the
    // other way round, short-circuiting would skip it.
    joined = engine->attach_schema(std::string(source_schema), source) && joined;
    joined = engine->attach_schema(std::string(target_schema), target) && joined;
  }
  // A failed attach counts only for two different database files. With one shared file, or a side
  // that has no file, the result is ignored.
  if (source_file && target_file && *source_file != *target_file && !joined)
    throw SchemaError(fmt::format(
        "the source and target are two SQLite databases: name their schemas (now '{}' and '{}') differently "
        "and other than main or temp, and write the comparison queries with those names",
        source_schema, target_schema));
}

}  // namespace

ReconciliationReport run_reconciliation(const fs::path& output_dir, std::string_view source_conn,
                                        std::string_view target_conn, std::string_view source_schema,
                                        std::string_view target_schema,
                                        const std::optional<ReconciliationConfig>& config) {
  const ReconciliationConfig used = config.value_or(ReconciliationConfig{});
  const std::vector<fs::path> files = comparison_files(output_dir);
  const std::unique_ptr<Engine> source = create_engine(source_conn);
  const std::unique_ptr<Engine> target = create_engine(target_conn);
  // Has to precede the first query, because the resolved SQL refers to tables by these schema
  // names.
  join_schemas(*source, source_schema, *target, target_schema);

  ReconciliationReport report;
  for (const fs::path& file : files)
    report.mappings.push_back(reconcile_mapping(file, *source, *target, source_schema, target_schema, used));
  report.summary.total_mappings = static_cast<std::int64_t>(report.mappings.size());
  // The four counts add up to the total as long as reconcile_mapping returns only these statuses;
  // a new status would be counted in the total alone.
  for (const MappingReconciliation& m : report.mappings) {
    if (m.status == "green")
      ++report.summary.green;
    else if (m.status == "yellow")
      ++report.summary.yellow;
    else if (m.status == "red")
      ++report.summary.red;
    else if (m.status == "error")
      ++report.summary.errors;
  }
  // Taken after the last comparison, so it marks the end of the run rather than its start.
  report.timestamp = report_timestamp(core::clock::now());
  report.source_connection = source->display_url();
  report.target_connection = target->display_url();
  // Records the values applied, which are the defaults when the caller passed no configuration.
  report.config = used;
  // The warning text completes the sentence begun here, so it has to read on after "was".
  for (const auto& [side, engine] : {std::pair{"source", source.get()}, {"target", target.get()}})
    if (const auto warning = engine->rights_warning())
      report.warnings.push_back(
          fmt::format("The {} database {} was {}", side, engine->display_url(), *warning));
  support::write_text_file(output_dir / "reports" / "reconciliation_report.json", report.to_json(), true);
  return report;
}

}  // namespace vz::reconcile
