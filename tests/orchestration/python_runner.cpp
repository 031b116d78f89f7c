/*
 * Writes Python source into a temporary directory, hands it to a python3 or pyflakes child process
 * and turns the captured output into return values. The compile checks and python_query go through
 * run_python, which changes this process's environment around the call and then restores it;
 * pyflakes_reports starts its program directly. Both program lookups sit in function-level
 * statics, so the first answer holds for the life of the process. Callers must test python3() or
 * pyflakes() first, because the runners dereference the optional without checking it.
 */
#include "python_runner.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace vz::test {

namespace fs = std::filesystem;

std::optional<fs::path> python3() {
  static const std::optional<fs::path> kFound = support::find_program("python3");
  return kFound;
}

support::ProcessResult run_python(const std::vector<std::string>& args, const fs::path& cwd,
                                  const fs::path& path_prefix,
                                  const std::map<std::string, std::string>& environment,
                                  std::chrono::seconds timeout) {
  std::vector<std::string> argv{python3()->string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // The child inherits this process's environment: set what it needs, and put back what was there.
  std::map<std::string, std::string> set = environment;
  if (!path_prefix.empty()) {
    const char* path = std::getenv("PATH");
    // Replaces a PATH given in `environment`. With prefix /tmp/x/bin and PATH=/usr/bin the child
    // gets /tmp/x/bin:/usr/bin, so a program in the prefix is found first.
    set["PATH"] = path_prefix.string() + ":" + (path ? path : "");
  }
  // An empty optional means the variable did not exist before. The restore loop then unsets it,
  // while one that held "" is set back to "".
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const auto& [name, value] : set) {
    const char* old = std::getenv(name.c_str());
    // The old value must be copied before setenv, which may invalidate the pointer that getenv
    // returned.
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  auto result = support::run_process(argv, cwd, timeout);
  for (const auto& [name, value] : saved) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  return result;
}

std::string py_compile_error(const std::string& source, const std::string& name) {
  TempDir dir;
  const fs::path file = dir.write(name, source);
  auto result = run_python({"-m", "py_compile", file.string()}, dir.path());
  return result.exit_status == 0 ? "" : result.stderr_text + result.stdout_text;
}

std::map<std::string, std::string> py_compile_errors(const std::map<std::string, std::string>& sources) {
  TempDir dir;
  // Prints one record per failing source: name, NUL, message, newline. Line breaks inside the
  // message become blanks, so a newline can only end a record.
  std::vector<std::string> args{"-c",
                                "import py_compile, sys\n"
                                "for name in sys.argv[1:]:\n"
                                "    try:\n"
                                "        py_compile.compile(name, doraise=True)\n"
                                "    except py_compile.PyCompileError as error:\n"
                                "        print(name + '\\0' + str(error).replace('\\n', ' '))\n"};
  for (const auto& [name, source] : sources) args.push_back(dir.write(name, source).filename().string());
  const auto result = run_python(args, dir.path());
  std::map<std::string, std::string> out;
  // The script catches compile errors itself and still exits with 0, so another status means the
  // run as a whole failed.
  if (result.exit_status != 0) out["python3"] = result.stderr_text;
  std::size_t pos = 0;
  while (pos < result.stdout_text.size()) {
    const std::size_t end = result.stdout_text.find('\n', pos);
    const std::string line = result.stdout_text.substr(pos, end - pos);
    const std::size_t split = line.find('\0');
    if (split != std::string::npos) out[line.substr(0, split)] = line.substr(split + 1);
    // npos + 1 wraps to 0, so without this break an unterminated last line would start the scan
    // again from the top.
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

std::optional<fs::path> pyflakes() {
  static const std::optional<fs::path> kFound = [] {
    auto found = support::find_program("pyflakes3");
    return found ? found : support::find_program("pyflakes");
  }();
  return kFound;
}

std::vector<std::string> pyflakes_reports(const std::map<std::string, std::string>& sources,
                                          const std::vector<std::string>& kinds) {
  TempDir dir;
  std::vector<std::string> argv{pyflakes()->string()};
  for (const auto& [name, source] : sources) argv.push_back(dir.write(name, source).filename().string());
  const auto result = support::run_process(argv, dir.path(), std::chrono::seconds(120));
  std::vector<std::string> out;
  std::size_t pos = 0;
  // pyflakes writes its warnings to stdout but syntax errors to stderr, so both are searched. The
  // exit status is no sign of failure, as it is also nonzero when there are warnings.
  const std::string text = result.stdout_text + result.stderr_text;
  while (pos < text.size()) {
    // Clamped to the text size, so after an unterminated last line pos becomes size + 1 and the
    // loop ends.
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, end - pos);
    const bool wanted =
        kinds.empty() || std::any_of(kinds.begin(), kinds.end(), [&](const std::string& kind) {
          return line.find(kind) != std::string::npos;
        });
    if (!line.empty() && wanted) out.push_back(line);
    pos = end + 1;
  }
  return out;
}

std::string python_query(const std::string& script, const std::string& source) {
  TempDir dir;
  const fs::path file = dir.write("generated.py", source);
  const fs::path query = dir.write("query.py", script);
  auto result = run_python({query.string(), file.string()}, dir.path());
  // Throwing keeps a failed script from passing as one that printed nothing.
  if (result.exit_status != 0) throw std::runtime_error("python query failed: " + result.stderr_text);
  return result.stdout_text;
}

}  // namespace vz::test
