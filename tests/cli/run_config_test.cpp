/*
 * Checks how load_config builds a Config from defaults, a JSON file, environment variables and
 * command arguments, each source overriding the one before it. Tests write a file with write, set
 * variables with set_env, and compare either the resulting fields or the exact text of the error.
 * Environment variables belong to the whole process, so the fixture clears them around each test
 * and the table of messages also clears them between rows. ConfigValidationError is kept apart
 * from the other exceptions, which stand for unreadable files, unknown keys and wrongly shaped
 * input.
 */
#include "cli/run_config.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>

#include <gtest/gtest.h>

#include "support/json.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A variable used through set_env must also be listed here. Otherwise it would outlive its test
// and override the settings of later ones.
constexpr const char* kVariables[] = {
    "VASTREL_ZELTO_MIGRATION_BAILONERROR",
    "VASTREL_ZELTO_MIGRATION_STRICTVALIDATION",
    "VASTREL_ZELTO_OUTPUT_DIRECTORY",
    "VASTREL_ZELTO_OUTPUT_FORMAT",
    "VASTREL_ZELTO_OUTPUT_OVERWRITEEXISTING",
    "VASTREL_ZELTO_OUTPUT_INCLUDEDIAGNOSTICS",
    "VASTREL_ZELTO_LOGGING_LEVEL",
    "VASTREL_ZELTO_LOGGING_AUDITFILE",
    "VASTREL_ZELTO_LOGGING_ERRORFILE",
    "VASTREL_ZELTO_LOGGING_CONSOLEOUTPUT",
    "VASTREL_ZELTO_LOGGING_COLORIZE",
};

// Clears the configuration variables and a scratch directory for each test; sets variables on request.
class RunConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Variables inherited from the shell that started the tests would override the file values and
    // break the checks for defaults.
    for (const char* name : kVariables) unsetenv(name);
    dir_ = fs::temp_directory_path() / ("vz_run_config_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (const char* name : kVariables) unsetenv(name);
    fs::remove_all(dir_);
  }
  // The keys are suffixes: "LOGGING_LEVEL" sets VASTREL_ZELTO_LOGGING_LEVEL. An empty value sets
  // the variable to empty text, which is not the same as leaving it unset.
  void set_env(const std::map<std::string, std::string>& vars) {
    for (const auto& [suffix, value] : vars) setenv(("VASTREL_ZELTO_" + suffix).c_str(), value.c_str(), 1);
  }
  // Calls without a name write to the same config.json, so a test that needs two files at once has
  // to name the second.
  fs::path write(const std::string& content, const std::string& name = "config.json") {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  fs::path dir_;
};

TEST_F(RunConfigTest, NothingGivenMeansDefaults) {
  Config config = load_config();
  // Comparing with Config{} shows that loading changes nothing, but would not notice a changed
  // default; the lines below fix the values themselves.
  EXPECT_EQ(config, Config{});
  EXPECT_EQ(config.migration.bail_on_error, true);
  EXPECT_EQ(config.output.directory, "./output");
  EXPECT_EQ(config.output.format, "dbt");
  EXPECT_EQ(config.output.overwrite_existing, false);
  EXPECT_EQ(config.logging.level, "NONE");
  EXPECT_EQ(config.logging.audit_file, "./logs/audit.jsonl");
  EXPECT_EQ(config.logging.error_file, "./logs/errors.log");
  // An empty path means that no file was given, and is not reported as a missing file.
  EXPECT_EQ(load_config("", Json::object()), Config{});
}

TEST_F(RunConfigTest, FileValuesKeepTheirSpelling) {
  // The unknown section "extra" is accepted, whereas OtherFailuresAreNotValidationErrors expects
  // an unknown key inside a known section to be refused.
  fs::path p = write(R"({"output": {"format": "DBT", "overwrite_existing": true, "directory": "gen"},
                          "logging": {"level": "debug", "colorize": false},
                          "extra": {"anything": 1}})");
  Config config = load_config(p);
  // "DBT" passes the check of formats without regard to case, yet is stored as written, so code
  // that reads the format must not count on lower case.
  EXPECT_EQ(config.output.format, "DBT");
  EXPECT_EQ(config.output.overwrite_existing, true);
  EXPECT_EQ(config.output.directory, "gen");
  EXPECT_EQ(config.output.include_diagnostics, true);
  EXPECT_EQ(config.logging.level, "debug");
  EXPECT_EQ(config.logging.colorize, false);
  EXPECT_EQ(config.migration, MigrationConfig{});
  EXPECT_EQ(load_config(write("{}", "empty.json")), Config{});
}

