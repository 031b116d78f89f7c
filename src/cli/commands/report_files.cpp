#include "cli/commands/report_files.hpp"

#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "convert/output_directory.hpp"
#include "pdf/reports/report_input.hpp"
#include "support/file_tree.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::cli {

nlohmann::ordered_json read_report_json(const std::string& path) {
  // A report of an output directory whose last conversion was cut off is read once it is finished.
  convert::recover_output_directory_of(path);
  std::string text;
  try {
    text = support::read_text_file(path);
  } catch (const std::filesystem::filesystem_error& e) {
    // The reason alone: "cannot read file: No such file or directory" says the rest.
    std::string reason = support::file_error_reason(e);
    if (constexpr std::string_view kDone = "cannot read file: "; reason.starts_with(kDone))
      reason.erase(0, kDone.size());
    throw std::runtime_error(fmt::format("{}: cannot read the file: {}", path, reason));
  }
  try {
    return support::parse_json(text, path);
  } catch (const support::JsonParseError& e) {
    throw std::runtime_error(fmt::format("{}: not a JSON file: {}", path, e.description()));
  } catch (const support::JsonEncodingError& e) {
    throw std::runtime_error(fmt::format("{}: not a JSON file: {}", path, e.what()));
  }
}

bool printable_requested(const CommandRun& run, bool command_flag) {
  const auto* global = run.ctx.obj().get_as<bool>("printable");
  return command_flag || (global && global->get());
}

void check_report_output(const std::string& command, const std::string& input, const std::string& output) {
  if (output.empty()) throw UsageError(command + ": --output needs a file path");
  std::error_code ec;
  if (std::filesystem::equivalent(input, output, ec))
    throw UsageError(
        fmt::format("{}: the output {} is the input file; choose another path", command, output));
}

void write_report_pdf(const std::string& input, const std::function<void()>& build) {
  // The document is written whole and renamed into place as its last step (support::write_text_file),
  // so a build that fails leaves whatever stood at the output as it was and creates nothing there.
  try {
    build();
  } catch (const pdf::reports::ReportInputError& e) {
    throw std::runtime_error(fmt::format("{}: {}", input, e.what()));
  }
}

}  // namespace vz::cli
