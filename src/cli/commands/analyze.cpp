/*
 * Implements the analyze command, which parses each export, prints a text summary, and on request
 * dumps one export as JSON or collects the analyses of all of them into one PDF. The run function
 * checks the paths and output options before the first export is parsed, so a usage mistake ends
 * the command early. summarize_export formats the figures that count gathers in a walk over the
 * parsed tree. The PDF is built once, after the loop, from the results collected on the way.
 */
#include "cli/commands/analyze.hpp"

#include <iostream>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "cli/commands/report_files.hpp"
#include "inf/reader/reader_api.hpp"
#include "pdf/reports/analysis_report.hpp"
#include "reports/export_analysis.hpp"
#include "support/logging.hpp"

namespace vz::cli {
namespace {

using namespace inf::model;

// Caps the warnings listed per export: with 25 warnings the summary shows 20 and then "... and 5
// more".
constexpr std::size_t kWarningsShown = 20;

// Running totals for one export. `transformations` counts definitions, not the instances that use
// them, and the values of `by_type` add up to it.
struct Counts {
  std::size_t folders = 0, sources = 0, targets = 0, mappings = 0, mapplets = 0, workflows = 0, worklets = 0,
              sessions = 0, transformations = 0, expressions = 0, sql_attributes = 0;
  std::map<std::string, std::size_t, std::less<>> by_type;

  void add(const std::vector<Transformation>& list) {
    transformations += list.size();
    for (const auto& t : list) {
      // Untyped transformations get a bucket of their own, which keeps the per-type lines adding
      // up to the total.
      ++by_type[t.type.text().empty() ? std::string("(no type)") : std::string(t.type.text())];
      add_parse_results(t);
    }
  }