TEST_F(RunConfigTest, ValuesOfTheWrongKindNameTheFileAndTheKey) {
  // A flag written as text would count as true whatever it says, so it is refused rather than read.
  struct Row {
    const char* file;
    const char* message;  // after "Invalid value in config file <path>: "
  };
  // The rule depends on the key: null is the wrong kind for the format, but for the directory and
  // the audit file it counts as missing, as ValidationMessages shows. Paths also have their own
  // wording, "must be text (a path)".
  const std::vector<Row> rows{
      {R"({"output": {"overwrite_existing": "false"}})",
       "'output.overwrite_existing' must be true or false, not \"false\""},
      {R"({"logging": {"colorize": 0}})", "'logging.colorize' must be true or false, not 0"},
      {R"({"logging": {"level": 5}})", "'logging.level' must be text, not 5"},
      {R"({"output": {"format": null}})", "'output.format' must be text, not null"},
      {R"({"output": {"directory": false}})", "'output.directory' must be text (a path), not false"},
      {R"({"logging": {"error_file": ["a"]}})", "'logging.error_file' must be text (a path), not [\"a\"]"},
  };
  for (const Row& row : rows) {
    const fs::path p = write(row.file);
    try {
      load_config(p);
      ADD_FAILURE() << row.file << ": no error";
    } catch (const ConfigValidationError& e) {
      EXPECT_EQ(e.what(), "Invalid value in config file " + p.string() + ": " + row.message);
    }
  }
}

TEST_F(RunConfigTest, LevelIsComparedAfterFullUnicodeUpperCasing) {
  // A dotless i upper-cases to I, so this level is valid and kept as written.
  fs::path p = write("{\"logging\": {\"level\": \"\u0131nfo\"}}");
  EXPECT_EQ(load_config(p).logging.level, "\u0131nfo");
  // The same letter in an argument gives a different result: a level from the arguments is stored
  // in upper case, one from the file as it was written.
  EXPECT_EQ(load_config(p, Json{{"log_level", "warn\u0131ng"}}).logging.level, "WARNING");
}

TEST_F(RunConfigTest, EnvironmentOverridesFileAndArgumentsOverrideBoth) {
  fs::path p = write(R"({"output": {"directory": "from-file", "overwrite_existing": false}})");
  // Flags arrive as text here: "YES" turns the file's false into true, and "0" turns off colorize,
  // which the file does not mention.
  set_env({{"OUTPUT_DIRECTORY", "from-env"}, {"OUTPUT_OVERWRITEEXISTING", "YES"}, {"LOGGING_COLORIZE", "0"}});
  Config config = load_config(p);
  EXPECT_EQ(config.output.directory, "from-env");
  EXPECT_EQ(config.output.overwrite_existing, true);
  EXPECT_EQ(config.logging.colorize, false);
  // OUTPUT_DIRECTORY is still set to "from-env" at this point, so the argument has to win over
  // both the variable and the file.
  EXPECT_EQ(load_config(p, Json{{"output_dir", "from-args"}}).output.directory, "from-args");
}

