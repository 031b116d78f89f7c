/*
 * Turns the convert command's settings into conversion options, runs the conversion and prints its
 * outcome. The run function checks the settings first and throws a usage error before anything is
 * converted. It then calls convert_export, which reports mappings as they are handled and prints
 * the summary from the finished report. The option variables live in one shared structure that the
 * parser, the run specification's assigners and the run function all work on.
 */
#include "cli/commands/convert.hpp"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "convert/targets.hpp"
#include "support/logging.hpp"
#include "support/text.hpp"

namespace vz::cli {

namespace fs = std::filesystem;

// Progress, errors and warnings go to the error stream and only the summary to the other, so
// redirected output holds the summary alone.
convert::ConvertReport convert_export(const convert::ConvertOptions& options, const ConvertPrinting& printing,
                                      std::ostream& out, std::ostream& err) {
  const auto observe = [&](const convert::MappingEvent& event) {
    // Failures are printed before the quiet test, so they appear even in a quiet run. The return
    // also matters because the code below reads the event's result.
    if (event.failure) {
      err << fmt::format("error: mapping '{}' (folder {}) not converted: {}\n", event.failure->mapping,
                         event.failure->folder, event.failure->error);
      return;
    }
    if (!printing.progress || printing.quiet) return;
    // The third of ten mappings with one model prints as "[3/10] name: 1 model"; any other count
    // gets the plural.
    const auto n = event.result->models.size();
    err << fmt::format("[{}/{}] {}: {} model{}\n", event.position, event.total, event.result->mapping->name,
                       n, n == 1 ? "" : "s");
  };
  const convert::ConvertReport report = convert::run_conversion(options, observe);
  if (!printing.quiet) {
    for (const auto& mapping : report.mapping_warnings)
      for (const auto& warning : mapping.warnings)
        err << fmt::format("warning: mapping '{}' (folder {}): {}\n", mapping.mapping, mapping.folder,
                           support::one_line(warning));
    for (const auto& warning : report.run_warnings.list())
      err << "warning: " << support::one_line(warning.message) << "\n";
    for (const auto& notice : report.notices) err << "warning: " << support::one_line(notice) << "\n";
    out << format_convert_summary(report, options);
  }
  return report;
}

// Builds the text from the report alone and prints nothing. A target that translates is summed up
// by mappings, with warnings and audit records; any other by workflows.
std::string format_convert_summary(const convert::ConvertReport& report,
                                   const convert::ConvertOptions& options) {
  fmt::memory_buffer text;
  auto line = [&text](std::string_view label, std::size_t value) {
    // Labels are padded to 20 columns so the counts line up; a longer label is not cut and pushes
    // its count to the right.
    fmt::format_to(std::back_inserter(text), "  {:<20}{}\n", label, value);
  };
  // The lookup can give null for an unknown name, in which case the workflow wording is used.
  const convert::Target* target = convert::find_target(report.target);
  if (target && target->translate) {
    fmt::format_to(std::back_inserter(text),
                   "Converted {} of {} mapping{} from {} into the {} project at {}\n", report.converted,
                   report.mappings, report.mappings == 1 ? "" : "s", options.export_path.string(),
                   report.target, options.output_dir.string());
  } else {
    fmt::format_to(std::back_inserter(text), "Converted {} workflow{} from {} into the {} project at {}\n",
                   report.workflows, report.workflows == 1 ? "" : "s", options.export_path.string(),
                   report.target, options.output_dir.string());
  }
  for (const auto& [label, count] : report.written) line(label, count);
  if (target && target->translate) {
    line("warnings", report.warnings);
    // The total is added up from the levels listed below it: levels of 5 and 2 records print a
    // total of 7, then one line each.
    std::size_t records = 0;
    for (const auto& [level, count] : report.audit_by_confidence) records += count;
    line("audit records", records);
    for (const auto& [level, count] : report.audit_by_confidence)
      fmt::format_to(std::back_inserter(text), "    {:<24}{}\n", level, count);
  }
  if (!report.run_warnings.empty()) line("run warnings", report.run_warnings.size());
  if (!report.failures.empty()) line("failed mappings", report.failures.size());
  fmt::format_to(std::back_inserter(text), "Run reports of run {} in {}\n", report.run_id,
                 (options.output_dir / convert::kReportsDir).string());
  if (report.degradation_error)
    fmt::format_to(std::back_inserter(text), "  the degradation report (PDF) could not be made: {}\n",
                   support::one_line(*report.degradation_error));
  return fmt::to_string(text);
}

void add_convert_command(CommandSet& commands) {
  struct Options {
    std::string path;
    std::string output;
    std::string target;
    std::string orchestrator;
    std::string rules_dir;
    std::string project_name = "vastrel_zelto_project";
    bool quiet = false;
    CLI::Option* output_option = nullptr;  // tells an empty --output from none
  };
  // Shared ownership is needed because the bound variables are used during parsing and the run,
  // long after this function has returned. The copy captured by the run function keeps them alive.
  auto options = std::make_shared<Options>();
  Command& cmd = commands.add("convert", "Convert an export's mappings and workflows into a target project.");
  cmd.option("path", "path", options->path, "The export file (POWERMART XML)")->type_name("PATH");
  cmd.require("path");
  options->output_option = cmd.option("--output", "output", options->output,
                                      "Project directory (default: the configuration's output directory)")
                               ->type_name("DIR");
  cmd.option("--target", "target", options->target,
             "Project kind: " + convert::target_names() + " (default: the configured format)")
      ->type_name("TARGET");
  cmd.option("--orchestrator", "orchestrator", options->orchestrator,
             "Also write each workflow as orchestration beside a dbt project: python, airflow, dagster or "
             "prefect")
      ->type_name("FORM");
  cmd.option("--rules-dir", "rules_dir", options->rules_dir, "Directory of custom translation rules")
      ->type_name("DIR");
  cmd.option("--project-name", "project_name", options->project_name, "Name of the generated project")
      ->type_name("NAME");
  cmd.flag("--quiet", "quiet", options->quiet, "Print nothing but errors");
  cmd.on_run([options](const CommandRun& run) {
    // The required check only asks whether a path was given, so an empty one passes it and is
    // caught here.
    if (options->path.empty()) throw UsageError("convert: the export path is empty");
    convert::ConvertOptions convert;
    convert.export_path = options->path;
    // An option left empty falls back to the configured format. The name is checked at once, which
    // is why the later lookup for takes_orchestrator can use its result without a null test.
    convert.target = options->target.empty() ? run.config.output.format : options->target;
    if (!convert::find_target(convert.target))
      throw UsageError(fmt::format("convert: target '{}' is not available; choose one of {}", convert.target,
                                   convert::target_names()));
    if (!options->orchestrator.empty()) {
      convert.orchestrator = orchestration::target_from_value(options->orchestrator);
      if (!convert.orchestrator)
        throw UsageError(fmt::format(
            "convert: orchestrator '{}' is not available; choose python, airflow, dagster or prefect",
            options->orchestrator));
      if (!convert::find_target(convert.target)->takes_orchestrator)
        throw UsageError(
            fmt::format("convert: --orchestrator writes orchestration beside a dbt project; the {} "
                        "target takes none",
                        convert.target));
    }
    if (!options->rules_dir.empty())
      throw UsageError(fmt::format(
          "convert: --rules-dir {}: custom rule directories are not supported; the built-in rules are used "
          "when it is left out",
          options->rules_dir));
    // Both tests are needed. An empty --output on the command line leaves the text empty but the
    // count at 1, and is refused below. A directory from the run specification leaves the count at
    // 0 but fills the text. With neither, the configured directory is used.
    const bool output_given = !options->output.empty() || options->output_option->count() > 0;
    if (output_given && options->output.empty())
      throw UsageError("convert: --output is empty; name the project directory");
    convert.output_dir = output_given ? fs::path(options->output) : run.config.output.directory;
    if (convert.output_dir.empty()) throw UsageError("convert: the configured output directory is empty");
    convert.overwrite_existing = run.config.output.overwrite_existing;
    convert.project_name = options->project_name;
    convert.bail_on_error = run.config.migration.bail_on_error;
    ConvertPrinting printing;
    const auto* global_quiet = run.ctx.obj().get_as<bool>("quiet");
    // Quiet can come from this command's own flag or from the program's global option; either is
    // enough.
    printing.quiet = options->quiet || (global_quiet && global_quiet->get());
    if (printing.quiet) {
      const auto level = support::level_from_name(run.config.logging.level);
      // Taking the larger level keeps a configured level above err instead of lowering it.
      support::set_console_level(std::max(level, support::LogLevel::err));
    }
    // Progress lines appear only when the error stream is a terminal, so a log file does not
    // collect them.
    printing.progress = ::isatty(STDERR_FILENO) == 1;
    const convert::ConvertReport report = convert_export(convert, printing, std::cout, std::cerr);
    // By now the summary has been printed and the converted mappings are in the project, so the
    // exception only turns the run into a failure. With 2 failures among 10 mappings and 8
    // converted, the message says the project holds the other 8.
    if (!report.complete())
      throw std::runtime_error(fmt::format(
          "{} of {} mappings could not be converted; the project at {} holds the other {}",
          report.failures.size(), report.mappings, convert.output_dir.string(), report.converted));
  });
}

}  // namespace vz::cli
