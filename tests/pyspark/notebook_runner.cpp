/*
 * Writes generated notebooks to disk, has a Python interpreter compile, lint and run them, and
 * moves table rows in and out as CSV. The interpreter is looked for once per process;
 * check_notebooks and run_notebook dereference the result without testing it, so a caller must
 * first establish that one was found. read_csv undoes the quoting of write_csv, and normalized
 * gives equal values one spelling, so that rows from different engines can be compared as text.
 */
#include "notebook_runner.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/text.hpp"
#include "test_support/test_paths.hpp"

namespace vz::pyspark::testing {

namespace fs = std::filesystem;

namespace {

// Applies to each child process separately, so check_notebooks, which starts two, may take twice
// this long.
constexpr auto kTimeout = std::chrono::seconds(120);

// One import statement covers the three modules, so a single missing one makes the exit status
// non-zero.
bool has_modules(const fs::path& python) {
  try {
    return support::run_process({python.string(), "-c", "import pandas, pyflakes, sqlglot"}, {},
                                std::chrono::seconds(60))
               .exit_status == 0;
  } catch (const std::exception&) {
    // A candidate that cannot be run counts as lacking the modules, and the search moves on to the
    // next one.
    return false;
  }
}

std::string csv_field(const std::string& value) {
  // Only a value holding a comma, quote or line break is quoted: a"b becomes "a""b", while ab
  // stays as it is.
  if (value.find_first_of(",\"\n\r") == std::string::npos) return value;
  return "\"" + support::py::replace(value, "\"", "\"\"") + "\"";
}

}  // namespace

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

std::optional<fs::path> notebook_python() {
  // The static is initialised on the first call, so the import probe is not repeated for each
  // test; a later change of PATH has no effect.
  static const std::optional<fs::path> kFound = []() -> std::optional<fs::path> {
    for (const auto* name : {"python3", "/usr/bin/python3"})
      if (auto python = support::find_program(name); python && has_modules(*python)) return python;
    return std::nullopt;
  }();
  return kFound;
}

std::string check_notebooks(const fs::path& dir, const std::vector<codegen::GeneratedFile>& files) {
  std::vector<std::string> paths;
  for (const auto& file : files) {
    // The file's path must be relative, because an absolute right-hand operand would replace dir.
    const fs::path path = dir / file.path;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // Python opens it.
    std::ofstream(path, std::ios::binary) << file.content;
    paths.push_back(path.string());
  }
  std::string problems;
  // Without file arguments pyflakes would read standard input instead.
  if (paths.empty()) return problems;
  std::vector<std::string> compile{notebook_python()->string(), "-m", "py_compile"};
  compile.insert(compile.end(), paths.begin(), paths.end());
  auto compiled = support::run_process(compile, dir, kTimeout);
  if (compiled.exit_status != 0) problems += compiled.stderr_text + compiled.stdout_text;
  ::setenv("PYFLAKES_BUILTINS", "dbutils,spark,display", 1);
  std::vector<std::string> flakes{notebook_python()->string(), "-m", "pyflakes"};
  flakes.insert(flakes.end(), paths.begin(), paths.end());
  auto checked = support::run_process(flakes, dir, kTimeout);
  ::unsetenv("PYFLAKES_BUILTINS");
  // pyflakes prints its findings on standard output, so that comes first here, unlike in the
  // compile step.
  if (checked.exit_status != 0) problems += checked.stdout_text + checked.stderr_text;
  return problems;
}

support::ProcessResult run_notebook(const fs::path& notebook, const fs::path& input, const fs::path& output,
                                    const std::vector<std::string>& params) {
  std::vector<std::string> argv{notebook_python()->string(),
                                (vz::test::source_dir() / "tools" / "run_notebook.py").string(),
                                notebook.string(),
                                "--input",
                                input.string(),
                                "--output",
                                output.string()};
  for (const auto& param : params) {
    argv.emplace_back("--param");
    argv.push_back(param);
  }
  return support::run_process(argv, notebook.parent_path(), kTimeout);
}

void write_csv(const fs::path& path, const CsvTable& table) {
  std::ofstream out(path, std::ios::binary);
  auto line = [&](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << csv_field(fields[i]);
    out << "\r\n";
  };
  line(table.header);
  for (const auto& row : table.rows) line(row);
}

CsvTable read_csv(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one character and the field goes on; a single one
      // ends the quoting.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one line end. A blank line still gives a record with one empty field,
      // which is how write_csv writes a NULL in a one-column table.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
    } else {
      field += c;
    }
  }
  // Keeps a last record that has no line end; after a final line end both are empty and no extra
  // record appears.
  if (!field.empty() || !record.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  CsvTable table;
  if (!records.empty()) {
    table.header = std::move(records.front());
    table.rows.assign(std::make_move_iterator(records.begin() + 1), std::make_move_iterator(records.end()));
  }
  return table;
}

std::string normalized(const std::optional<std::string>& value) {
  if (!value || value->empty()) return "NULL";
  const std::string& text = *value;
  if (text == "true" || text == "True") return "1";
  if (text == "false" || text == "False") return "0";
  // A number: compared within 12 significant digits, without trailing zeros.
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // Codes such as 007 stay text, while 0 and 0.5 still count as numbers.
  const bool leading_zero = text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
  // strtod must consume the whole text, and the character set turns away forms it also accepts,
  // such as inf, nan and 0x1F.
  if (end && *end == '\0' && !leading_zero &&
      text.find_first_not_of("0123456789+-.eE") == std::string::npos) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12g", number);
    return buffer;
  }
  if (text.size() == 19 && text.substr(10) == " 00:00:00") return text.substr(0, 10);
  return text;
}

}  // namespace vz::pyspark::testing
