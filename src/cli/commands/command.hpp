// The frame every subcommand is built on: options that record where their values came from and can be
// preset from the run specification, and the function that runs the command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml++/toml.h>
#include <CLI/CLI.hpp>

#include "cli/cli_context.hpp"
#include "cli/run_config.hpp"

namespace vz::cli {

/// A command line that asks for something the command cannot do (a missing argument, an empty path):
/// the program ends with the usage status.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The exit status of a usage error.
inline constexpr int kUsageExitStatus = 2;

/// Sets a bound option variable from a run specification value; throws std::invalid_argument naming
/// `key` when the value has another kind.
void assign_spec_value(const toml::node& value, bool& target, std::string_view key);
void assign_spec_value(const toml::node& value, std::string& target, std::string_view key);
void assign_spec_value(const toml::node& value, std::int64_t& target, std::string_view key);
void assign_spec_value(const toml::node& value, double& target, std::string_view key);
/// A list of texts: one text, or an array of texts.
void assign_spec_value(const toml::node& value, std::vector<std::string>& target, std::string_view key);
template <typename T>
void assign_spec_value(const toml::node& value, std::optional<T>& target, std::string_view key) {
  T inner{};
  assign_spec_value(value, inner, key);
  target = std::move(inner);
}

/// The options of one command line level, with the parameter name each value is recorded under.
class OptionTracker {
 public:
  /// Tracks `option` as the parameter `name`. When `env` is set and the command line leaves the option
  /// out, the variable's value is taken and recorded as coming from the environment.
  void track(CLI::Option* option, std::string name, std::string env = {});

  /// After parsing: fills in values from the environment and records every parameter's source in `ctx`.
  void record_sources(CliContext& ctx) const;

 private:
  struct Tracked {
    CLI::Option* option;
    std::string name;
    std::string env;
  };
  std::vector<Tracked> tracked_;
};

/// What a command's run function receives.
struct CommandRun {
  /// The loaded, validated configuration.
  const Config& config;
  /// The command's context; its parent is the program's top-level context.
  CliContext& ctx;
};

/// One subcommand: add its options through this class so their sources are recorded and the run
/// specification's table for the command can preset them.
class Command {
 public:
  Command(CLI::App& parent, const std::string& name, const std::string& description);

  /// Adds an option or, for a name without dashes, a positional argument bound to `target`, recorded as
  /// parameter `name`; the specification key `spec_key` (default: `name`) presets it.
  template <typename T>
  CLI::Option* option(const std::string& names, const std::string& name, T& target, const std::string& help,
                      std::string spec_key = {}) {
    CLI::Option* opt = app_->add_option(names, target, help);
    std::string key = spec_key.empty() ? name : spec_key;
    bind(opt, name, key, [&target, key](const toml::node& v) { assign_spec_value(v, target, key); });
    return opt;
  }

  /// Marks the parameter `name` as required: the command line or the run specification must give it.
  /// The check runs once the specification is applied, so a value from either satisfies it.
  void require(const std::string& name);

  /// Adds a flag bound to `target`, recorded as parameter `name`.
  CLI::Option* flag(const std::string& names, const std::string& name, bool& target, const std::string& help,
                    std::string spec_key = {});

  /// Sets what the command does.
  void on_run(std::function<void(const CommandRun&)> run) { run_ = std::move(run); }

  /// True when the command line chose this command.
  bool chosen() const { return app_->parsed(); }

  /// Runs the command under the top-level context `root`: records its option sources, applies the run
  /// specification at `spec_path` (global options, epoch, the command's table), then runs it.
  void run(const Config& config, const CliContext& root,
           const std::optional<std::filesystem::path>& spec_path);

  const std::string& name() const { return name_; }

 private:
  void bind(CLI::Option* opt, const std::string& name, std::string spec_key,
            std::function<void(const toml::node&)> assign);
  // The run specification's table for this command, and the key there that presets `parameter`.
  std::string spec_table() const;
  std::string spec_key_of(const std::string& parameter) const;

  std::string name_;
  CLI::App* app_;
  OptionTracker tracker_;
  std::vector<std::pair<std::string, std::string>> key_map_;
  std::map<std::string, std::function<void(const toml::node&)>, std::less<>> assign_;
  std::map<std::string, CLI::Option*, std::less<>> options_;
  std::vector<std::string> required_;
  std::function<void(const CommandRun&)> run_;
};

/// The commands of the program, as they are set up.
class CommandSet {
 public:
  explicit CommandSet(CLI::App& app) : app_(app) {}
  /// Adds the subcommand `name`; the returned command lives as long as the set.
  Command& add(const std::string& name, const std::string& description);
  /// The command the command line chose, if any.
  Command* chosen() const;

 private:
  CLI::App& app_;
  std::vector<std::unique_ptr<Command>> commands_;
};

/// Adds one command (its options and run function) to the set.
using CommandSetup = void (*)(CommandSet& commands);

/// The program's commands, in the order of the help text.
const std::vector<CommandSetup>& command_setups();

}  // namespace vz::cli
