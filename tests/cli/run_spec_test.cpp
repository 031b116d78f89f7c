/*
 * Checks how a TOML run specification is read and merged into a command's parameters. load_section
 * gives one command's table with its path values resolved, load_global and load_notification read
 * the shared tables, apply picks the values that may replace defaults, and apply_global sets the
 * clock and passes the global options on. The clock is state shared by the whole process, so the
 * fixture resets it before and after each test. Specifications are written below a specs
 * directory, so that paths resolved against the file differ from those resolved against the
 * scratch root.
 */
#include "cli/run_spec.hpp"

#include <fstream>
#include <system_error>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "support/datetime.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;

class RunSpecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::clock::reset();
    fs::create_directories(dir_ / "specs");
  }
  void TearDown() override { core::clock::reset(); }
  fs::path write(const std::string& content, const std::string& name = "specs/run.toml") {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string specs() const { return (dir_ / "specs").string(); }

  vz::test::TempDir dir_;
};

TEST_F(RunSpecTest, SectionPathsResolveAgainstTheFileDirectory) {
  // The dialect looks like a path but must stay as it is: resolution goes by the key, not by the
  // form of the value.
  fs::path p = write(R"(
[convert]
path = "exports/run1.xml"
rules_dir = "/opt/rules"
output = "./out/"
dialect = "exports/not-a-path"
)");
  toml::table section = load_section(p, "convert");
  EXPECT_EQ(section["path"].value<std::string>(), specs() + "/exports/run1.xml");
  EXPECT_EQ(section["rules_dir"].value<std::string>(), "/opt/rules");
  EXPECT_EQ(section["output"].value<std::string>(), specs() + "/out");
  EXPECT_EQ(section["dialect"].value<std::string>(), "exports/not-a-path");

  // A command without path keys gets its table unchanged.
  write("[lint]\npath = \"x/y\"\n", "specs/lint.toml");
  EXPECT_EQ(load_section(dir_ / "specs/lint.toml", "lint")["path"].value<std::string>(), "x/y");
}

