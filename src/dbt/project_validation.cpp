/*
 * Checks a written project in two stages and gathers the findings as text. First the model files
 * are parsed in parallel, which needs no dbt, so those findings stand even when dbt is absent.
 * Then `dbt compile` runs in the project directory under a time limit. Failures to read or parse a
 * file and failures of the dbt run become messages instead of exceptions.
 */
#include "dbt/project_validation.hpp"

#include <algorithm>
#include <exception>
#include <optional>

#include "sql/api.hpp"
#include "support/fs.hpp"
#include "support/logging.hpp"
#include "support/parallel.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

namespace vz::dbt {

namespace fs = std::filesystem;

namespace {

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.dbt.validation">(); }

// Model files parsed on one thread before another is worth starting.
constexpr std::size_t kFilesPerRun = 64;

// Every path under `models_dir` whose name ends in ".sql", ordered component by component.
std::vector<fs::path> model_files(const fs::path& models_dir) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(models_dir)) {
    // Only the name is tested, so a directory called "x.sql" is listed too; check_syntax reports
    // it.
    if (entry.path().filename().string().ends_with(".sql")) paths.push_back(entry.path());
  }
  // Directory iteration has no fixed order, so sorting keeps the messages stable. Comparing by
  // component puts "a/x.sql" before "a-b/x.sql"; as plain strings the order would flip, since '-'
  // sorts before '/'.
  std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
  });
  return paths;
}

// Each model file is read and parsed on its own, the files spread over `threads` threads; the messages
// come in file order.
void check_syntax(const fs::path& project_dir, unsigned threads, std::vector<std::string>& messages) {
  const auto models_dir = project_dir / "models";
  if (!fs::is_directory(models_dir)) return;
  const std::vector<fs::path> paths = model_files(models_dir);
  // One slot per file: each thread writes only the slots of its own range, so no lock is needed,
  // and reading them in index order afterwards gives file order.
  std::vector<std::optional<std::string>> errors(paths.size());
  support::for_each_run(paths.size(), threads, kFilesPerRun, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const fs::path& path = paths[i];
      // Caught per file, so that one bad file does not stop the check of the rest of its range.
      try {
        if (fs::is_directory(path)) throw std::runtime_error("Is a directory: '" + path.string() + "'");
        // Invalid UTF-8 reads as U+FFFD, so reading never fails on the encoding; valid text is read as it is.
        std::string text = support::read_text_file(path);
        if (support::find_invalid_utf8(text) != std::string::npos)
          text = support::py::to_utf8(support::py::to_code_points(text));
        sql::parse(text, "", sql::ErrorLevel::Raise);
      } catch (const std::exception& error) {
        errors[i] = "dbt validation: SQL parse error in " + path.lexically_relative(project_dir).string() +
                    ": " + error.what();
      }
    }
  });
  for (auto& error : errors)
    if (error) messages.push_back(std::move(*error));
}

}  // namespace

std::vector<std::string> validate_dbt_project(const fs::path& project_dir,
                                              std::chrono::milliseconds compile_timeout, unsigned threads) {
  std::vector<std::string> messages;
  check_syntax(project_dir, threads, messages);

  if (!support::find_program("dbt")) {
    messages.push_back("dbt validation: 'dbt' not found in PATH \u2014 skipping dbt compile check");
    return messages;
  }
  try {
    // Thrown so that the handler below reports it in the same form as a failure to start the
    // process.
    if (!fs::is_directory(project_dir))
      throw std::runtime_error("No such directory: '" + project_dir.string() + "'");
    const auto result = support::run_process({"dbt", "compile"}, project_dir, compile_timeout);
    // Tested before the exit status, so that a run cut short is reported as a timeout whatever
    // status it left.
    if (result.timed_out) {
      // Whole seconds, rounded down: a limit of 1500 ms reads as "1 s".
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(compile_timeout).count();
      messages.push_back("dbt validation: 'dbt compile' timed out after " + std::to_string(seconds) + " s");
    } else if (result.exit_status != 0) {
      // "\r\n" is replaced before a lone "\r"; the other way round, each Windows line end would
      // become two newlines. Stripping comes before the cut, so outer blanks do not use up the
      // 500.
      const auto summary = support::py::truncate_chars(
          support::py::strip(
              support::py::replace(support::py::replace(result.stderr_text, "\r\n", "\n"), "\r", "\n")),
          500);
      messages.push_back("dbt validation: 'dbt compile' failed (exit " + std::to_string(result.exit_status) +
                         "): " + summary);
    } else {
      logger()->debug("dbt compile succeeded in {}", project_dir.string());
    }
  } catch (const std::exception& error) {
    messages.push_back(std::string("dbt validation: 'dbt compile' error: ") + error.what());
  }
  return messages;
}

}  // namespace vz::dbt
