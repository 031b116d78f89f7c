/*
 * Runs the command-line driver with one probe command whose callback records what it was given in
 * the global probe. run_args builds an argv and passes probe_setup to run, which binds the options
 * to probe's fields; a test then reads the exit status and those fields. Option values come from
 * the command line, a TOML specification or the defaults. The last test leaves the driver out and
 * uses OptionTracker directly on a CLI::App.
 */
#include "cli/commands/command.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "cli/driver.hpp"
#include "core/clock.hpp"
#include "support/datetime.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;

// Options of a probe command and what it saw when it ran.
struct Probe {
  // The options are bound to these fields, so their initial values are also the option defaults.
  std::string rules_dir = "default-rules";
  std::int64_t limit = 10;
  bool fast = false;
  bool ran = false;
  // Stays empty until the callback has run, which keeps "never ran" distinct from a recorded
  // DEFAULT.
  std::optional<ParameterSource> rules_dir_source;
  std::optional<bool> quiet;
  bool fail = false;
};
Probe probe;

void probe_setup(CommandSet& commands) {
  // The specification section for this command is [probe_cmd], with an underscore in place of the
  // hyphen.
  Command& cmd = commands.add("probe-cmd", "Records what it was given.");
  cmd.option("--rules-dir", "rules_dir", probe.rules_dir, "rules");
  // The last argument names the specification key when it differs from the option: the file sets
  // max_rows, not limit.
  cmd.option("--limit", "limit", probe.limit, "limit", "max_rows");
  cmd.flag("--fast", "fast", probe.fast, "fast");
  cmd.on_run([](const CommandRun& run) {
    probe.ran = true;
    probe.rules_dir_source = run.ctx.get_parameter_source("rules_dir");
    if (auto* q = run.ctx.obj().get_as<bool>("quiet")) probe.quiet = q->get();
    if (probe.fail) throw std::runtime_error("probe failed");
  });
}

int run_args(std::vector<std::string> args) {
  args.insert(args.begin(), "vastrel-zelto");
  std::vector<char*> argv;
  // argv points into the strings of args, so the program name has to be inserted before this loop;
  // inserting later could move the strings and leave the pointers dangling.
  for (auto& a : args) argv.push_back(a.data());
  return run(static_cast<int>(argv.size()), argv.data(), {probe_setup});
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both the probe and the clock are global. Without these resets, values or a clock frozen by
    // "epoch = 0" would carry over into the next test.
    probe = Probe{};
    core::clock::reset();
  }
  void TearDown() override { core::clock::reset(); }
  // Each call writes the same run.toml, so a second specification in one test replaces the first.
  // The temporary stream closes at the end of its statement, so the content is on disk before the
  // path is returned.
  std::string spec(const std::string& content) {
    fs::path p = dir_ / "run.toml";
    std::ofstream(p) << content;
    return p.string();
  }
  vz::test::TempDir dir_;
};

TEST_F(CommandTest, SpecificationPresetsOptionsLeftAtTheirDefaults) {
  std::string path = spec(R"(
[determinism]
epoch = 0
[global]
quiet = true
[probe_cmd]
rules_dir = "from-spec"
max_rows = 5
fast = true
)");
  ASSERT_EQ(run_args({"--spec", path, "probe-cmd"}), 0);
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(probe.rules_dir, "from-spec");
  EXPECT_EQ(probe.limit, 5);
  EXPECT_TRUE(probe.fast);
  // The value came from the specification, yet the source is still DEFAULT: a preset changes the
  // value without counting as given by the user.
  EXPECT_EQ(probe.rules_dir_source, ParameterSource::DEFAULT);
  EXPECT_EQ(probe.quiet, true);
  EXPECT_EQ(support::isoformat(core::clock::now()), "1970-01-01T00:00:00+00:00");
}

