/*
 * Registers two commands that each turn one JSON report into a PDF. Both handlers take the same
 * path: check the output path, settle the theme, then read the input and build the PDF inside
 * write_report_pdf, which adds the input's name to shape errors. The confirmation line comes last
 * and is reached only when nothing threw.
 */
#include "cli/commands/review_reports.hpp"

#include <iostream>
#include <memory>

#include "cli/commands/report_files.hpp"
#include "pdf/reports/audit_trail_report.hpp"
#include "pdf/reports/equivalence_report.hpp"

namespace vz::cli {
namespace {

// A missing `quiet` entry counts as not quiet, so the line is printed by default.
void report_written(const CommandRun& run, const std::string& output) {
  const auto* quiet = run.ctx.obj().get_as<bool>("quiet");
  if (!(quiet && quiet->get())) std::cout << "Report written to " << output << "\n";
}

}  // namespace

void add_audit_report_command(CommandSet& commands) {
  struct Options {
    std::string input;
    std::string output;
    std::string mapping;
    bool printable = false;
  };
  // Shared with the run handler, because parsing writes into the record after this function has
  // returned.
  auto options = std::make_shared<Options>();
  Command& cmd = commands.add("audit-report", "Write the audit-trail PDF of a run's audit_trail.json.");
  cmd.option("audit_trail_path", "audit_trail_path", options->input, "The run's audit_trail.json")
      ->type_name("PATH");
  cmd.require("audit_trail_path");
  cmd.option("--output", "output", options->output, "The PDF to write")->type_name("FILE");
  cmd.require("output");
  cmd.option("--mapping", "mapping", options->mapping,
             "Show only this mapping's decisions (the PDF still embeds the whole audit trail)")
      ->type_name("NAME");
  cmd.flag("--printable", "printable", options->printable, "Use the printable theme");
  cmd.on_run([options](const CommandRun& run) {
    // Must come before the build, which would otherwise replace the input when both paths name the
    // same file.
    check_report_output("audit-report", options->input, options->output);
    const bool printable = printable_requested(run, options->printable);
    // Capturing by reference is sound because write_report_pdf calls the function before it
    // returns. The JSON is read inside it, so nothing is built from an unreadable file.
    write_report_pdf(options->input, [&] {
      // An empty name becomes nullopt, so `--mapping ""` acts like leaving the option out.
      pdf::reports::build_audit_pdf(read_report_json(options->input), options->output,
                                    options->mapping.empty() ? std::nullopt : std::optional(options->mapping),
                                    printable);
    });
    report_written(run, options->output);
  });
}

void add_audit_summary_command(CommandSet& commands) {
  struct Options {
    std::string input;
    std::string output;
    bool printable = false;
  };
  auto options = std::make_shared<Options>();
  Command& cmd =
      commands.add("audit-summary", "Write the equivalence PDF of a run's equivalence_report.json.");
  cmd.option("audit_file", "audit_file", options->input, "The run's equivalence_report.json")
      ->type_name("PATH");
  cmd.require("audit_file");
  cmd.option("--output", "output", options->output, "The PDF to write")->type_name("FILE");
  cmd.require("output");
  cmd.flag("--printable", "printable", options->printable, "Use the printable theme");
  // Follows the same order as audit-report, but has no mapping filter to pass on.
  cmd.on_run([options](const CommandRun& run) {
    check_report_output("audit-summary", options->input, options->output);
    const bool printable = printable_requested(run, options->printable);
    write_report_pdf(options->input, [&] {
      pdf::reports::build_equivalence_pdf(read_report_json(options->input), options->output, printable);
    });
    report_written(run, options->output);
  });
}

}  // namespace vz::cli
