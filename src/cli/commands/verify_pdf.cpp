#include "cli/commands/verify_pdf.hpp"

#include <iostream>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "pdf/integrity.hpp"

namespace vz::cli {

void add_verify_pdf_command(CommandSet& commands) {
  auto path = std::make_shared<std::string>();
  Command& cmd = commands.add("verify-pdf", "Check that a PDF is a report of this tool and show its type.");
  cmd.option("pdf_path", "pdf_path", *path, "The report PDF")->type_name("PATH");
  cmd.require("pdf_path");
  cmd.on_run([path](const CommandRun&) {
    const pdf::VerificationResult result = pdf::verify_pdf_integrity(*path);
    if (!result.valid)
      throw std::runtime_error(
          fmt::format("{} is not a valid report: {}", *path, result.reason.value_or("")));
    std::cout << fmt::format("{}: valid report\nDocument type: {}\n", *path,
                             result.doc_type.empty() ? "(none)" : result.doc_type);
  });
}

}  // namespace vz::cli
