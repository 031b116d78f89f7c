/*
 * Builds the configuration in layers and checks the result. The file's sections, then environment
 * variables, then command-line arguments are merged into one JSON object, where a later layer
 * overwrites an earlier one. Only the merged object is turned into typed records, whose own
 * defaults fill what no layer set, and the finished configuration is validated last. Failures are
 * thrown, so a caller never receives a partly checked configuration.
 */
#include "cli/run_config.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace vz::cli {
namespace {

using Json = nlohmann::ordered_json;

// Decides how an environment variable's text is read: a Flag goes through parse_bool, a Text is
// taken as it stands.
enum class Kind { Text, Flag };

// One overridable setting, in the order the environment is read.
struct Setting {
  std::string_view section;
  std::string_view key;
  Kind kind;
  std::string_view env_suffix;
};

// Section and key must match the field names given to `build` in load_config; a name missing there
// would be rejected as an unknown key. The array size has to follow the number of rows.
constexpr std::array<Setting, 11> kSettings{{
    {"migration", "bail_on_error", Kind::Flag, "MIGRATION_BAILONERROR"},
    {"migration", "strict_validation", Kind::Flag, "MIGRATION_STRICTVALIDATION"},
    {"output", "directory", Kind::Text, "OUTPUT_DIRECTORY"},
    {"output", "format", Kind::Text, "OUTPUT_FORMAT"},
    {"output", "overwrite_existing", Kind::Flag, "OUTPUT_OVERWRITEEXISTING"},
    {"output", "include_diagnostics", Kind::Flag, "OUTPUT_INCLUDEDIAGNOSTICS"},
    {"logging", "level", Kind::Text, "LOGGING_LEVEL"},
    {"logging", "audit_file", Kind::Text, "LOGGING_AUDITFILE"},
    {"logging", "error_file", Kind::Text, "LOGGING_ERRORFILE"},
    {"logging", "console_output", Kind::Flag, "LOGGING_CONSOLEOUTPUT"},
    {"logging", "colorize", Kind::Flag, "LOGGING_COLORIZE"},
}};

constexpr std::array<std::string_view, 3> kSections{"migration", "output", "logging"};

// Reads the file's JSON; a byte-order mark or a syntax error is invalid JSON, ill-formed UTF-8 is not text
// at all and passes through as support::JsonEncodingError.
Json parse_config_file(const std::filesystem::path& path) {
  std::string text = support::read_text_file(path);
  try {
    return support::parse_json(text, path.string());
  } catch (const support::JsonParseError& e) {
    throw ConfigValidationError(fmt::format("Invalid JSON in config file: {}", e.description()));
  }
}

// Creates the section when it is absent, because indexing a missing key yields null. The returned
// reference points into `config_dict`, so writes through it change the merged object.
Json& section_of(Json& config_dict, std::string_view section) {
  Json& s = config_dict[std::string(section)];
  if (s.is_null()) s = Json::object();
  return s;
}

// One field of a section's record, with the kind its value must have: one of the `Values` the record's
// fields hold (naming only those, no code is made for a kind the record lacks).
template <typename Record, typename... Values>
using Member = std::variant<Values Record::*...>;

// Takes the collected keys of one section into its record, typing each value. Only the file can give
// a key that names no field or a value of the wrong kind, so both errors name it.
template <typename Record, typename... Values>
Record build(const Json& config_dict, std::string_view section, const std::filesystem::path& file,
             std::initializer_list<std::pair<std::string_view, Member<Record, Values...>>> fields) {
  // Starts from the record's defaults, so a key that no layer gave keeps its default.
  Record record;
  auto it = config_dict.find(std::string(section));
  if (it == config_dict.end()) return record;
  for (const auto& item : it->items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    const auto field =
        std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
    // Unknown keys are errors, so a misspelt setting is reported instead of being silently
    // ignored.
    if (field == fields.end())
      throw std::invalid_argument(
          fmt::format("Config file {}: unknown key '{}' in the section '{}'", file.string(), key, section));
    // Returns the exception for the caller to throw. A file with `"overwrite_existing": "yes"`
    // gets a message ending in `must be true or false, not "yes"`; the words that parse_bool
    // accepts from the environment are not accepted as JSON text.
    const auto wrong_kind = [&](std::string_view expected) {
      return ConfigValidationError(fmt::format("Invalid value in config file {}: '{}.{}' must be {}, not {}",
                                               file.string(), section, key, expected, value.dump()));
    };
    std::visit(
        [&](auto member) {
          using Value = std::remove_reference_t<decltype(record.*member)>;
          // The branch is chosen at compile time from the field's type, so each one compiles only
          // for the type it assigns.
          if constexpr (std::is_same_v<Value, bool>) {
            if (!value.is_boolean()) throw wrong_kind("true or false");
            record.*member = value.template get<bool>();
          } else if constexpr (std::is_same_v<Value, std::string>) {
            if (!value.is_string()) throw wrong_kind("text");
            record.*member = value.template get<std::string>();
          } else {
            // A path left null is no path, which the checks report as missing.
            if (!value.is_string() && !value.is_null()) throw wrong_kind("text (a path)");
            record.*member =
                std::filesystem::path(value.is_null() ? std::string() : value.template get<std::string>());
          }
        },
        field->second);
  }
  return record;
}

std::string joined(std::span<const std::string_view> items) {
  return fmt::format("{}", fmt::join(items, ", "));
}

}  // namespace