TEST_F(RunConfigTest, VerboseAndLogLevelArguments) {
  struct Row {
    const char* label;
    const char* file;
    Json args;
    Json level;
    bool console_output;
  };
  // Verbose turns console output on and raises the level to INFO only if it is exactly "NONE";
  // "none" is left alone. An explicit log_level is stored in upper case and beats that raise, and
  // null counts as not given. For example, a file with console_output false and verbose 1 gives
  // INFO and true, while log_level "Debug" alone gives DEBUG and leaves false.
  const std::vector<Row> rows{
      {"verbose without a level", "{}", {{"verbose", true}}, "INFO", true},
      {"verbose over the exact NONE", R"({"logging": {"level": "NONE"}})", {{"verbose", true}}, "INFO", true},
      {"verbose keeps a lower-case none",
       R"({"logging": {"level": "none"}})",
       {{"verbose", true}},
       "none",
       true},
      {"verbose keeps another level",
       R"({"logging": {"level": "error"}})",
       {{"verbose", true}},
       "error",
       true},
      {"verbose turns console output back on",
       R"({"logging": {"console_output": false}})",
       {{"verbose", 1}},
       "INFO",
       true},
      {"verbose false changes nothing",
       R"({"logging": {"console_output": false}})",
       {{"verbose", false}, {"log_level", nullptr}},
       "NONE",
       false},
      {"explicit level wins and is upper-cased",
       "{}",
       {{"verbose", true}, {"log_level", "warning"}},
       "WARNING",
       true},
      {"level alone", R"({"logging": {"console_output": false}})", {{"log_level", "Debug"}}, "DEBUG", false},
      {"other keys are ignored", "{}", {{"quiet", true}}, "NONE", true},
  };
  for (const Row& row : rows) {
    Config config = load_config(write(row.file), row.args);
    EXPECT_EQ(config.logging.level, row.level) << row.label;
    EXPECT_EQ(config.logging.console_output, row.console_output) << row.label;
  }
}

TEST_F(RunConfigTest, ValidationMessages) {
  // A file of nullopt means that no path is passed, while an empty string writes an empty file,
  // which exists and is invalid JSON. Args of nullptr become a JSON null, which load_config
  // accepts as no arguments.
  struct Row {
    const char* label;
    std::optional<std::string> file;
    std::map<std::string, std::string> env;
    Json args;
    std::string message;
  };
  // Where a row holds two faults it fixes which one is reported: the level before the format, and
  // MIGRATION_BAILONERROR before LOGGING_COLORIZE although set_env sets the latter first. The
  // value " yes" fails because flags are not trimmed.
  const std::vector<Row> rows{
      {"unknown level",
       R"({"logging": {"level": "TRACE"}})",
       {},
       nullptr,
       "Invalid log level 'TRACE'. Must be one of: NONE, DEBUG, INFO, WARNING, ERROR"},
      {"level from the environment",
       std::nullopt,
       {{"LOGGING_LEVEL", "LOUD"}},
       nullptr,
       "Invalid log level 'LOUD'. Must be one of: NONE, DEBUG, INFO, WARNING, ERROR"},
      {"empty level argument",
       std::nullopt,
       {},
       {{"log_level", ""}},
       "Invalid log level ''. Must be one of: NONE, DEBUG, INFO, WARNING, ERROR"},
      {"level reported before format",
       R"({"logging": {"level": "x"}, "output": {"format": "csv"}})",
       {},
       nullptr,
       "Invalid log level 'x'. Must be one of: NONE, DEBUG, INFO, WARNING, ERROR"},
      {"unknown format",
       R"({"output": {"format": "Csv"}})",
       {},
       nullptr,
       "Invalid output format 'Csv'. Must be one of: dbt"},
      {"empty directory from the environment",
       R"({"output": {"directory": "x"}})",
       {{"OUTPUT_DIRECTORY", ""}},
       nullptr,
       "Required field 'output.directory' is missing or empty"},
      {"empty directory argument",
       std::nullopt,
       {},
       {{"output_dir", ""}},
       "Required field 'output.directory' is missing or empty"},
      {"null directory",
       R"({"output": {"directory": null}})",
       {},
       nullptr,
       "Required field 'output.directory' is missing or empty"},
      {"null audit file",
       R"({"logging": {"audit_file": null}})",
       {},
       nullptr,
       "Required field 'logging.audit_file' is missing or empty"},
      {"bad flag",
       std::nullopt,
       {{"OUTPUT_OVERWRITEEXISTING", "maybe"}},
       nullptr,
       "Invalid value for environment variable VASTREL_ZELTO_OUTPUT_OVERWRITEEXISTING: Cannot parse 'maybe' "
       "as "
       "boolean"},
      {"first bad flag in table order wins",
       std::nullopt,
       {{"LOGGING_COLORIZE", "bad"}, {"MIGRATION_BAILONERROR", " yes"}},
       nullptr,
       "Invalid value for environment variable VASTREL_ZELTO_MIGRATION_BAILONERROR: Cannot parse ' yes' as "
       "boolean"},
      {"empty flag",
       std::nullopt,
       {{"LOGGING_CONSOLEOUTPUT", ""}},
       nullptr,
       "Invalid value for environment variable VASTREL_ZELTO_LOGGING_CONSOLEOUTPUT: Cannot parse '' as "
       "boolean"},
      {"empty file", "", {}, nullptr, "Invalid JSON in config file: "},
      {"byte-order mark", "\xEF\xBB\xBF{}", {}, nullptr, "Invalid JSON in config file: Unexpected UTF-8 BOM"},
      {"syntax error", R"({"output": {"format": "dbt",}})", {}, nullptr, "Invalid JSON in config file: "},
  };
  for (const Row& row : rows) {
    // SetUp runs once for the whole test, not per row. Without this, the "LOUD" of one row would
    // still be set in the next and hide its message.
    for (const char* name : kVariables) unsetenv(name);
    set_env(row.env);
    fs::path p = row.file ? write(*row.file) : fs::path();
    try {
      load_config(p, row.args);
      ADD_FAILURE() << row.label << ": no error";
    } catch (const ConfigValidationError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(row.message)) << row.label << ": " << e.what();
      // Expected texts ending in ": " or "BOM" are followed by details from the JSON parser, so
      // only their start is compared; the others must match in full.
      if (!row.message.ends_with(": ") && !row.message.ends_with("BOM")) {
        EXPECT_EQ(e.what(), row.message) << row.label;
      }
    }
  }
}

