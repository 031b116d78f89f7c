// The run configuration: built-in defaults, a JSON file, environment variables and command-line values,
// merged in that order and checked once.
#pragma once

#include <array>
#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/config_error.hpp"

namespace vz::cli {

/// A setting's value as its source gave it, before it is typed.
using SettingValue = nlohmann::ordered_json;

/// Settings of the migration steps.
struct MigrationConfig {
  bool bail_on_error = true;
  bool strict_validation = true;

  bool operator==(const MigrationConfig&) const = default;
};

/// Where and how output is written.
struct OutputConfig {
  std::filesystem::path directory = "./output";
  std::string format = "dbt";
  bool overwrite_existing = false;
  bool include_diagnostics = true;

  bool operator==(const OutputConfig&) const = default;
};

/// Logging settings.
struct LoggingConfig {
  std::string level = "NONE";
  std::filesystem::path audit_file = "./logs/audit.jsonl";
  std::filesystem::path error_file = "./logs/errors.log";
  bool console_output = true;
  bool colorize = true;

  bool operator==(const LoggingConfig&) const = default;
};

/// The validated run configuration.
struct Config {
  MigrationConfig migration;
  OutputConfig output;
  LoggingConfig logging;

  /// Accepted log levels, in the order the error message lists them.
  static constexpr std::array<std::string_view, 5> VALID_LOG_LEVELS{"NONE", "DEBUG", "INFO", "WARNING",
                                                                    "ERROR"};
  /// Accepted output formats.
  static constexpr std::array<std::string_view, 1> VALID_OUTPUT_FORMATS{"dbt"};
  /// Prefix of the environment variables that override settings.
  static constexpr std::string_view ENV_PREFIX = "VASTREL_ZELTO_";

  bool operator==(const Config&) const = default;
};

/// Loads the configuration: defaults, then the file at `config_path` (none when empty), then the
/// environment, then `cli_args` (an object holding "verbose", "log_level" and "output_dir"; null or
/// empty for none). Values are typed as they are taken: a flag must be true or false, a text or a path
/// must be text (null reads as an empty path). Throws ConfigValidationError for a missing file, invalid
/// JSON, a bad environment flag, a value of the wrong kind (naming the file and the key) or a failed
/// check; other failures (an unreadable file, a file that is not UTF-8, an unknown key in a section, a
/// non-object document or section) throw their own errors, which name the file.
Config load_config(const std::filesystem::path& config_path = {},
                   const nlohmann::ordered_json& cli_args = nullptr);

namespace detail {

/// Reads an environment flag: "true", "1", "yes" and "false", "0", "no" in any case; throws
/// std::invalid_argument("Cannot parse '<text>' as boolean") otherwise.
bool parse_bool(std::string_view text);
/// A flag is already a flag (a template, so that a C string never converts to bool here).
template <std::same_as<bool> Flag>
bool parse_bool(Flag value) {
  return value;
}

/// Writes the set environment variables over the collected values (an object of section objects).
void apply_env_overrides(nlohmann::ordered_json& config_dict);

/// Writes the command-line values "verbose", "log_level" and "output_dir" over the collected values.
void apply_cli_args(nlohmann::ordered_json& config_dict, const nlohmann::ordered_json& args);

/// Checks a built configuration; throws ConfigValidationError on the first failed check.
void validate_config(const Config& config);

}  // namespace detail
}  // namespace vz::cli
