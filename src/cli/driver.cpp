/*
 * Takes the program from raw arguments to an exit status. The global options and the commands are
 * registered on one CLI11 application, the arguments are parsed, the configuration is loaded, and
 * the chosen command runs with both. Failures from the later steps arrive here as exceptions and
 * are turned into one error line and a status.
 */
#include "cli/driver.hpp"

#include <exception>
#include <filesystem>
#include <iostream>

#include <fmt/core.h>
#include <CLI/CLI.hpp>

#include "cli/cli_context.hpp"
#include "cli/run_config.hpp"
#include "cli/version.hpp"
#include "support/file_tree.hpp"
#include "support/logging.hpp"

namespace vz::cli {
namespace {

// The options every command shares.
struct GlobalOptions {
  std::string config;
  std::string spec;
  bool verbose = false;
  std::string log_level;
  std::string output_dir;
  bool quiet = false;
  bool printable = false;
};

}  // namespace

int run(int argc, char** argv) { return run(argc, argv, command_setups()); }

int run(int argc, char** argv, const std::vector<CommandSetup>& setups) {
  CLI::App app{"Converts PowerCenter XML exports into dbt, PySpark, Dataform and orchestration code.",
               "vastrel-zelto"};
  app.set_version_flag("--version", fmt::format("vastrel-zelto, version {}", kToolVersion));

  GlobalOptions g;
  OptionTracker tracker;
  tracker.track(app.add_option("--config", g.config, "JSON configuration file")->type_name("FILE"), "config");
  tracker.track(app.add_option("--spec", g.spec, "TOML run specification")->type_name("FILE"), "spec");
  tracker.track(app.add_flag("--verbose", g.verbose, "Log progress on the console (level INFO unless set)"),
                "verbose");
  CLI::Option* log_level =
      app.add_option("--log-level", g.log_level, "Log level: NONE, DEBUG, INFO, WARNING or ERROR")
          ->type_name("LEVEL");
  tracker.track(log_level, "log_level");
  CLI::Option* output_dir =
      app.add_option("--output-dir", g.output_dir, "Directory for the generated output")->type_name("DIR");
  tracker.track(output_dir, "output_dir");
  tracker.track(app.add_flag("--quiet", g.quiet, "Print nothing but errors"), "quiet");
  tracker.track(app.add_flag("--printable", g.printable, "Use the printable report theme"), "printable");

  CommandSet commands(app);
  // Commands must be registered before parsing, or their names and options would be unknown to it.
  for (CommandSetup setup : setups) setup(commands);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version end well; every other parse failure is a usage error.
    const int status = app.exit(e);
    // CLI11 prints the help, version or error text in `exit`; its own error codes are folded into
    // one usage status.
    return status == 0 ? 0 : kUsageExitStatus;
  }

  try {
    CliContext root;
    tracker.record_sources(root);

    // Null means not given and leaves the value from the file or environment in force. Counting
    // occurrences, rather than testing for empty text, lets an explicit `--output-dir ""` through
    // to the checks.
    nlohmann::ordered_json cli_args{{"verbose", g.verbose}, {"log_level", nullptr}, {"output_dir", nullptr}};
    if (log_level->count() > 0) cli_args["log_level"] = g.log_level;
    if (output_dir->count() > 0) cli_args["output_dir"] = g.output_dir;
    Config config = load_config(g.config, cli_args);
    support::set_console_level(support::level_from_name(config.logging.level));

    // Set before the command runs, since the handlers look these entries up by name.
    root.obj().insert_or_assign("quiet", g.quiet);
    root.obj().insert_or_assign("printable", g.printable);

    Command* command = commands.chosen();
    // Reached after the configuration is loaded, so a bad configuration fails even when no command
    // is given.
    if (command == nullptr) {
      std::cout << app.help();
      return 0;
    }
    std::optional<std::filesystem::path> spec_path;
    if (!g.spec.empty()) spec_path = g.spec;
    command->run(config, root, spec_path);
  } catch (const UsageError& e) {
    std::cerr << "Error: " << support::one_line(e.what()) << "\nRun with --help for more information.\n";
    return kUsageExitStatus;
  } catch (const std::filesystem::filesystem_error& e) {
    // This handler must precede the one for std::exception, a base class that would catch the
    // error first.
    std::cerr << "Error: " << support::one_line(support::file_error_text(e)) << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "Error: " << support::one_line(e.what()) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vz::cli
