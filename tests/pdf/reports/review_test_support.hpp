// What the review document tests read back from a written report: its text and its embedded file.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pdf/pdf_assembly.hpp"
#include "pdf/reports/report_input.hpp"
#include "pdf_tools.hpp"
#include "support/text.hpp"

namespace vz::pdf::test {

/// The text of the PDF at `path` as pdftotext gives it (with `layout`, each line as laid out, so a label
/// and its value stand on one line), or none when pdftotext is missing.
inline std::optional<std::string> pdf_text(const std::filesystem::path& path, bool layout = false) {
  std::vector<std::string> argv{"pdftotext", "-enc", "UTF-8"};
  if (layout) argv.emplace_back("-layout");
  argv.push_back(path.string());
  argv.emplace_back("-");
  const auto run = run_tool(argv);
  if (!run) return std::nullopt;
  return run->out;
}

/// The bytes of the embedded file `name` of the PDF at `path`; empty when it has another or none.
inline std::string embedded(const std::filesystem::path& path, const std::string& name) {
  const auto file = read_attachment(path);
  return file && file->name == name ? file->data : std::string();
}

/// `text` without line breaks and blanks, to find words that the layout wrapped.
inline std::string squeeze(std::string_view text) {
  return support::py::replace(support::py::replace(text, "\n", ""), " ", "");
}

/// Runs `build` for each row's input, which must stop with a ReportInputError naming the row's key and
/// leave nothing at `out`.
template <typename Build>
void expect_input_errors(const std::vector<std::pair<nlohmann::ordered_json, std::string>>& rows,
                         const std::filesystem::path& out, Build build) {
  for (const auto& [input, key] : rows) {
    try {
      build(input, out);
      ADD_FAILURE() << "accepted " << input.dump();
    } catch (const reports::ReportInputError& e) {
      EXPECT_EQ(e.key_path(), key) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << input.dump();
  }
}

}  // namespace vz::pdf::test