TEST_F(RunSpecTest, PathValueForms) {
  struct Row {
    const char* toml_value;
    toml::table expected;  // {"output": <expected>} or unchanged
  };
  auto text = [](const std::string& s) { return toml::table{{"output", s}}; };
  const std::string base = specs();
  // Paths are tidied as text only: "a//b/./c/" becomes "a/b/c" below the base, but ".." stays,
  // since removing it could lead elsewhere if a directory on the way is a link. "~" is an ordinary
  // name, two leading slashes are kept, and empty text does not turn into the base directory.
  const std::vector<Row> rows{
      {R"("./out/")", text(base + "/out")},
      {R"(".")", text(base)},
      {R"("~/out")", text(base + "/~/out")},
      {R"("a//b/./c/")", text(base + "/a/b/c")},
      {R"("../shared")", text(base + "/../shared")},
      {R"("//srv/x")", text("//srv/x")},
      {R"("")", text("")},
      {"42", toml::table{{"output", 42}}},
      {"true", toml::table{{"output", true}}},
  };
  for (const Row& row : rows) {
    fs::path p = write(std::string("[analyze]\noutput = ") + row.toml_value + "\n");
    EXPECT_EQ(load_section(p, "analyze"), row.expected) << row.toml_value;
  }
}

TEST_F(RunSpecTest, HyphenatedCommandsReadUnderscoreTables) {
  fs::path p = write("[audit_report]\nformat = \"pdf\"\n");
  EXPECT_EQ(load_section(p, "audit-report")["format"].value<std::string>(), "pdf");
  // The hyphen in the command is turned into an underscore before the lookup, so a table spelled
  // with the hyphen is not found. A table that is absent gives an empty result and no error.
  fs::path q = write("[\"audit-report\"]\nformat = \"pdf\"\n", "specs/hyphen.toml");
  EXPECT_TRUE(load_section(q, "audit-report").empty());
  EXPECT_TRUE(load_section(p, "convert").empty());
}

TEST_F(RunSpecTest, LinkedFileResolvesAgainstTheTarget) {
  fs::path target = write("[serve]\noutput_dir = \"site\"\n");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(target, dir_ / "elsewhere/link.toml");
  // Taking the directory of the link would give elsewhere/site instead.
  EXPECT_EQ(load_section(dir_ / "elsewhere/link.toml", "serve")["output_dir"].value<std::string>(),
            specs() + "/site");
}

TEST_F(RunSpecTest, UnreadableContentIsAnEmptySpecification) {
  // The three contents are a syntax error, a byte that is not UTF-8 and a leading byte-order mark.
  // None of them throws, so the options in such a file have no effect.
  for (const std::string& content :
       {std::string("[convert\npath = 1\n"), std::string("[global]\nquiet = \"\xFF\"\n"),
        std::string("\xEF\xBB\xBF[global]\nquiet = true\n")}) {
    fs::path p = write(content);
    EXPECT_TRUE(load_global(p).empty());
    EXPECT_TRUE(load_section(p, "convert").empty());
    EXPECT_EQ(load_notification(p), NotificationConfig{});
  }
}

TEST_F(RunSpecTest, MissingFile) {
  fs::path missing = dir_ / "none.toml";
  EXPECT_THROW(load_section(missing, "convert"), std::system_error);
  EXPECT_THROW(load_global(missing), std::system_error);
  EXPECT_THROW(apply_global(CliContext{}, missing), std::system_error);
  // The notification settings fall back to their defaults for a missing file, while the section
  // and global readers above throw.
  NotificationConfig defaults = load_notification(missing);
  EXPECT_EQ(defaults, NotificationConfig{});
  EXPECT_EQ(defaults.smtp_port, 587);
  EXPECT_TRUE(defaults.use_tls);
  EXPECT_FALSE(defaults.configured());
  EXPECT_EQ(defaults.effective_from(), "");
  EXPECT_EQ(load_notification(dir_), NotificationConfig{});  // a directory
}

TEST_F(RunSpecTest, EntryThatIsNotATableIsRefused) {
  fs::path p = write("global = 1\nconvert = \"x\"\n");
  // The file parses but the entry has the wrong shape. That is an error, in contrast to a file
  // that cannot be parsed at all.
  EXPECT_THROW(load_global(p), std::invalid_argument);
  EXPECT_THROW(load_section(p, "convert"), std::invalid_argument);
}

TEST_F(RunSpecTest, NotificationSettings) {
  fs::path p = write(R"(
[notification]
smtp_host = "  mail.local "
smtp_user = " ops "
from_address = ""
smtp_password = " s3cret "
use_tls = "false"
smtp_port = "2525"
)");
  // Texts are trimmed, the password included, and an empty from_address falls back to the user.
  // The use_tls text "false" counts as true because it is not empty; only a TOML false, 0 or
  // another empty value turns it off.
  NotificationConfig n = load_notification(p);
  EXPECT_EQ(n.smtp_host, "mail.local");
  EXPECT_TRUE(n.configured());
  EXPECT_EQ(n.effective_from(), "ops");
  EXPECT_EQ(n.smtp_password, "s3cret");
  EXPECT_TRUE(n.use_tls);
  EXPECT_EQ(n.smtp_port, 2525);

  struct Row {
    const char* table;
    std::int64_t port;
    bool use_tls;
    std::string host;
  };
  // Numbers are cut towards zero, so -25.9 gives -25 and not -26, and no range is enforced: 0 and
  // -7 are accepted. For the host, 0 counts as empty while 25 becomes the text "25". Trimming also
  // covers the Unicode spaces U+00A0 and U+3000.
  for (const Row& row : std::vector<Row>{
           {"smtp_port = 25.9\nuse_tls = false", 25, false, ""},
           {"smtp_port = -25.9\nuse_tls = 0", -25, false, ""},
           {"smtp_port = 0\nuse_tls = []", 0, false, ""},
           {"smtp_port = true\nuse_tls = \"no\"", 1, true, ""},
           {"smtp_port = \" -7 \"\nsmtp_host = 0", -7, true, ""},
           {"smtp_host = 25", 587, true, "25"},
           {"smtp_host = \"\\u00a0relay\\u3000\"", 587, true, "relay"},
       }) {
    NotificationConfig c = load_notification(write(std::string("[notification]\n") + row.table + "\n"));
    EXPECT_EQ(c.smtp_port, row.port) << row.table;
    EXPECT_EQ(c.use_tls, row.use_tls) << row.table;
    EXPECT_EQ(c.smtp_host, row.host) << row.table;
  }
  for (const char* bad : {"\"\"", "\"25a\"", "\"+-5\"", "\"2 5\"", "nan", "[25]"}) {
    fs::path q = write(std::string("[notification]\nsmtp_port = ") + bad + "\n");
    EXPECT_THROW(load_notification(q), std::invalid_argument) << bad;
  }
}

TEST_F(RunSpecTest, PasswordIsNeverShown) {
  NotificationConfig n{"mail.local", 25, "ops", "s3cret", "ops@example.org", true};
  std::string shown = fmt::format("{}", n);
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  EXPECT_NE(shown.find("mail.local"), std::string::npos) << shown;
  // The mask has eight characters for a password of six, so it does not give away the length.
  EXPECT_NE(shown.find("smtp_password='********'"), std::string::npos) << shown;
  // An unset password is shown as empty, so the output still tells whether one was configured.
  EXPECT_NE(fmt::format("{}", NotificationConfig{}).find("smtp_password=''"), std::string::npos);
}

TEST_F(RunSpecTest, ApplyTakesOnlyValuesOfParametersAtTheirDefaults) {
  toml::table spec{{"rules_dir", "/r"}, {"out", "o"}, {"output", "later"}, {"verbose", true}};
  // Each pair leads from a key in the file to a parameter name. Both "out" and "output" lead to
  // the parameter output, and "absent" is not in the specification, so x must not appear.
  const std::vector<std::pair<std::string, std::string>> key_map{{"rules_dir", "rules_dir"},
                                                                 {"out", "output"},
                                                                 {"output", "output"},
                                                                 {"verbose", "verbose"},
                                                                 {"absent", "x"}};
  struct Row {
    std::optional<ParameterSource> rules_dir_source;
    bool takes_rules_dir;
  };
  // A parameter without a recorded source is treated like one at its default; only the command
  // line and the environment keep the file's value out.
  for (const Row& row : std::vector<Row>{{ParameterSource::COMMANDLINE, false},
                                         {ParameterSource::ENVIRONMENT, false},
                                         {ParameterSource::DEFAULT, true},
                                         {ParameterSource::DEFAULT_MAP, true},
                                         {std::nullopt, true}}) {
    CliContext ctx;
    if (row.rules_dir_source) ctx.set_parameter_source("rules_dir", *row.rules_dir_source);
    ctx.set_parameter_source("verbose", ParameterSource::COMMANDLINE);
    toml::table resolved = apply(ctx, spec, key_map);
    EXPECT_EQ(resolved.contains("rules_dir"), row.takes_rules_dir);
    EXPECT_EQ(resolved["output"].value<std::string>(), "later");  // the later pair wins
    EXPECT_FALSE(resolved.contains("verbose"));
    EXPECT_FALSE(resolved.contains("x"));
  }
}

TEST_F(RunSpecTest, ApplyGlobalFreezesTheEpochAndCopiesGlobalOptions) {
  CliContext root;
  root.set_parameter_source("quiet", ParameterSource::DEFAULT);
  root.set_parameter_source("printable", ParameterSource::COMMANDLINE);
  // The sources were recorded on root, yet the options are applied through command, so the check
  // of what was given explicitly has to look at the parent.
  CliContext command(root);

  apply_global(command, write("[determinism]\nepoch = 0\n[global]\nquiet = \"yes\"\nprintable = true\n"));
  EXPECT_TRUE(core::clock::is_frozen());
  EXPECT_EQ(support::isoformat(core::clock::now()), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(command.obj()["quiet"].value<std::string>(), "yes");  // the file's kind is kept
  EXPECT_FALSE(command.obj().contains("printable"));
  // Both contexts share one object, so options copied through the command are visible from the
  // root as well.
  EXPECT_EQ(&root.obj(), &command.obj());

  // Without a parent only the epoch applies.
  CliContext top;
  apply_global(top, write("[determinism]\nepoch = 1979-05-27T07:32:00-02:00\n[global]\nquiet = true\n",
                          "specs/b.toml"));
  // The offset is two hours behind UTC, so 07:32 becomes 09:32.
  EXPECT_EQ(support::isoformat(core::clock::now()), "1979-05-27T09:32:00+00:00");
  EXPECT_TRUE(top.obj().empty());

  // An epoch inside the global table is not an epoch.
  core::clock::reset();
  apply_global(command, write("[global]\nepoch = 0\n", "specs/c.toml"));
  EXPECT_FALSE(core::clock::is_frozen());
}

TEST_F(RunSpecTest, RejectedEpochStopsBeforeOptionsAreCopied) {
  CliContext root;
  CliContext command(root);
  // Text, a time without a date and an array are refused as epochs. The epoch is handled before
  // the options, so the exception leaves the clock running and quiet uncopied.
  for (const char* epoch : {"\"1700000000\"", "07:32:00", "[1, 2]"}) {
    fs::path p = write(std::string("[determinism]\nepoch = ") + epoch + "\n[global]\nquiet = true\n");
    EXPECT_THROW(apply_global(command, p), std::invalid_argument) << epoch;
    EXPECT_FALSE(core::clock::is_frozen());
    EXPECT_FALSE(command.obj().contains("quiet"));
  }
}

}  // namespace
}  // namespace vz::cli
