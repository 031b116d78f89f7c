/*
 * Runs a conversion's comparison queries against two databases and turns the outcome into a PDF,
 * console lines and an exit status. Registration binds the options to one shared record; the run
 * handler then checks that record, settles both schemas, recovers the output directory, runs the
 * reconciliation and builds the PDF. Results are printed and judged only after that, so the PDF is
 * there even when red mappings make the run fail. Bad arguments leave as UsageError, failed
 * results as std::runtime_error, and the driver gives the two different exit statuses.
 */
#include "cli/commands/reconcile.hpp"

#include <cmath>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "convert/output_directory.hpp"
#include "pdf/reports/reconciliation_report.hpp"
#include "reconcile/reconcile.hpp"
#include "support/logging.hpp"
#include "support/text.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;

struct Options {
  std::string output_dir;
  std::string source;
  std::string target;
  std::string source_schema;
  std::string target_schema;
  reconcile::ReconciliationConfig config;
};

// Stops at the first option that breaks a rule, before a database or the output directory is
// touched. An empty schema passes, since it means that none was named.
void check_options(const Options& o) {
  if (o.output_dir.empty()) throw UsageError("reconcile: the output directory is empty");
  for (const auto& [option, schema] :
       {std::pair{"--source-schema", &o.source_schema}, {"--target-schema", &o.target_schema}}) {
    if (!schema->empty() && !reconcile::is_schema_name(*schema))
      throw UsageError(fmt::format(
          "reconcile: {} '{}' is not a schema name: use a letter or '_' followed by letters, digits and '_'",
          option, support::one_line(*schema)));
  }
  // NaN compares false with everything, so `value < 0` alone would let it through; the finiteness
  // test catches it and infinity. Zero is accepted.
  for (const auto& [option, value] : {std::pair{"--row-count-tolerance", o.config.row_count_tolerance},
                                      {"--aggregate-tolerance", o.config.aggregate_tolerance},
                                      {"--null-count-tolerance", o.config.null_count_tolerance}}) {
    if (!std::isfinite(value) || value < 0)
      throw UsageError(fmt::format("reconcile: {} must be a fraction of 0 or more (0.001 is 0.1 %)", option));
  }
  if (o.config.query_timeout <= 0)
    throw UsageError("reconcile: --query-timeout must be a number of seconds above 0");
}

// The schema a side reads: the one named, else its database's own default. A URL the client cannot use
// is a usage error.
std::string schema_for(const std::string& schema, const std::string& url) {
  // The engine is created even when a schema is named, so an unusable URL is refused here in both
  // cases.
  try {
    const std::string fallback(reconcile::create_engine(url)->default_schema());
    return schema.empty() ? fallback : schema;
  } catch (const reconcile::UnsupportedUrlError& e) {
    throw UsageError(fmt::format("reconcile: {}", e.what()));
  }
}

// Counts the checks whose status is `match` or `tolerance`; a check without a status counts as not
// passed. One match, one tolerance and one check without a status give 2.
std::size_t passed_checks(const reconcile::MappingReconciliation& mapping) {
  std::size_t passed = 0;
  for (const auto& check : mapping.checks) {
    const auto status = check.find("status");
    if (status != check.end() && (*status == "match" || *status == "tolerance")) ++passed;
  }
  return passed;
}

// Only appends an s, so it suits words with a regular plural: 1 gives `1 check`, 0 gives `0
// checks`.
std::string plural(std::size_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

}  // namespace

// A non-empty error takes the place of the check counts. Otherwise a yellow mapping with two of
// three checks passed reads `m_orders: YELLOW (2 of 3 checks passed)`.
std::string format_mapping_result(const reconcile::MappingReconciliation& mapping) {
  const std::string status = support::py::upper(mapping.status);
  if (mapping.error && !mapping.error->empty())
    return fmt::format("{}: {} ({})", mapping.mapping, status, support::one_line(*mapping.error));
  return fmt::format("{}: {} ({} of {} passed)", mapping.mapping, status, passed_checks(mapping),
                     plural(mapping.checks.size(), "check"));
}