namespace detail {

// Case does not matter, but the whole text must match: `YES` is true, while `on`, an empty text or
// ` true` with a leading space throws.
bool parse_bool(std::string_view text) {
  std::string lowered = support::py::lower(text);
  if (lowered == "true" || lowered == "1" || lowered == "yes") return true;
  if (lowered == "false" || lowered == "0" || lowered == "no") return false;
  throw std::invalid_argument(fmt::format("Cannot parse '{}' as boolean", text));
}

void apply_env_overrides(Json& config_dict) {
  for (const Setting& setting : kSettings) {
    std::string name = fmt::format("{}{}", Config::ENV_PREFIX, setting.env_suffix);
    const char* raw = std::getenv(name.c_str());
    // Only an unset variable is skipped. One set to empty text still overrides, so an empty output
    // directory variable replaces the file's directory and then fails validate_config.
    if (raw == nullptr) continue;
    SettingValue value;
    if (setting.kind == Kind::Flag) {
      try {
        value = parse_bool(std::string_view(raw));
      } catch (const std::invalid_argument& e) {
        // Names the variable, which parse_bool does not know and the user needs in order to find
        // the bad value.
        throw ConfigValidationError(
            fmt::format("Invalid value for environment variable {}: {}", name, e.what()));
      }
    } else {
      value = raw;
    }
    section_of(config_dict, setting.section)[std::string(setting.key)] = std::move(value);
  }
}

void apply_cli_args(Json& config_dict, const Json& args) {
  // Verbose raises the level only when none is set or it is `NONE`; a level of `DEBUG` from the
  // file stays. This step runs before the explicit level below, so `--verbose --log-level ERROR`
  // ends with console output on and level `ERROR`.
  if (auto it = args.find("verbose"); it != args.end() && support::py_truthy(*it)) {
    Json& logging = section_of(config_dict, "logging");
    logging["console_output"] = true;
    auto level = logging.find("level");
    if (level == logging.end() || *level == "NONE") logging["level"] = "INFO";
  }
  if (auto it = args.find("log_level"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) throw std::invalid_argument("The log level argument must be text");
    // Upper-cased on the way in, so `--log-level debug` is stored as `DEBUG`.
    section_of(config_dict, "logging")["level"] = support::py::upper(it->get<std::string>());
  }
  if (auto it = args.find("output_dir"); it != args.end() && !it->is_null()) {
    section_of(config_dict, "output")["directory"] = *it;
  }
}

// Throws at the first rule that fails. Level and format are compared without regard to case on
// copies, so the configuration keeps the spelling it was given.
void validate_config(const Config& config) {
  const std::string& level = config.logging.level;
  const std::string upper = support::py::upper(level);
  if (std::find(Config::VALID_LOG_LEVELS.begin(), Config::VALID_LOG_LEVELS.end(), upper) ==
      Config::VALID_LOG_LEVELS.end())
    throw ConfigValidationError(
        fmt::format("Invalid log level '{}'. Must be one of: {}", level, joined(Config::VALID_LOG_LEVELS)));

  const std::string& format = config.output.format;
  const std::string lower = support::py::lower(format);
  if (std::find(Config::VALID_OUTPUT_FORMATS.begin(), Config::VALID_OUTPUT_FORMATS.end(), lower) ==
      Config::VALID_OUTPUT_FORMATS.end())
    throw ConfigValidationError(fmt::format("Invalid output format '{}'. Must be one of: {}", format,
                                            joined(Config::VALID_OUTPUT_FORMATS)));

  if (config.output.directory.empty())
    throw ConfigValidationError("Required field 'output.directory' is missing or empty");
  if (config.logging.audit_file.empty())
    throw ConfigValidationError("Required field 'logging.audit_file' is missing or empty");
}

}  // namespace detail