  // The texts the reading pipeline parsed: expression trees of ports, groups and attributes, SQL trees.
  void add_parse_results(const Transformation& t) {
    // A field whose expression was not parsed has no tree and adds nothing, so this counts parsed
    // expressions and not expression texts.
    for (const auto& field : t.fields) expressions += field.expression_ast ? 1 : 0;
    for (const auto& group : t.groups) expressions += group.expression_ast ? 1 : 0;
    for (const auto& attr : t.table_attributes) {
      // The parsed value holds one alternative at a time, so an attribute adds at most one to one
      // of the two totals. A null tree adds nothing, while a list of SQL nodes counts as one
      // attribute however many nodes it has.
      if (const auto* tree = std::get_if<inf::parser::ExprTree>(&attr.value_parsed))
        expressions += *tree ? 1 : 0;
      if (const auto* sql = std::get_if<vz::sql::NodeP>(&attr.value_parsed)) sql_attributes += *sql ? 1 : 0;
      if (std::holds_alternative<std::vector<vz::sql::NodeP>>(attr.value_parsed)) ++sql_attributes;
    }
  }
};

Counts count(const PowermartAST& ast) {
  Counts n;
  for (const auto& repository : ast.repositories) {
    for (const auto& folder : repository.folders) {
      ++n.folders;
      n.sources += folder.sources.size();
      n.targets += folder.targets.size();
      n.mappings += folder.mappings.size();
      n.mapplets += folder.mapplets.size();
      n.workflows += folder.workflows.size();
      n.worklets += folder.worklets.size();
      // Sessions can be defined in the folder, in a workflow or in a worklet, and the total sums
      // all three. One reusable session and two in a workflow give 3.
      n.sessions += folder.sessions.size();
      for (const auto& wf : folder.workflows) n.sessions += wf.sessions.size();
      for (const auto& wl : folder.worklets) n.sessions += wl.sessions.size();
      // Reusable transformations belong to the folder and the others to their mapping or mapplet,
      // so all three lists are needed for the full count.
      n.add(folder.transformations);
      for (const auto& m : folder.mappings) n.add(m.transformations);
      for (const auto& m : folder.mapplets) n.add(m.transformations);
    }
  }
  return n;
}

}  // namespace

std::string summarize_export(const PowermartAST& ast, std::string_view source) {
  const Counts n = count(ast);
  fmt::memory_buffer out;
  // Labels are padded to 17 characters so that the numbers line up in one column.
  auto line = [&out](std::string_view label, std::size_t value) {
    fmt::format_to(std::back_inserter(out), "  {:<17}{}\n", label, value);
  };
  fmt::format_to(std::back_inserter(out), "Export {}\n", source);
  line("folders", n.folders);
  line("sources", n.sources);
  line("targets", n.targets);
  line("mappings", n.mappings);
  line("mapplets", n.mapplets);
  line("workflows", n.workflows);
  line("worklets", n.worklets);
  line("sessions", n.sessions);
  line("transformations", n.transformations);
  // The map is sorted by key, so the types print in a stable alphabetical order from run to run.
  for (const auto& [type, count] : n.by_type)
    fmt::format_to(std::back_inserter(out), "    {:<24}{}\n", type, count);
  line("expressions", n.expressions);
  line("SQL attributes", n.sql_attributes);
  line("warnings", ast.warnings.size());
  for (std::size_t i = 0; i < ast.warnings.size() && i < kWarningsShown; ++i)
    fmt::format_to(std::back_inserter(out), "    {}\n", support::one_line(ast.warnings[i]));
  if (ast.warnings.size() > kWarningsShown)
    fmt::format_to(std::back_inserter(out), "    ... and {} more\n", ast.warnings.size() - kWarningsShown);
  return fmt::to_string(out);
}

namespace {

// The dump must never replace the export it is made from (also through a link or another name).
void check_dump_path(const std::string& dump, const std::string& input) {
  if (dump.empty()) throw UsageError("analyze: --dump needs a file path");
  // With an error code, equivalent returns false instead of throwing when the dump file does not
  // exist yet, so a new path passes. Comparing the files themselves also catches a link or a
  // different spelling of the same path.
  std::error_code ec;
  if (std::filesystem::equivalent(dump, input, ec))
    throw UsageError(
        fmt::format("analyze: the dump file {} is the export being read; choose another path", dump));
}

}  // namespace

void add_analyze_command(CommandSet& commands) {
  struct Options {
    std::vector<std::string> paths;
    std::string dump;
    std::string output;
    std::string target = "dbt";
    bool summary_only = false;
    bool printable = false;
  };
  // The options live as long as the command, whose run function holds them.
  auto options = std::make_shared<Options>();
  Command& cmd =
      commands.add("analyze", "Read exports, print a summary of each and optionally write the analysis PDF.");
  cmd.option("path", "path", options->paths, "The export files (POWERMART XML)")->type_name("PATH");
  cmd.require("path");
  // The option pointers are kept because the count tells an option given with an empty value from
  // one not given at all. An empty --dump thus reaches check_dump_path and is refused there
  // instead of being ignored.
  CLI::Option* dump = cmd.option("--dump", "dump", options->dump,
                                 "Also write the export dump (JSON) to this file (one export only)")
                          ->type_name("FILE");
  CLI::Option* output =
      cmd.option("--output", "output", options->output,
                 "Translate and score every mapping and write the analysis report (PDF) to this file")
          ->type_name("FILE");
  cmd.flag("--summary-only", "summary_only", options->summary_only,
           "Accepted for compatibility; changes nothing");
  cmd.flag("--printable", "printable", options->printable, "Use the printable report theme");
  cmd.option("--target", "target", options->target, "The conversion target named in the report (default dbt)")
      ->type_name("TARGET");
  cmd.on_run([options, dump, output](const CommandRun& run) {
    if (options->paths.empty() || options->paths.front().empty())
      throw UsageError("analyze: the export path is empty");
    const bool dumping = dump->count() > 0 || !options->dump.empty();
    // The loop below dumps each parsed export to the same path, so with several exports each dump
    // would overwrite the one before.
    if (dumping && options->paths.size() > 1)
      throw UsageError("analyze: --dump writes the dump of one export; give a single path");
    if (dumping) check_dump_path(options->dump, options->paths.front());
    const bool writing = output->count() > 0 || !options->output.empty();
    if (writing)
      for (const auto& path : options->paths) check_report_output("analyze", path, options->output);
    // get_as yields null when "quiet" is absent or not a boolean, and the command then prints as
    // usual.
    const auto* quiet = run.ctx.obj().get_as<bool>("quiet");
    const bool silent = quiet && quiet->get();
    std::vector<pdf::reports::ExportAnalysis> results;
    std::vector<std::filesystem::path> paths;
    for (const auto& path : options->paths) {
      const auto ast = inf::reader::parse_powermart(path);
      if (dumping) ast.dump(options->dump);
      // Quiet mode sends its notice to stderr, which keeps stdout empty; two warnings read "2
      // warnings" and one reads "1 warning".
      if (silent) {
        // Errors only, but the user learns that there is more to see.
        if (!ast.warnings.empty())
          std::cerr << fmt::format("{}: {} warning{}; run without --quiet to list them\n", path,
                                   ast.warnings.size(), ast.warnings.size() == 1 ? "" : "s");
      } else {
        std::cout << summarize_export(ast, path);
      }
      if (writing) {
        // `results` and `paths` grow together, so the same index refers to the same export in both
        // when the PDF is built.
        results.push_back(reports::analyze_export(ast, std::filesystem::path(path).filename().string()));
        paths.emplace_back(path);
      }
    }
    if (dumping && !silent) std::cout << "Export dump written to " << options->dump << "\n";
    if (!writing) return;
    // The PDF building is passed as a callback for write_report_pdf to run. An exception that
    // leaves this call also skips the success message below.
    write_report_pdf(options->paths.front(), [&] {
      pdf::reports::build_analysis_pdf(results, paths, options->output, options->summary_only,
                                       printable_requested(run, options->printable), options->target);
    });
    if (!silent) std::cout << "Analysis report written to " << options->output << "\n";
  });
}

}  // namespace vz::cli