void add_reconcile_command(CommandSet& commands) {
  // Parsing fills this record after the function has returned, so it lives on the heap, and the
  // run handler's copy of the pointer keeps it alive.
  auto options = std::make_shared<Options>();
  Command& cmd = commands.add(
      "reconcile",
      "Run the comparison queries of an output directory against the source and target databases.");
  cmd.option("output_dir", "output_dir", options->output_dir,
             "Conversion output directory (comparison files in validation/, reports written to reports/)")
      ->type_name("OUTPUT_DIR");
  cmd.require("output_dir");
  cmd.option("--source", "source", options->source,
             "Database of the replaced pipeline: sqlite:///relative/path, sqlite:////absolute/path or "
             "postgresql://user@host:port/database")
      ->type_name("URL");
  cmd.require("source");
  cmd.option("--target", "target", options->target, "Database of the converted pipeline (same forms)")
      ->type_name("URL");
  cmd.require("target");
  cmd.option("--source-schema", "source_schema", options->source_schema,
             "Schema put in place of validation_old_schema (default: the database's own: main or public)")
      ->type_name("NAME");
  cmd.option("--target-schema", "target_schema", options->target_schema,
             "Schema put in place of validation_new_schema (default: the database's own: main or public)")
      ->type_name("NAME");
  cmd.option("--row-count-tolerance", "row_count_tolerance", options->config.row_count_tolerance,
             "Tolerance of row counts, a fraction of the source value (default 0.0)")
      ->type_name("FRACTION");
  cmd.option("--aggregate-tolerance", "aggregate_tolerance", options->config.aggregate_tolerance,
             "Tolerance of other measures, a fraction of the source value (default 0.001, that is 0.1 %)")
      ->type_name("FRACTION");
  cmd.option("--null-count-tolerance", "null_count_tolerance", options->config.null_count_tolerance,
             "Tolerance of null counts, a fraction of the source value (default 0.0)")
      ->type_name("FRACTION");
  cmd.option("--query-timeout", "query_timeout", options->config.query_timeout,
             "Seconds each comparison query may take, connecting included (default 120)")
      ->type_name("SECONDS");
  cmd.on_run([options](const CommandRun& run) {
    const Options& o = *options;
    check_options(o);
    // Both URLs are tried before the directory is recovered, so a mistyped one ends the command
    // without changing the output.
    const std::string source_schema = schema_for(o.source_schema, o.source);
    const std::string target_schema = schema_for(o.target_schema, o.target);
    const fs::path output_dir(o.output_dir);
    // A conversion that was cut off must be finished first, or the comparison files read below
    // could be incomplete.
    convert::recover_output_directory(output_dir);

    reconcile::ReconciliationReport report;
    try {
      report = reconcile::run_reconciliation(output_dir, o.source, o.target, source_schema, target_schema,
                                             o.config);
    } catch (const reconcile::SchemaError& e) {
      // Only a schema error becomes a usage error; other exceptions pass through to the driver,
      // which ends with status 1.
      throw UsageError(fmt::format("reconcile: {}", e.what()));
    }
    const fs::path reports = output_dir / "reports";
    // The pointer is tested before use, so an absent entry counts as not printable.
    const auto* printable = run.ctx.obj().get_as<bool>("printable");
    pdf::build_reconciliation_pdf(report.to_dict(), reports / "reconciliation_report.pdf",
                                  printable && printable->get());

    // Warnings go to the error stream and are printed even under --quiet, which silences only the
    // result lines.
    for (const auto& warning : report.warnings)
      std::cerr << "warning: " << support::one_line(warning) << "\n";
    // An empty run counts as a failure, so that a wrong directory is not taken for a successful
    // reconciliation.
    if (report.mappings.empty())
      throw std::runtime_error(
          fmt::format("nothing was reconciled: there is no comparison file (compare_*.sql) in {}; the empty "
                      "report is in {}",
                      (output_dir / "validation").string(), reports.string()));

    const auto* quiet = run.ctx.obj().get_as<bool>("quiet");
    if (!quiet || !quiet->get()) {
      for (const auto& mapping : report.mappings) std::cout << format_mapping_result(mapping) << "\n";
      const auto& s = report.summary;
      std::cout << fmt::format("Reconciled {}: {} green, {} yellow, {} red, {}\nReports: {} and {}\n",
                               plural(s.total_mappings, "mapping"), s.green, s.yellow, s.red,
                               plural(s.errors, "error"), (reports / "reconciliation_report.json").string(),
                               (reports / "reconciliation_report.pdf").string());
    }
    // Yellow mappings do not fail the run. With five mappings, one red and one in error, the
    // message begins `2 of 5 mappings`. The throw comes last so that the result lines are already
    // printed.
    const auto failed = report.summary.red + report.summary.errors;
    if (failed > 0)
      throw std::runtime_error(fmt::format("{} of {} did not reconcile (red or error)", failed,
                                           plural(report.summary.total_mappings, "mapping")));
  });
}

}  // namespace vz::cli
