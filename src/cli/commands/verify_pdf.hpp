// The verify-pdf command: checks that a PDF is a report of this system and prints its document type.
#pragma once

#include "cli/commands/command.hpp"

namespace vz::cli {

/// Adds `verify-pdf PATH`: prints the verification result; exits 0 only for a valid report.
void add_verify_pdf_command(CommandSet& commands);

}  // namespace vz::cli
