#include "cli/commands/analyze.hpp"
#include "cli/commands/command.hpp"
#include "cli/commands/convert.hpp"
#include "cli/commands/reconcile.hpp"
#include "cli/commands/review_reports.hpp"
#include "cli/commands/serve.hpp"
#include "cli/commands/verify_pdf.hpp"

namespace vz::cli {

const std::vector<CommandSetup>& command_setups() {
  // One line per command, in the order of the help text. A command joins the list once the steps it
  // runs exist.
  // clang-format off
  static const std::vector<CommandSetup> setups{
      add_analyze_command,
      add_convert_command,
      add_reconcile_command,
      add_audit_report_command,
      add_audit_summary_command,
      add_serve_command,
      add_verify_pdf_command,
  };
  // clang-format on
  return setups;
}

}  // namespace vz::cli