TEST_F(RunConfigTest, MissingFileNamesThePathAsGiven) {
  // The path is repeated without tidying: "./nowhere/config.json" keeps its "./" and "missing/"
  // its final slash.
  for (const std::string& path :
       std::vector<std::string>{"./nowhere/config.json", "missing/", (dir_ / "absent.json").string()}) {
    try {
      load_config(path);
      ADD_FAILURE() << path;
    } catch (const ConfigValidationError& e) {
      EXPECT_EQ(e.what(), "Config file not found: " + path);
    }
  }
}

TEST_F(RunConfigTest, OtherFailuresAreNotValidationErrors) {
  // A directory exists, so it is a reading error and not "not found".
  EXPECT_THROW(load_config(dir_), std::system_error);
  // The handler for ConfigValidationError has to stand first, since the one for
  // std::invalid_argument would take it if the former were derived from the latter.
  try {
    load_config(write(R"({"logging": {"level": "INFO", "colour": true}})"));
    ADD_FAILURE() << "unknown key accepted";
  } catch (const ConfigValidationError&) {
    ADD_FAILURE() << "unknown key reported as a validation error";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "Config file " + (dir_ / "config.json").string() +
                                         ": unknown key 'colour' in the section 'logging'");
  }
  // The byte E9 followed by a quotation mark is not valid UTF-8. This gets its own exception type
  // instead of the "Invalid JSON" message used for syntax errors.
  EXPECT_THROW(load_config(write("{\"output\": {\"directory\": \"caf\xE9\"}}")), support::JsonEncodingError);
  // The document, the section and the arguments must each be a JSON object; these three lines
  // break one of them at a time.
  EXPECT_THROW(load_config(write("[1, 2]")), std::invalid_argument);
  EXPECT_THROW(load_config(write(R"({"output": "dbt"})")), std::invalid_argument);
  EXPECT_THROW(load_config("", Json::array({"verbose"})), std::invalid_argument);
}

TEST_F(RunConfigTest, ParseBoolWords) {
  for (const char* yes : {"true", "True", "1", "yes", "YES"}) EXPECT_TRUE(detail::parse_bool(yes)) << yes;
  for (const char* no : {"false", "FALSE", "0", "no", "No"}) EXPECT_FALSE(detail::parse_bool(no)) << no;
  // The whole text must be one of the known words, in any case: "y" and "truee" do not pass for
  // near matches, and "2" is not read as a true number.
  for (const char* bad : {"", " yes", "y", "on", "2", "truee"}) {
    try {
      detail::parse_bool(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), std::string("Cannot parse '") + bad + "' as boolean");
    }
  }
  // A value that is already a boolean is accepted as it is.
  EXPECT_TRUE(detail::parse_bool(true));
}

}  // namespace
}  // namespace vz::cli