TEST_F(CommandTest, CommandLineWinsOverTheSpecification) {
  std::string path = spec("[global]\nquiet = true\n[probe_cmd]\nrules_dir = \"from-spec\"\nmax_rows = 5\n");
  ASSERT_EQ(run_args({"--spec", path, "probe-cmd", "--rules-dir", "from-cli"}), 0);
  EXPECT_EQ(probe.rules_dir, "from-cli");
  EXPECT_EQ(probe.rules_dir_source, ParameterSource::COMMANDLINE);
  EXPECT_EQ(probe.limit, 5);
  EXPECT_FALSE(core::clock::is_frozen());

  // Without this reset, "from-cli" would remain in the bound field and act as the default of the
  // next run.
  probe = Probe{};
  ASSERT_EQ(run_args({"--spec", path, "--quiet", "probe-cmd"}), 0);
  EXPECT_EQ(probe.quiet, true);
  probe = Probe{};
  std::string loud = spec("[global]\nquiet = false\n");
  ASSERT_EQ(run_args({"--spec", loud, "--quiet", "probe-cmd"}), 0);
  EXPECT_EQ(probe.quiet, true);  // given on the command line, so the file's false does not count
}

TEST_F(CommandTest, WithoutSpecificationDefaultsStay) {
  ASSERT_EQ(run_args({"probe-cmd"}), 0);
  EXPECT_EQ(probe.rules_dir, "default-rules");
  EXPECT_EQ(probe.limit, 10);
  EXPECT_EQ(probe.quiet, false);
}

TEST_F(CommandTest, FailuresEndWithStatusOne) {
  // A value of the wrong type, text for a flag or for the epoch, stops the run before the
  // callback, so ran stays false.
  EXPECT_EQ(run_args({"--spec", spec("[probe_cmd]\nfast = \"yes\"\n"), "probe-cmd"}), 1);
  EXPECT_EQ(run_args({"--spec", spec("[determinism]\nepoch = \"soon\"\n"), "probe-cmd"}), 1);
  EXPECT_FALSE(probe.ran);
  EXPECT_EQ(run_args({"--spec", (dir_ / "missing.toml").string(), "probe-cmd"}), 1);
  // Here the callback does run and throws; the driver turns the exception into status 1 instead of
  // letting it escape.
  probe.fail = true;
  EXPECT_EQ(run_args({"probe-cmd"}), 1);
}

TEST_F(CommandTest, TrackerRecordsTheSourceOfEachValue) {
  struct Row {
    std::vector<std::string> args;
    const char* env;
    std::string value;
    ParameterSource source;
  };
  // The rows climb in precedence: the default alone, then the environment over the default, then
  // the command line over both.
  for (const Row& row :
       std::vector<Row>{{{}, nullptr, "default", ParameterSource::DEFAULT},
                        {{}, "from-env", "from-env", ParameterSource::ENVIRONMENT},
                        {{"--name", "given"}, "from-env", "given", ParameterSource::COMMANDLINE}}) {
    if (row.env) {
      setenv("VZ_TEST_TRACKED_NAME", row.env, 1);
    } else {
      unsetenv("VZ_TEST_TRACKED_NAME");
    }
    CLI::App app;
    std::string value = "default";
    OptionTracker tracker;
    tracker.track(app.add_option("--name", value), "name", "VZ_TEST_TRACKED_NAME");
    // CLI11 takes a vector of arguments in reverse order, so {"--name", "given"} is passed as
    // {"given", "--name"}.
    std::vector<std::string> args(row.args.rbegin(), row.args.rend());
    app.parse(args);
    CliContext ctx;
    tracker.record_sources(ctx);
    EXPECT_EQ(value, row.value);
    EXPECT_EQ(ctx.get_parameter_source("name"), row.source);
    // A name that was not tracked yields no source at all, not DEFAULT.
    EXPECT_EQ(ctx.get_parameter_source("other"), std::nullopt);
  }
  unsetenv("VZ_TEST_TRACKED_NAME");
}

}  // namespace
}  // namespace vz::cli
