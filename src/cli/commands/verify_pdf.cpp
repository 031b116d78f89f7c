#include "cli/commands/verify_pdf.hpp"

#include <iostream>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "pdf/integrity.hpp"
#include "support/text.hpp"

namespace vz::cli {
namespace {

// A value read from the file, shown so that it can neither start a new output line nor reach the
// terminal as a control sequence.
std::string shown(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = support::py::next_code_point(text, pos);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029)
      out += c <= 0xFF ? fmt::format("\\x{:02x}", static_cast<unsigned>(c))
                       : fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    else if (c == U'\\')
      out += "\\\\";
    else
      support::py::append_utf8(out, c);
  }
  return out;
}

}  // namespace

void add_verify_pdf_command(CommandSet& commands) {
  auto path = std::make_shared<std::string>();
  Command& cmd =
      commands.add("verify-pdf",
                   "Check that a PDF is a report of this tool, unchanged since it was signed when it is "
                   "signed (by the configured signing certificate, when one is configured), and show its "
                   "type.");
  cmd.option("pdf_path", "pdf_path", *path, "The report PDF")->type_name("PATH");
  cmd.require("pdf_path");
  cmd.on_run([path](const CommandRun&) {
    const pdf::VerificationResult result = pdf::verify_pdf_integrity(*path);
    if (!result.valid)
      throw std::runtime_error(
          fmt::format("{} is not a valid report: {}", *path, result.reason.value_or("")));
    // A signature is "verified" only when its signer was checked against the configured trust.
    const char* signature = !result.is_signed       ? "unsigned"
                            : result.signer_trusted ? "signature verified"
                                                    : "signature valid, signer not checked";
    std::cout << fmt::format("{}: valid report ({})\nDocument type: {}\n", *path, signature,
                             result.doc_type.empty() ? "(none)" : shown(result.doc_type));
  });
}

}  // namespace vz::cli