// Precedence rises from defaults through file and environment to arguments. With `ERROR` in the
// file, `WARNING` in the environment and `--log-level debug`, the level is `DEBUG`.
Config load_config(const std::filesystem::path& config_path, const Json& cli_args) {
  if (!cli_args.is_null() && !cli_args.is_object())
    throw std::invalid_argument("The command-line arguments must be an object of name and value");

  Json config_dict = Json::object();
  for (auto section : kSections) config_dict[std::string(section)] = Json::object();

  // An empty path means that no file was named, and the other layers still apply. A path that was
  // named but does not exist is an error.
  if (!config_path.empty()) {
    std::error_code ec;
    if (!std::filesystem::exists(config_path, ec))
      throw ConfigValidationError(fmt::format("Config file not found: {}", config_path.string()));
    Json data = parse_config_file(config_path);
    if (!data.is_object())
      throw std::invalid_argument(
          fmt::format("Config file {} must hold a JSON object at the top level", config_path.string()));
    // Looks up only the known sections, so other top-level keys in the file are ignored. A known
    // section that is present must be an object; null is refused too.
    for (auto section : kSections) {
      auto it = data.find(std::string(section));
      if (it == data.end()) continue;
      if (!it->is_object())
        throw std::invalid_argument(fmt::format("Config file {}: the section '{}' must be a JSON object",
                                                config_path.string(), section));
      config_dict[std::string(section)].update(*it);
    }
  }

  // The order of these two calls sets the precedence: swapped, the environment would override the
  // command line.
  detail::apply_env_overrides(config_dict);
  if (!cli_args.is_null() && !cli_args.empty()) detail::apply_cli_args(config_dict, cli_args);

  // Types are checked only after merging, so a value of the wrong kind in the file goes unreported
  // when a later layer has replaced it.
  Config config{
      build<MigrationConfig, bool>(config_dict, "migration", config_path,
                                   {{"bail_on_error", &MigrationConfig::bail_on_error},
                                    {"strict_validation", &MigrationConfig::strict_validation}}),
      build<OutputConfig, bool, std::string, std::filesystem::path>(
          config_dict, "output", config_path,
          {{"directory", &OutputConfig::directory},
           {"format", &OutputConfig::format},
           {"overwrite_existing", &OutputConfig::overwrite_existing},
           {"include_diagnostics", &OutputConfig::include_diagnostics}}),
      build<LoggingConfig, bool, std::string, std::filesystem::path>(
          config_dict, "logging", config_path,
          {{"level", &LoggingConfig::level},
           {"audit_file", &LoggingConfig::audit_file},
           {"error_file", &LoggingConfig::error_file},
           {"console_output", &LoggingConfig::console_output},
           {"colorize", &LoggingConfig::colorize}}),
  };
  // Runs on the merged result because a required value may come from any layer, including the
  // defaults.
  detail::validate_config(config);
  return config;
}

}  // namespace vz::cli
