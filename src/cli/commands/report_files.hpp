// What the report commands share: reading a report's JSON input, the printable choice, and writing a PDF
// so that a failed build leaves the output as it was and its error names the input file.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/commands/command.hpp"

namespace vz::cli {

/// The JSON document in the file at `path`. Throws std::runtime_error naming the file when it cannot be
/// read or holds no JSON.
nlohmann::ordered_json read_report_json(const std::string& path);

/// True when the command's own flag or the global --printable (or the run specification) asks for the
/// printable theme.
bool printable_requested(const CommandRun& run, bool command_flag);

/// Throws UsageError when `output` is empty or names the file `input` (which the PDF would replace).
void check_report_output(const std::string& command, const std::string& input, const std::string& output);

/// Runs `build`, which reads `input` and writes a PDF from it whole, through support::write_text_file:
/// when it fails, an earlier file at the output stays as it was and no new one is left. An input of the
/// wrong shape is reported as "<input>: key '...' ...".
void write_report_pdf(const std::string& input, const std::function<void()>& build);

}  // namespace vz::cli
