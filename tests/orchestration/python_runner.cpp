#include "python_runner.hpp"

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
                                  const fs::path& path_prefix) {
  std::vector<std::string> argv{python3()->string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  if (!path_prefix.empty()) ::setenv("PATH", (path_prefix.string() + ":" + saved).c_str(), 1);
  auto result = support::run_process(argv, cwd, std::chrono::seconds(60));
  if (!path_prefix.empty()) ::setenv("PATH", saved.c_str(), 1);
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
  if (result.exit_status != 0) out["python3"] = result.stderr_text;
  std::size_t pos = 0;
  while (pos < result.stdout_text.size()) {
    const std::size_t end = result.stdout_text.find('\n', pos);
    const std::string line = result.stdout_text.substr(pos, end - pos);
    const std::size_t split = line.find('\0');
    if (split != std::string::npos) out[line.substr(0, split)] = line.substr(split + 1);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

std::string python_query(const std::string& script, const std::string& source) {
  TempDir dir;
  const fs::path file = dir.write("generated.py", source);
  const fs::path query = dir.write("query.py", script);
  auto result = run_python({query.string(), file.string()}, dir.path());
  if (result.exit_status != 0) throw std::runtime_error("python query failed: " + result.stderr_text);
  return result.stdout_text;
}

}  // namespace vz::test
